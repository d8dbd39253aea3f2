// The objects a merge has written once, so that later copies of the same
// object (the same bytes once their references are renumbered) point at that
// copy instead of writing their own. An object is found by a hash of its
// text with every reference replaced by the class of its target, and
// confirmed byte for byte against the first one of its class.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "pdfread/image.h"

namespace tavrix {

// What a reference of an object stands for once renumbered.
inline constexpr int64_t kNullClass = -1;
// A reference to output page N is the class -2 - N: pages are never shared.
inline constexpr int64_t PageClass(int64_t page_number) {
  return -2 - page_number;
}

struct ClassedReference {
  Cur begin;  // first digit of the reference in the object's text
  Cur end;    // just after its "R"
  int64_t cls;
};

class SharedObjects {
 public:
  // The class of an object that is never shared with another.
  int64_t Unique() { return next_class_++; }

  // The class of the object whose text is [begin, end) in `image`, with the
  // references `refs` (in text order, inside the text). An object of a
  // class met before gets that class; `record` is then the class's entry,
  // or -1 when the object stays unique (the table is full).
  int64_t Classify(const DocumentImage& image, Cur begin, Cur end,
                   std::span<const ClassedReference> refs, int64_t& record);

  // The output number of a recorded class: 0 until its first copy is
  // numbered.
  int64_t& number(int64_t record) { return records_[static_cast<size_t>(record)].number; }

  size_t records() const { return records_.size(); }

 private:
  struct Record {
    const DocumentImage* image;
    Cur begin;
    Cur end;
    uint32_t refs_begin;  // in refs_
    uint32_t refs_end;
    uint64_t full = 0;  // hash of every byte; 0 until it is needed
    int64_t cls;
    int64_t number = 0;
    uint32_t next_of_key;  // the record of the same key made before, or kNoRecord
  };
  static constexpr uint32_t kNoRecord = UINT32_MAX;
  // A reference of a recorded object, by its place in the text.
  struct StoredReference {
    int64_t begin;
    int64_t end;
    int64_t cls;
  };
  struct Candidate {
    const DocumentImage& image;
    Cur begin;
    Cur end;
    std::span<const ClassedReference> refs;
  };

  bool SameShape(const Record& r, const Candidate& c) const;
  bool SameBytes(Record& r, const Candidate& c, uint64_t& full, bool hash_first);

  std::vector<Record> records_;
  std::vector<StoredReference> refs_;
  // The newest record of each key; the others follow from it.
  std::unordered_map<uint64_t, uint32_t> by_key_;
  int64_t next_class_ = 0;
  size_t bytes_ = 0;  // held by the table, roughly
};

}  // namespace tavrix
