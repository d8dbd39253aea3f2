#include "posix/file_service.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/job_runner.h"
#include "base/buffer.h"

namespace tavrix::posix {
namespace {

// --- Mappings that may lose their file -----------------------------------------

// The pages of every live mapping that come from a file, where a read can
// fault when the file shrinks or its device fails. The signal handler reads
// this table, so it is a fixed array of atomics.
struct FileRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> protection{PROT_READ};
};
constexpr size_t kMaxRanges = 1024;
FileRange g_ranges[kMaxRanges];
size_t g_page_size = 4096;
struct sigaction g_previous_bus_action;

// A slot for [begin, end), or -1 when all are taken (the file is read then).
int Register(uintptr_t begin, uintptr_t end, int protection) {
  for (size_t i = 0; i < kMaxRanges; ++i) {
    uintptr_t expected = 0;
    if (g_ranges[i].begin.compare_exchange_strong(expected, begin)) {
      g_ranges[i].protection.store(protection);
      g_ranges[i].end.store(end, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  g_ranges[slot].end.store(0, std::memory_order_release);
  g_ranges[slot].begin.store(0, std::memory_order_release);
}

// A page of a mapping that no longer has its file behind it: zero pages
// take the place of the rest of the file's part of the view, so the read
// that faulted, and every later one, reads zeros; the job hears of it
// through the read-fault count. Any other bus error ends the program as it
// would have without this handler.
void OnBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (FileRange& range : g_ranges) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    const uintptr_t end = range.end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    const uintptr_t page = address & ~(g_page_size - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, range.protection.load(),
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      ReportReadFault();
      return;
    }
    break;
  }
  sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

size_t RoundUpToPage(size_t n) {
  return (n + g_page_size - 1) / g_page_size * g_page_size;
}

class PosixMappedFile : public MappedFile {
 public:
  // `mapped` bytes from `data` are the mapping; the file's bytes come first
  // and `room` writable bytes follow them.
  PosixMappedFile(int fd, const char* data, size_t file_size, size_t mapped, size_t room, int slot)
      : fd_(fd), mapped_(mapped), slot_(slot) {
    data_ = data;
    size_ = file_size_ = file_size;
    room_ = room > 0 ? const_cast<char*>(data) + file_size : nullptr;
    room_size_ = room;
  }
  ~PosixMappedFile() override {
    Unregister(slot_);
    munmap(const_cast<char*>(data_), mapped_);
    close(fd_);
  }
  int fd() const { return fd_; }

  void ReadInto(size_t offset, size_t size, char* out) const override {
    while (size > 0) {
      const ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The file shrank or its device failed: zeros, as the mapping
        // would read.
        std::memset(out, 0, size);
        ReportReadFault();
        return;
      }
      out += n;
      offset += static_cast<size_t>(n);
      size -= static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  size_t mapped_;
  int slot_;
};

// Small files are read: a mapping costs more than it saves there.
constexpr off_t kMapAtLeast = 256 * 1024;

// Holes shorter than this keep the file's pages; the cover is for long ones.
constexpr off_t kCoverHoleAtLeast = off_t{1} << 20;
// Each cover splits the mapping; the system allows a process only so many.
constexpr int kMaxCoveredHoles = 64;

// Lays anonymous pages over the long holes of a sparse file mapped at
// `data`. They read as zeros, as the holes do, but from the one zero page:
// a scan over a hole of gigabytes then fills neither the page cache nor the
// process's memory. False when a cover could not be laid, which may have
// taken that part of the view away: the caller maps the file again.
bool CoverHoles(int fd, char* data, off_t size, int protection) {
  const auto page = static_cast<off_t>(g_page_size);
  off_t at = 0;
  for (int covered = 0; covered < kMaxCoveredHoles && at < size;) {
    const off_t hole = lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= size) return true;
    off_t next = lseek(fd, hole, SEEK_DATA);
    if (next < 0 || next > size) next = size;
    const off_t from = (hole + page - 1) / page * page;
    // A hole that runs to the end covers the last page, whose bytes past
    // the end read as zeros anyway.
    const off_t to = next == size ? (size + page - 1) / page * page : next / page * page;
    if (to - from >= kCoverHoleAtLeast) {
      void* cover = mmap(data + from, static_cast<size_t>(to - from), protection,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (cover == MAP_FAILED) return false;
      ++covered;
    }
    if (next <= at) return true;
    at = next;
  }
  return true;
}

// --- Writing ---------------------------------------------------------------------

SaveOutcome WriteError() {
  return errno == ENOSPC || errno == EDQUOT ? SaveOutcome::kNoSpace : SaveOutcome::kFailed;
}

// Writes memory pieces with as few calls as the system allows.
bool WriteGathered(int fd, std::span<const OutputPiece> pieces) {
  std::vector<iovec> vec;
  vec.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
  size_t k = 0;
  while (k < pieces.size()) {
    vec.clear();
    size_t total = 0;
    for (; k < pieces.size() && vec.size() < IOV_MAX; ++k) {
      if (pieces[k].size == 0) continue;
      vec.push_back({const_cast<char*>(pieces[k].data), pieces[k].size});
      total += pieces[k].size;
    }
    size_t first = 0;
    while (total > 0) {
      ssize_t n = writev(fd, vec.data() + first, static_cast<int>(vec.size() - first));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      total -= static_cast<size_t>(n);
      // Steps over what was written; a short write leaves part of a piece.
      for (size_t done = static_cast<size_t>(n); done > 0;) {
        if (done >= vec[first].iov_len) {
          done -= vec[first].iov_len;
          ++first;
        } else {
          vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + done;
          vec[first].iov_len -= done;
          done = 0;
        }
      }
    }
  }
  return true;
}

// Copies a long span of a mapped file file to file, inside the system.
// `left` gets what is left when the system cannot copy between these
// files (the caller reads it instead).
SaveOutcome CopyFromFile(int out, const PosixMappedFile& file, const OutputPiece& piece,
                         size_t& left) {
  loff_t from = piece.data - file.data();
  left = piece.size;
  while (left > 0) {
    ssize_t n = copy_file_range(file.fd(), &from, out, nullptr, left, 0);
    if (n > 0) {
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) return SaveOutcome::kNoSpace;
    if (n < 0 && (errno == EFBIG || errno == EIO)) return SaveOutcome::kFailed;
    if (n == 0) {
      // The end of the file came early: it shrank since it was mapped.
      ReportReadFault();
      return SaveOutcome::kSourceChanged;
    }
    return SaveOutcome::kSaved;  // not supported here: the rest is read
  }
  return SaveOutcome::kSaved;
}

// Closes a descriptor when it leaves.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Starts the device on what a save has written, on a thread of its own: the
// submission takes about 0.75 ms per 8 MiB, which on the writing thread was
// an eighth of the time to encrypt 200 MB, all of it spent while the runs
// that make the bytes waited for it.
class WriteBack {
 public:
  explicit WriteBack(int fd) : fd_(fd) {}
  ~WriteBack() { Stop(); }
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // The bytes before `end` are written.
  void Written(off_t end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      end_ = end;
    }
    // The first range is started here: a thread (up to a millisecond to
    // make) pays off only for a file of several. Where no thread can be
    // had, every range is started here.
    if (!thread_ && !no_thread_ && handed_before_) {
      try {
        thread_.emplace([this] { Run(); });
      } catch (...) {
        no_thread_ = true;
      }
    }
    handed_before_ = true;
    if (!thread_) return Start();
    woken_.notify_one();
  }

  // Waits for the submission under way; nothing is started after.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    woken_.notify_one();
    thread_.reset();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      woken_.wait(lock, [this] { return stopped_ || end_ > started_; });
      if (stopped_) return;
      lock.unlock();
      Start();
      lock.lock();
    }
  }

  // Only a hint: where it fails, the flush at the end does it all.
  void Start() {
    off_t from, to;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      from = started_;
      to = end_;
    }
    if (to > from) sync_file_range(fd_, from, to - from, SYNC_FILE_RANGE_WRITE);
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = to;
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable woken_;
  off_t end_ = 0;      // bytes written
  off_t started_ = 0;  // bytes whose write-back has been started
  bool stopped_ = false;
  bool handed_before_ = false;
  bool no_thread_ = false;
  std::optional<JobThread> thread_;
};

// A temporary file of a save, locked while the save runs: a save that
// finds one unlocked knows that the one that made it has died.
class PosixNewFile : public NewFile {
 public:
  PosixNewFile(int fd, std::filesystem::path path)
      : fd_(fd), path_(std::move(path)), write_back_(fd) {}
  ~PosixNewFile() override {
    write_back_.Stop();
    if (!committed_) unlink(path_.c_str());
    close(fd_);
  }

