// A growable byte block. Documents, tables and output images all live in one
// of these; growth goes through realloc so that large blocks can be moved by
// the system without a second copy in memory. Allocation failure throws
// std::bad_alloc, which every job turns into its failure status at its
// boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrix {

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(size_t capacity) { Reserve(capacity); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept { Swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      Buffer tmp(std::move(other));
      Swap(tmp);
    }
    return *this;
  }
  ~Buffer();

  // Bytes may be written through it anywhere: the room is no longer known
  // to be zero.
  char* data() {
    zero_room_ = false;
    return data_;
  }
  const char* data() const { return data_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  // Makes room for at least `capacity` bytes in total.
  void Reserve(size_t capacity);
  // The same for a buffer that holds no block yet, with the room zeroed by
  // the system: pages no byte is written to stay untouched, so that
  // AppendSparse can pass over zeros without filling memory with them.
  void ReserveZeroed(size_t capacity);
  // Sets the size; new bytes are uninitialised.
  void Resize(size_t size);
  // Sets the size; new bytes are zero.
  void ResizeZeroed(size_t size);
  void Clear() {
    size_ = 0;
    zero_room_ = false;
  }
  void Truncate(size_t size) {
    if (size < size_) {
      size_ = size;
      zero_room_ = false;
    }
  }
  // Gives the block back to the system.
  void Release();

  void Append(const void* bytes, size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) GrowFor(n);
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void Append(std::string_view s) { Append(s.data(), s.size()); }
  // Append for long runs that may hold pages of zeros: within room from
  // ReserveZeroed those are passed over, not written.
  void AppendSparse(const char* from, const char* to);
  void Append(const char* from, const char* to) { Append(from, static_cast<size_t>(to - from)); }
  void Push(char c) {
    if (size_ == capacity_) GrowFor(1);
    data_[size_++] = c;
  }
  // Appends a decimal integer.
  void AppendInt(int64_t value);
  // Appends a decimal integer left-padded with zeros to `width` digits.
  void AppendPadded(int64_t value, int width);
  // Appends "N 0 obj\n".
  void AppendObjHeader(int64_t number) {
    AppendInt(number);
    Append(" 0 obj\n");
  }
  // Appends "N 0 R".
  void AppendRef(int64_t number) {
    AppendInt(number);
    Append(" 0 R");
  }

  // Inserts `n` bytes at `pos`, moving the tail.
  void Insert(size_t pos, const void* bytes, size_t n);
  // Removes `n` bytes at `pos`.
  void Erase(size_t pos, size_t n);

 private:
  void GrowFor(size_t extra);
  void Swap(Buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(zero_room_, other.zero_room_);
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool zero_room_ = false;  // the bytes from size_ to capacity_ are zero
};

}  // namespace tavrix
