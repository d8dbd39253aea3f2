// Kernel handles that close themselves.
#pragma once

#include <windows.h>

#include <memory>

namespace tavrix::win32 {

struct CloseHandleDeleter {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, CloseHandleDeleter>;

// Owns `h`; INVALID_HANDLE_VALUE, the failure of CreateFile, becomes null.
inline UniqueHandle Own(HANDLE h) {
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace tavrix::win32
