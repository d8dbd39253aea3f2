#include "win32/file_service.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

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
  ReportReadFault();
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

// A name beside `target` for a file moved aside: its name, a random part
// and an ending, with the name cut so that the whole stays within 255 characters
// and 255 bytes of UTF-8 (the limit of the Unix file systems under Wine).
std::wstring AsideName(const std::wstring& target, unsigned random, const wchar_t* ending) {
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

// Gives the finished temporary file the target's name.
// Why the system refused to replace or write a target: another program
// holding it open is told, anything else is a plain failure.
SaveOutcome Refused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? SaveOutcome::kHeldOpen
                                                                           : SaveOutcome::kFailed;
}

SaveOutcome Commit(const std::wstring& temp, const std::wstring& target) {
  UniqueHandle existing = Own(CreateFileW(
      target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileIdentity id;
  WindowsMappedFile* mapped = nullptr;
  if (existing && IdentityOf(existing.get(), id)) mapped = ViewRegistry::Get().Find(id);
  existing.reset();
  const DWORD move = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (mapped != nullptr) {
    std::random_device seed;
    std::wstring aside = AsideName(target, static_cast<unsigned>(seed()), L".old");
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return Refused(GetLastError());
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), move)) {
      const DWORD error = GetLastError();
      MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      return Refused(error);
    }
    // Where the system allows it the old file goes at once, otherwise when
    // its view is closed.
    if (!DeleteFileW(aside.c_str())) mapped->Displaced(std::move(aside));
    return SaveOutcome::kSaved;
  }
  DWORD replace_error = ERROR_SUCCESS;
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The new file takes over the old one's attributes, security and
    // creation time.
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
      return SaveOutcome::kSaved;
    }
    replace_error = GetLastError();
  }
  if (MoveFileExW(temp.c_str(), target.c_str(), move)) return SaveOutcome::kSaved;
  // A held target refuses the move too, with whichever error the system
  // picks (Wine: access denied): the replace's error tells.
  const SaveOutcome moved = Refused(GetLastError());
  return moved != SaveOutcome::kFailed ? moved : Refused(replace_error);
}

// The save's temporary file: opened so that the system deletes it when it
// is closed, also when the program is killed, until it has the target's
// name.
class WindowsNewFile : public NewFile {
 public:
  WindowsNewFile(std::wstring path, UniqueHandle file)
      : path_(std::move(path)), file_(std::move(file)) {}
  ~WindowsNewFile() override {
    if (!file_) return;
    // Should the system not have deleted it on close, delete it here.
    file_.reset();
    DeleteFileW(path_.c_str());
  }

  // The attributes, security and creation time of a replaced file come
  // over with ReplaceFileW; a new file keeps the folder's defaults.
  void TakePermissionsOf(const std::filesystem::path& /*from*/) override {}

  SaveOutcome Write(std::span<const OutputPiece> pieces) override {
    for (const OutputPiece& piece : pieces) {
      if (!WriteAll(file_.get(), piece.data, piece.size)) {
        const DWORD error = GetLastError();
        return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? SaveOutcome::kNoSpace
                                                                           : SaveOutcome::kFailed;
      }
    }
    return SaveOutcome::kSaved;
  }

  SaveOutcome Finish() override {
    return FlushFileBuffers(file_.get()) ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }

  SaveOutcome Replace(const std::filesystem::path& target) override {
    // A source that could not be read shows zeros: what was written from it
    // is not the document.
    if (ViewRegistry::Get().AnyDamaged()) return SaveOutcome::kFailed;
    if (!SetDeleteOnClose(file_.get(), false)) return SaveOutcome::kFailed;
    file_.reset();
    const SaveOutcome committed = Commit(path_, ApiPath(target));
    if (committed != SaveOutcome::kSaved) DeleteFileW(path_.c_str());
    return committed;
  }

  SaveOutcome Overwrite(const std::filesystem::path& target) override {
    if (ViewRegistry::Get().AnyDamaged()) return SaveOutcome::kFailed;
    UniqueHandle out = Own(CreateFileW(ApiPath(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return Refused(GetLastError());
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN)) return SaveOutcome::kFailed;
    std::vector<char> buffer(size_t{1} << 20);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        return SaveOutcome::kFailed;
      }
      if (got == 0) break;
      if (!WriteAll(out.get(), buffer.data(), got)) return Refused(GetLastError());
    }
    return SetEndOfFile(out.get()) && FlushFileBuffers(out.get()) ? SaveOutcome::kSaved
                                                                  : SaveOutcome::kFailed;
  }

 private:
  std::wstring path_;
  UniqueHandle file_;
};

}  // namespace

WindowsFileService::WindowsFileService() {
  ViewRegistry::Get().InstallHandler();
}

std::shared_ptr<const MappedFile> WindowsFileService::Map(const std::filesystem::path& path) {
  const std::wstring api_path = ApiPath(path);
  UniqueHandle file =
      Own(CreateFileW(api_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

std::unique_ptr<NewFile> WindowsFileService::Create(const std::filesystem::path& path,
                                                    SaveOutcome& failure) {
  std::wstring api_path = ApiPath(path);
  UniqueHandle file = Own(CreateFileW(api_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        failure = SaveOutcome::kFolderNotWritable;
        break;
      case ERROR_PATH_NOT_FOUND:
        failure = SaveOutcome::kNoFolder;
        break;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        failure = SaveOutcome::kNoSpace;
        break;
      default:
        failure = SaveOutcome::kFailed;
        break;
    }
    return nullptr;
  }
  if (!SetDeleteOnClose(file.get(), true)) {
    file.reset();
    DeleteFileW(api_path.c_str());
    failure = SaveOutcome::kFailed;
    return nullptr;
  }
  return std::make_unique<WindowsNewFile>(std::move(api_path), std::move(file));
}

bool WindowsFileService::MayWrite(const std::filesystem::path& path) {
  const std::wstring api_path = ApiPath(path);
  const DWORD attributes = GetFileAttributesW(api_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  UniqueHandle probe = Own(CreateFileW(api_path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Open elsewhere (a viewer) is not read-only: the save replaces it.
  return probe != nullptr || GetLastError() == ERROR_SHARING_VIOLATION;
}

bool WindowsFileService::Held(const std::filesystem::path& path) {
  // A running save keeps its temporary file open without sharing and marked
  // for deletion, so no one else can open it.
  UniqueHandle probe = Own(CreateFileW(
      ApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!probe) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
  }
  // Only regular files are ever temporary files; anything else is left be.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(probe.get(), &info)) return true;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

SourceIdentity WindowsFileService::Identity(const std::filesystem::path& path) {
  UniqueHandle file = Own(CreateFileW(ApiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return SourceIdentity{};
  SourceIdentity id;
  id.known = true;
  id.device = info.dwVolumeSerialNumber;
  id.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  id.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  id.modified = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                     info.ftLastWriteTime.dwLowDateTime);
  // The change time moves with the attributes too; a system that keeps
  // none leaves it 0.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) {
    id.changed = basic.ChangeTime.QuadPart;
  }
  return id;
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
