#include "cli/posix_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <span>
#include <vector>
#include <random>
#include <string>

namespace tavrix::cli {
namespace {

class PosixMappedFile : public MappedFile {
 public:
  // `mapped` bytes from `data` are the mapping; the file's bytes come first
  // and `room` writable bytes follow them.
  PosixMappedFile(int fd, const char* data, size_t file_size, size_t mapped, size_t room)
      : fd_(fd), mapped_(mapped) {
    data_ = data;
    size_ = file_size_ = file_size;
    room_ = room > 0 ? const_cast<char*>(data) + file_size : nullptr;
    room_size_ = room;
  }
  ~PosixMappedFile() override {
    munmap(const_cast<char*>(data_), mapped_);
    close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  size_t mapped_;
};

// Small files are read: a mapping costs more than it saves there.
constexpr off_t kMapAtLeast = 256 * 1024;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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

bool CopyFromFile(int out, const PosixMappedFile& file, const OutputPiece& piece) {
  loff_t from = piece.data - file.data();
  size_t left = piece.size;
  while (left > 0) {
    ssize_t n = copy_file_range(file.fd(), &from, out, nullptr, left, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // Not supported between these files: write from the mapping instead.
      size_t done = piece.size - left;
      return WriteAll(out, piece.data + done, left);
    }
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::shared_ptr<const MappedFile> PosixFileService::Map(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kMapAtLeast) {
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // Objects are looked up here and there; long stream data is copied file
  // to file without touching the mapping. Reading ahead would only fetch
  // stream bytes nobody looks at.
  madvise(data, static_cast<size_t>(st.st_size), MADV_RANDOM);
  return std::make_shared<PosixMappedFile>(fd, static_cast<const char*>(data),
                                           static_cast<size_t>(st.st_size),
                                           static_cast<size_t>(st.st_size), 0);
}

std::shared_ptr<MappedFile> PosixFileService::MapWithRoom(const MappedFile& file, size_t room) {
  auto* posix = dynamic_cast<const PosixMappedFile*>(&file);
  if (posix == nullptr || room == 0) return nullptr;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t file_size = posix->file_size();
  const size_t file_pages = (file_size + page - 1) / page * page;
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
  void* view = mmap(base, file_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, posix->fd(), 0);
  int fd = view == MAP_FAILED ? -1 : dup(posix->fd());
  if (view == MAP_FAILED || fd < 0) {
    munmap(base, total);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  madvise(base, file_pages, MADV_RANDOM);
  if (total > file_pages) {
    madvise(static_cast<char*>(base) + file_pages, total - file_pages, MADV_HUGEPAGE);
  }
  return std::make_shared<PosixMappedFile>(fd, static_cast<const char*>(base), file_size, total,
                                           total - file_size);
}

bool PosixFileService::WriteAtomically(const std::filesystem::path& path,
                                       std::span<const OutputPiece> pieces) {
  std::random_device seed;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(seed()));
    temp = path.string() + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  // Runs of memory pieces go out in gathered writes; pieces of a mapped
  // file are copied by the system.
  for (size_t k = 0; ok && k < pieces.size();) {
    auto* file = dynamic_cast<const PosixMappedFile*>(pieces[k].file);
    if (file != nullptr) {
      ok = CopyFromFile(fd, *file, pieces[k]);
      ++k;
      continue;
    }
    size_t end = k;
    while (end < pieces.size() && dynamic_cast<const PosixMappedFile*>(pieces[end].file) == nullptr) {
      ++end;
    }
    ok = WriteGathered(fd, pieces.subspan(k, end - k));
    k = end;
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

void PosixFileService::WillReadAll(const MappedFile& file) {
  void* start = const_cast<char*>(file.data());
  madvise(start, file.size(), MADV_SEQUENTIAL);
#ifdef MADV_POPULATE_READ
  // Fault the whole file in at once rather than a page at a time.
  madvise(start, file.size(), MADV_POPULATE_READ);
#endif
}

void PosixFileService::WillFill(void* block, size_t size) {
  // Whole-page alignment, as madvise wants it.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace tavrix::cli
