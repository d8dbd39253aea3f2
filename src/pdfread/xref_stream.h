// The cross-reference stream chain read into records, for the conversion
// and for the table of an encrypted document. Internal to the reader.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "pdfread/xref.h"

namespace tavrix::xref_stream {

constexpr uint8_t kUnset = 255;

struct XrefRecord {
  int64_t new_offset = 0;
  int64_t field2 = 0;
  int64_t field3 = 0;
  uint8_t type = 0;
  bool mark = false;
  bool written = false;  // an object of an object stream written in its place
};

// Values taken from the newest cross-reference stream dictionary that has them.
struct StreamTrailer {
  bool size_known = false;
  int64_t size = 0;
  bool root_known = false;
  int64_t root_number = 0, root_generation = 0;
  bool info_known = false;
  int64_t info_number = 0, info_generation = 0;
  bool id_known = false;
  std::array<unsigned char, 100> id{};  // the first string of /ID
  size_t id_length = 0;
  // Records for 0 .. size + 1, allocated as rows reach them, so that a
  // /Size far beyond the rows costs nothing. A number far beyond the rows
  // read so far (a sparse /Index subsection high up, or a handful of rows
  // spread over millions of numbers) gets a record of its own in `far`
  // instead of room for every number below it. After Settle, every number
  // in `far` is above the dense records.
  std::vector<XrefRecord> records;
  std::map<int64_t, XrefRecord> far;
  int64_t rows_seen = 0;

  bool usable() const { return size > 0; }
  // The record of `n` for a row being read, or null outside 0 .. size + 1.
  XrefRecord* Record(int64_t n) {
    ++rows_seen;
    if (n < 0 || n > size + 1) return nullptr;
    if (!far.empty()) {
      if (auto it = far.find(n); it != far.end()) return &it->second;
    }
    if (static_cast<size_t>(n) < records.size()) return &records[static_cast<size_t>(n)];
    const uint8_t fresh = n <= size ? kUnset : 0;
    if (n > 65536 + 16 * rows_seen) {
      XrefRecord& rec = far[n];
      rec.type = fresh;
      return &rec;
    }
    size_t from = records.size();
    records.resize(static_cast<size_t>(n) + 1);
    for (size_t i = from; i < records.size(); ++i) {
      records[i].type = static_cast<int64_t>(i) <= size ? kUnset : 0;
    }
    return &records[static_cast<size_t>(n)];
  }
  // Moves the far records the dense ones have grown over into them.
  void Settle() {
    while (!far.empty() && far.begin()->first < static_cast<int64_t>(records.size())) {
      records[static_cast<size_t>(far.begin()->first)] = far.begin()->second;
      far.erase(far.begin());
    }
  }
  // The record of `n` once the chain is read, or null.
  XrefRecord* Find(int64_t n) {
    if (n >= 0 && static_cast<uint64_t>(n) < records.size())
      return &records[static_cast<size_t>(n)];
    auto it = far.find(n);
    return it == far.end() ? nullptr : &it->second;
  }
  // Calls f(number, record) in ascending order.
  template <typename F>
  void ForEach(F&& f) {
    for (size_t n = 0; n < records.size(); ++n) f(static_cast<int64_t>(n), records[n]);
    for (auto& [n, rec] : far) f(n, rec);
  }
};

// Sets ReaderError() to `code` and returns it.
int Fail(int code);

// Reads the whole chain from the last startxref into `st`. Returns 0 or the
// negative code of the failing step (kErrEncryptedXrefStream when
// `refuse_encrypt` meets /Encrypt).
int ReadXrefChain(Cur begin, Cur end, TrailerInfo& trailer, StreamTrailer& st,
                  size_t& inflated_total, bool refuse_encrypt);

}  // namespace tavrix::xref_stream