  void TakePermissionsOf(const std::filesystem::path& from) override {
    struct stat st {};
    if (stat(from.c_str(), &st) != 0) return;
    // Another owner only where this program may give it (as root); the
    // mode after, since a change of owner may clear it.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Kept as this program's file.
      }
    }
    fchmod(fd_, st.st_mode & 01777);
  }

  void Expect(uint64_t bytes) override {
    // Blocks set aside now need no allocation while the file is written
    // back. Only a hint: where it fails, the blocks come as they are used.
    if (fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0) expected_ = static_cast<off_t>(bytes);
  }

  // Memory pieces go out in gathered writes with the short spans of mapped
  // files, read from their files into a block of their own (a copy inside
  // the system costs more per call than it saves on them); long spans are
  // copied file to file by the system.
  SaveOutcome Write(std::span<const OutputPiece> pieces) override {
    std::vector<OutputPiece> gathered;
    size_t staged = 0;
    auto flush = [&]() -> SaveOutcome {
      const bool ok = WriteGathered(fd_, gathered);
      gathered.clear();
      staged = 0;
      return ok ? SaveOutcome::kSaved : WriteError();
    };
    for (const OutputPiece& piece : pieces) {
      auto* file = dynamic_cast<const PosixMappedFile*>(piece.file);
      written_ += static_cast<off_t>(piece.size);
      if (file == nullptr) {
        gathered.push_back(piece);
        continue;
      }
      OutputPiece rest = piece;
      if (piece.size >= kCopyAtLeast) {
        if (SaveOutcome o = flush(); o != SaveOutcome::kSaved) return o;
        size_t left = 0;
        if (SaveOutcome o = CopyFromFile(fd_, *file, piece, left); o != SaveOutcome::kSaved)
          return o;
        rest = {piece.data + (piece.size - left), left, piece.file};
      }
      for (size_t at = 0; at < rest.size;) {
        if (staged == kStageBytes) {
          if (SaveOutcome o = flush(); o != SaveOutcome::kSaved) return o;
        }
        if (stage_.size() < kStageBytes) stage_.Resize(kStageBytes);
        const size_t n = std::min(rest.size - at, kStageBytes - staged);
        file->ReadInto(static_cast<size_t>(rest.data + at - file->data()), n,
                       stage_.data() + staged);
        gathered.push_back({stage_.data() + staged, n, nullptr});
        staged += n;
        at += n;
      }
    }
    if (SaveOutcome o = flush(); o != SaveOutcome::kSaved) return o;
    StartWriteBack();
    return SaveOutcome::kSaved;
  }

  SaveOutcome Finish() override {
    // What was set aside and not used goes back.
    write_back_.Stop();
    if (expected_ > written_ && ftruncate(fd_, written_) != 0) return WriteError();
    return fsync(fd_) == 0 ? SaveOutcome::kSaved : WriteError();
  }

  SaveOutcome Replace(const std::filesystem::path& target) override {
    committed_ = rename(path_.c_str(), target.c_str()) == 0;
    return committed_ ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }

  SaveOutcome Overwrite(const std::filesystem::path& target) override {
    return CopyOver(target) ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }

 private:
  bool CopyOver(const std::filesystem::path& target) {
    Descriptor out(open(target.c_str(), O_WRONLY | O_CLOEXEC));
    struct stat st {};
    if (out.fd < 0 || fstat(fd_, &st) != 0) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    // The blocks first, so that a full disk stops the copy before it begins.
    if (size > 0 && fallocate(out.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP) {
      return false;
    }
    loff_t at = 0;
    while (static_cast<size_t>(at) < size) {
      ssize_t n = copy_file_range(fd_, &at, out.fd, nullptr, size - static_cast<size_t>(at), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
    }
    return ftruncate(out.fd, static_cast<off_t>(size)) == 0 && fsync(out.fd) == 0;
  }

  static constexpr size_t kCopyAtLeast = size_t{1} << 20;
  static constexpr size_t kStageBytes = size_t{2} << 20;

  // Sets the device to work on what is written while more is being
  // written, so that the flush at the end waits for the last part only.
  void StartWriteBack() {
    constexpr off_t kWriteBackBytes = off_t{8} << 20;
    if (written_ - started_ < kWriteBackBytes) return;
    write_back_.Written(written_);
    started_ = written_;
  }

  int fd_;
  std::filesystem::path path_;
  bool committed_ = false;
  off_t written_ = 0;   // bytes written
  off_t started_ = 0;   // bytes handed to write_back_
  off_t expected_ = 0;  // the size set aside
  Buffer stage_;        // spans of mapped files read for a gathered write
  WriteBack write_back_;
};

}  // namespace

