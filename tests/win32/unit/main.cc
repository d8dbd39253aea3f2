// The Windows test program: every test reads and writes through the Windows
// file service, as tavrix.exe and Tavrix.exe do.
#include <gtest/gtest.h>

#include "win32/file_service.h"

int wmain(int argc, wchar_t** argv) {
  static tavrix::win32::WindowsFileService files;
  tavrix::SetFileService(&files);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
