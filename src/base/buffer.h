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

  char* data() { return data_; }
  const char* data() const { return data_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  // Makes room for at least `capacity` bytes in total.
  void Reserve(size_t capacity);
  // Sets the size; new bytes are uninitialised.
  void Resize(size_t size);
  // Sets the size; new bytes are zero.
  void ResizeZeroed(size_t size);
  void Clear() { size_ = 0; }
  void Truncate(size_t size) {
    if (size < size_) size_ = size;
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
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tavrix
