#include "win32/file_service.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

struct CloseHandleDeleter {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, CloseHandleDeleter>;

UniqueHandle Own(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// Which file a handle names, whatever path reached it.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE file, FileIdentity& id, uint64_t* size = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  if (size != nullptr) *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

class WindowsMappedFile : public MappedFile {
 public:
  WindowsMappedFile(UniqueHandle file, UniqueHandle section, const char* view, size_t size,
                    FileIdentity id);
  ~WindowsMappedFile() override;

  const FileIdentity& id() const { return id_; }
  bool damaged() const { return damaged_.load(); }
  bool Contains(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= data_ && c < data_ + file_size_;
  }
  // Puts zero pages in place of the view; false when the address range could
  // not be had again.
  bool ReplaceWithZeros();
  // The source was renamed to `path` so an output could take its name.
  void Displaced(std::wstring path) { displaced_ = std::move(path); }

 private:
  UniqueHandle file_;
  UniqueHandle section_;
  FileIdentity id_;
  std::atomic<bool> damaged_{false};
  bool zeroed_ = false;
  std::wstring displaced_;
};

// The live views, and the handler that turns a failed read of one into zeros.
class ViewRegistry {
 public:
  static ViewRegistry& Get() {
    static ViewRegistry registry;
    return registry;
  }
  void InstallHandler() {
    std::call_once(installed_, [] { AddVectoredExceptionHandler(1, &ViewRegistry::OnException); });
  }
  void Add(WindowsMappedFile* view) {
    std::lock_guard lock(mutex_);
    views_.push_back(view);
  }
  void Remove(WindowsMappedFile* view) {
    std::lock_guard lock(mutex_);
    std::erase(views_, view);
  }
  WindowsMappedFile* Find(const FileIdentity& id) {
    std::lock_guard lock(mutex_);
    for (WindowsMappedFile* view : views_) {
      if (view->id() == id) return view;
    }
    return nullptr;
  }
  bool AnyDamaged() {
    std::lock_guard lock(mutex_);
    return std::any_of(views_.begin(), views_.end(), [](auto* v) { return v->damaged(); });
  }

 private:
  static LONG CALLBACK OnException(EXCEPTION_POINTERS* info);

  std::once_flag installed_;
  // Never held while a view is read, so the handler can always take it.
  std::mutex mutex_;
  std::vector<WindowsMappedFile*> views_;
};

LONG CALLBACK ViewRegistry::OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  const bool in_page = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  // Wine reports a read past the end of a shortened file as an access
  // violation; a write to a read-only view stays a fault.
  const bool failed_read = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                           record->NumberParameters >= 2 && record->ExceptionInformation[0] == 0;
  if ((!in_page && !failed_read) || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const void* address = reinterpret_cast<const void*>(record->ExceptionInformation[1]);
  ViewRegistry& registry = Get();
  std::lock_guard lock(registry.mutex_);
  for (WindowsMappedFile* view : registry.views_) {
    if (!view->Contains(address)) continue;
    // Another thread may have put the zeros in already; the read is retried.
    if (view->damaged() || view->ReplaceWithZeros()) return EXCEPTION_CONTINUE_EXECUTION;
    break;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

WindowsMappedFile::WindowsMappedFile(UniqueHandle file, UniqueHandle section, const char* view,
                                     size_t size, FileIdentity id)
    : file_(std::move(file)), section_(std::move(section)), id_(id) {
  data_ = view;
  size_ = file_size_ = size;
  ViewRegistry::Get().Add(this);
}

WindowsMappedFile::~WindowsMappedFile() {
  ViewRegistry::Get().Remove(this);
  void* view = const_cast<char*>(data_);
  if (zeroed_) {
    VirtualFree(view, 0, MEM_RELEASE);
  } else {
    UnmapViewOfFile(view);
  }
  section_.reset();
  file_.reset();
  if (!displaced_.empty()) DeleteFileW(displaced_.c_str());
}

bool WindowsMappedFile::ReplaceWithZeros() {
  void* view = const_cast<char*>(data_);
  if (!UnmapViewOfFile(view)) return false;
  // Between the two calls another thread could take the range; then the
  // fault stays what it was.
  void* zeros = VirtualAlloc(view, file_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  if (zeros != view) {
    if (zeros != nullptr) VirtualFree(zeros, 0, MEM_RELEASE);
    return false;
  }
  zeroed_ = true;
  damaged_.store(true);
  return true;
}

// Small files are read: a mapping costs more than it saves there.
constexpr uint64_t kMapAtLeast = 256 * 1024;

// Only local fixed drives keep a view readable for as long as it is open.
bool OnFixedDrive(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  if (!GetVolumePathNameW(path.c_str(), full.data(), static_cast<DWORD>(full.size()))) return false;
  full.resize(wcslen(full.c_str()));
  UINT type = GetDriveTypeW(full.c_str());
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool SetDeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The temporary name beside `target`: its name, a random part and an
// ending, with the name cut so that the whole stays within 255 characters
// and 255 bytes of UTF-8 (the limit of the Unix file systems under Wine).
std::wstring TemporaryName(const std::wstring& target, unsigned random, const wchar_t* ending) {
  size_t slash = target.find_last_of(L"\\/");
  size_t name_start = slash == std::wstring::npos ? 0 : slash + 1;
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L".%08x%ls", random, ending);
  const size_t room = 255 - wcslen(suffix);
  size_t end = name_start, bytes = 0;
  while (end < target.size()) {
    // Whole characters only: a surrogate pair is one character of 4 bytes.
    const wchar_t c = target[end];
    const bool pair = IS_HIGH_SURROGATE(c) && end + 1 < target.size();
    const size_t size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (bytes + size > room) break;
    bytes += size;
    end += pair ? 2 : 1;
  }
  return target.substr(0, end) + suffix;
}

// A temporary file beside the output that the system deletes when it is
// closed, also when the program is killed, until it is given the output's
// name.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::wstring& target) {
    std::random_device seed;
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
      path_ = TemporaryName(target, static_cast<unsigned>(seed()), L".tmp");
      file_ = Own(CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_ && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ && !SetDeleteOnClose(file_.get(), true)) file_.reset();
  }
  ~TemporaryOutput() {
    if (!file_) return;
    // Should the system not have deleted it on close, delete it here.
    file_.reset();
    DeleteFileW(path_.c_str());
  }
  HANDLE handle() const { return file_.get(); }
  const std::wstring& path() const { return path_; }
  // Keeps the file when it is closed.
  bool Keep() {
    if (!SetDeleteOnClose(file_.get(), false)) return false;
    file_.reset();
    return true;
  }

 private:
  std::wstring path_;
  UniqueHandle file_;
};

// Gives the finished temporary file the target's name.
bool Commit(const std::wstring& temp, const std::wstring& target) {
  UniqueHandle existing = Own(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileIdentity id;
  WindowsMappedFile* mapped = nullptr;
  if (existing && IdentityOf(existing.get(), id)) mapped = ViewRegistry::Get().Find(id);
  existing.reset();
  const DWORD move = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (mapped != nullptr) {
    std::random_device seed;
    std::wstring aside = TemporaryName(target, static_cast<unsigned>(seed()), L".old");
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    if (!MoveFileExW(temp.c_str(), target.c_str(), move)) {
      MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      return false;
    }
    // Where the system allows it the old file goes at once, otherwise when
    // its view is closed.
    if (!DeleteFileW(aside.c_str())) mapped->Displaced(std::move(aside));
    return true;
  }
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The new file takes over the old one's attributes, security and
    // creation time.
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
      return true;
    }
  }
  return MoveFileExW(temp.c_str(), target.c_str(), move) != 0;
}

}  // namespace

WindowsFileService::WindowsFileService() { ViewRegistry::Get().InstallHandler(); }

std::shared_ptr<const MappedFile> WindowsFileService::Map(const std::filesystem::path& path) {
  const std::wstring api_path = ApiPath(path);
  UniqueHandle file = Own(CreateFileW(api_path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  FileIdentity id;
  uint64_t size = 0;
  if (!IdentityOf(file.get(), id, &size) || size < kMapAtLeast || size > SIZE_MAX) return nullptr;
  if (!OnFixedDrive(api_path)) return nullptr;
  UniqueHandle section = Own(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!section) return nullptr;
  const void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return nullptr;
  return std::make_shared<WindowsMappedFile>(std::move(file), std::move(section),
                                             static_cast<const char*>(view),
                                             static_cast<size_t>(size), id);
}

bool WindowsFileService::WriteAtomically(const std::filesystem::path& path,
                                         std::span<const OutputPiece> pieces) {
  const std::wstring target = ApiPath(path);
  // A folder is never replaced by a file (Wine would do it).
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  TemporaryOutput temp(target);
  if (temp.handle() == nullptr) return false;
  for (const OutputPiece& piece : pieces) {
    if (!WriteAll(temp.handle(), piece.data, piece.size)) return false;
  }
  if (!FlushFileBuffers(temp.handle())) return false;
  // A source that could not be read shows zeros: what was written from it
  // is not the document.
  if (ViewRegistry::Get().AnyDamaged()) return false;
  if (!temp.Keep()) return false;
  if (Commit(temp.path(), target)) return true;
  DeleteFileW(temp.path().c_str());
  return false;
}

void WindowsFileService::WillReadAll(const MappedFile& file) {
  WIN32_MEMORY_RANGE_ENTRY range{const_cast<char*>(file.data()), file.size()};
  PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
}

bool MappingDamaged(const MappedFile& file) {
  auto* mapped = dynamic_cast<const WindowsMappedFile*>(&file);
  return mapped != nullptr && mapped->damaged();
}

}  // namespace tavrix::win32
