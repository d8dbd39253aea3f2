// The Windows file service: sources are mapped with CreateFileMappingW, and
// the save's temporary file beside the target (which the system deletes if
// the program dies) takes the target's name with ReplaceFileW or
// MoveFileExW.
//
// A read of a mapped view can fail long after the file was opened: a network
// or removable drive goes away, a disk fails, or (under Wine) a Unix program
// shortens the file. Windows raises EXCEPTION_IN_PAGE_ERROR for that (Wine an
// access violation), which would end the program. The service keeps a list of
// its views and a vectored exception handler that, for a fault inside one of
// them, marks the mapping as damaged, counts a read fault (ReportReadFault)
// and puts zero pages in the view's place, so the reader carries on over
// zeros (any bytes are safe for it) instead of crashing. The job sees the
// fault and saves nothing; no output takes a target's name either while a
// damaged mapping is alive. Sources on drives other than local fixed ones are
// not mapped at all but read into memory, where a failing read is an
// ordinary error.
//
// Windows refuses to replace a file that has a mapped view (error 5). When an
// output is also a mapped source, the source is first renamed aside and the
// new file takes its name; the source's bytes stay readable through its view
// and the displaced file is deleted when the mapping closes.
#pragma once

#include "base/platform_files.h"

namespace tavrix::win32 {

class WindowsFileService : public FileService {
 public:
  WindowsFileService();
  std::shared_ptr<const MappedFile> Map(const std::filesystem::path& path) override;
  void WillReadAll(const MappedFile& file) override;
  SourceIdentity Identity(const std::filesystem::path& path) override;
  std::unique_ptr<NewFile> Create(const std::filesystem::path& path, SaveOutcome& failure) override;
  bool MayWrite(const std::filesystem::path& path) override;
  bool Held(const std::filesystem::path& path) override;
};

// True once a read of the file's view has failed; its bytes are zeros since.
bool MappingDamaged(const MappedFile& file);

}  // namespace tavrix::win32