PosixFileService::PosixFileService() {
  g_page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous_bus_action);
}

SourceIdentity PosixFileService::Identity(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return SourceIdentity{};
  SourceIdentity id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  id.changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

std::shared_ptr<const MappedFile> PosixFileService::Map(const std::filesystem::path& path) {
  // Without O_NONBLOCK opening a FIFO would wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kMapAtLeast) {
    close(fd);
    return nullptr;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data != MAP_FAILED && !CoverHoles(fd, static_cast<char*>(data), st.st_size, PROT_READ)) {
    munmap(data, size);
    data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const int slot = Register(begin, begin + RoundUpToPage(size), PROT_READ);
  if (slot < 0) {
    munmap(data, size);
    close(fd);
    return nullptr;
  }
  // Objects are looked up here and there; long stream data is copied file
  // to file without touching the mapping. Reading ahead would only fetch
  // stream bytes nobody looks at.
  madvise(data, size, MADV_RANDOM);
  return std::make_shared<PosixMappedFile>(fd, static_cast<const char*>(data), size, size, 0, slot);
}

std::shared_ptr<MappedFile> PosixFileService::MapWithRoom(const MappedFile& file, size_t room) {
  auto* posix = dynamic_cast<const PosixMappedFile*>(&file);
  if (posix == nullptr || room == 0) return nullptr;
  const size_t page = g_page_size;
  const size_t file_size = posix->file_size();
  const size_t file_pages = RoundUpToPage(file_size);
  const size_t slack = file_pages - file_size;
  const size_t extra = room > slack ? (room - slack + page - 1) / page * page : 0;
  if (file_pages > SIZE_MAX - extra) return nullptr;
  const size_t total = file_pages + extra;
  // Reserve the whole range, then lay the file over its start: the room is
  // anonymous memory right after the file's last page, and the file's own
  // bytes are a private copy-on-write view that writes never reach.
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  void* view =
      mmap(base, file_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, posix->fd(), 0);
  if (view != MAP_FAILED && !CoverHoles(posix->fd(), static_cast<char*>(base),
                                        static_cast<off_t>(file_size), PROT_READ | PROT_WRITE)) {
    view = MAP_FAILED;
  }
  int fd = view == MAP_FAILED ? -1 : dup(posix->fd());
  const auto begin = reinterpret_cast<uintptr_t>(base);
  const int slot = fd < 0 ? -1 : Register(begin, begin + file_pages, PROT_READ | PROT_WRITE);
  if (slot < 0) {
    munmap(base, total);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  madvise(base, file_pages, MADV_RANDOM);
  if (total > file_pages) {
    madvise(static_cast<char*>(base) + file_pages, total - file_pages, MADV_HUGEPAGE);
  }
  return std::make_shared<PosixMappedFile>(fd, static_cast<const char*>(base), file_size, total,
                                           total - file_size, slot);
}

void PosixFileService::WillReadAll(const MappedFile& file) {
  // Read ahead, and let the pages go soon after. Nothing is faulted in
  // ahead of use: long stream data is read from the file (ReadInto) and
  // never touches the mapping.
  madvise(const_cast<char*>(file.data()), file.size(), MADV_SEQUENTIAL);
}

void PosixFileService::WillFill(void* block, size_t size) {
  // Whole-page alignment, as madvise wants it.
  const uintptr_t page = static_cast<uintptr_t>(g_page_size);
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

std::unique_ptr<NewFile> PosixFileService::Create(const std::filesystem::path& path,
                                                  SaveOutcome& failure) {
  // The system's default permissions until the save gives it others; no
  // byte is written before that.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    switch (errno) {
      case EACCES:
      case EPERM:
      case EROFS:
        failure = SaveOutcome::kFolderNotWritable;
        break;
      case ENOENT:
      case ENOTDIR:
        failure = SaveOutcome::kNoFolder;
        break;
      case ENOSPC:
      case EDQUOT:
        failure = SaveOutcome::kNoSpace;
        break;
      default:
        failure = SaveOutcome::kFailed;
        break;
    }
    return nullptr;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  return std::make_unique<PosixNewFile>(fd, path);
}

bool PosixFileService::MayWrite(const std::filesystem::path& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool PosixFileService::Held(const std::filesystem::path& path) {
  Descriptor d(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (d.fd < 0) return errno != ELOOP;  // a link of that name is no one's file
  struct stat st {};
  // Only regular files are ever temporary files; anything else is left be.
  if (fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return flock(d.fd, LOCK_EX | LOCK_NB) != 0;
}

void PosixFileService::FlushFolder(const std::filesystem::path& folder) {
  Descriptor d(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) fsync(d.fd);
}

}  // namespace tavrix::posix
