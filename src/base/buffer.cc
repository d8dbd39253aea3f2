/*
 * Grows, fills and edits one heap block that the object owns, with its start, used size and
 * capacity held together. Appends and inserts that lack room go through GrowFor to Reserve, the
 * one place an existing block is reallocated. A flag records that the unused room is still zero;
 * it lets AppendSparse skip writing zero pages, so steps that may leave other bytes there clear
 * it.
 */
#include "base/buffer.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/platform_files.h"

namespace tavrix {

Buffer::~Buffer() {
  std::free(data_);
}

void Buffer::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  zero_room_ = false;
}

void Buffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  // If realloc fails, the old block stays valid and owned, so the throw leaves the contents as
  // they were.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  // Bytes that realloc adds are uninitialised.
  zero_room_ = false;
  // Large blocks are worth a word to the system about how they are used.
  if (capacity >= (size_t{4} << 20)) {
    if (FileService* service = CurrentFileService()) service->WillFill(data_, capacity_);
  }
}

void Buffer::ReserveZeroed(size_t capacity) {
  if (data_ != nullptr) return Reserve(capacity);
  if (capacity == 0) return;
  // No hint to the system here: huge pages would fill what stays sparse.
  data_ = static_cast<char*>(std::calloc(capacity, 1));
  if (data_ == nullptr) throw std::bad_alloc();
  capacity_ = capacity;
  zero_room_ = true;
}

namespace {

bool AllZero(const char* p, size_t n) {
  // With the first byte zero, comparing the run with itself shifted by one makes each byte equal
  // the one before it, so all are zero.
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

void Buffer::AppendSparse(const char* from, const char* to) {
  constexpr size_t kPage = 4096;
  while (to - from >= static_cast<ptrdiff_t>(kPage) && zero_room_ && capacity_ - size_ >= kPage) {
    if (!AllZero(from, kPage)) {
      std::memcpy(data_ + size_, from, kPage);
    }
    // A zero page only moves the size on, since the room already holds its bytes. From 10000
    // bytes, two pages pass here and Append takes the last 1808.
    size_ += kPage;
    from += kPage;
  }
  Append(from, to);
}

void Buffer::GrowFor(size_t extra) {
  // Keeps the sum below from wrapping round to a small size.
  if (extra > SIZE_MAX - size_) throw std::bad_alloc();
  size_t want = size_ + extra;
  // Doubling keeps appends amortised; the 32 KiB floor keeps small blocks
  // from growing a byte at a time.
  size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
  size_t next = doubled > want ? doubled : want;
  if (next < 32768) next = 32768;
  Reserve(next);
}

void Buffer::Resize(size_t size) {
  if (size > capacity_) Reserve(size);
  // Shrinking leaves old bytes beyond the new size.
  if (size < size_) zero_room_ = false;
  size_ = size;
}

void Buffer::ResizeZeroed(size_t size) {
  size_t old = size_;
  Resize(size);
  if (size > old) std::memset(data_ + old, 0, size - old);
}

void Buffer::AppendInt(int64_t value) {
  // The longest int64_t text has 20 characters, sign included.
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  Append(text, static_cast<size_t>(result.ptr - text));
}

void Buffer::AppendPadded(int64_t value, int width) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  int digits = static_cast<int>(result.ptr - text);
  bool negative = value < 0;
  // Zero padding goes after a sign, as printf's "%0*d" does.
  if (negative) {
    // The sign counts towards the width: -5 at width 4 gives "-005".
    Push('-');
    --digits;
    --width;
  }
  for (int i = digits; i < width; ++i) Push('0');
  Append(text + (negative ? 1 : 0), static_cast<size_t>(digits));
}

void Buffer::Insert(size_t pos, const void* bytes, size_t n) {
  if (pos > size_) pos = size_;
  if (capacity_ - size_ < n) GrowFor(n);
  std::memmove(data_ + pos + n, data_ + pos, size_ - pos);
  std::memcpy(data_ + pos, bytes, n);
  size_ += n;
}

void Buffer::Erase(size_t pos, size_t n) {
  if (pos >= size_) return;
  // Subtracting avoids the overflow that pos + n could have.
  if (n > size_ - pos) n = size_ - pos;
  std::memmove(data_ + pos, data_ + pos + n, size_ - pos - n);
  size_ -= n;
  zero_room_ = false;
}

}  // namespace tavrix
