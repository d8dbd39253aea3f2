#include "pdfcopy/shared_objects.h"

#include <algorithm>
#include <cstring>

#include "base/limits.h"

namespace tavrix {
namespace {

// Runs of text this long are hashed by their length and three samples at
// first; all of their bytes are read only for an object whose samples match
// another's, so that a merge of large distinct images reads no more than it
// copies.
constexpr size_t kSampledRun = 64 * 1024;
constexpr size_t kSample = 4096;
// Bytes read at a time when long runs are hashed or compared.
constexpr size_t kChunk = 1 << 20;
// Objects of one key compared at most; beyond them a hostile file of
// look-alikes only stays unshared.
constexpr int kMaxCandidates = 8;

// A 64-bit hash over words; collisions only cost a comparison.
class Hasher {
 public:
  void Word(uint64_t w) {
    h_ = (h_ ^ w) * 0xBF58476D1CE4E5B9ULL;
    h_ ^= h_ >> 29;
  }
  void Bytes(const char* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      Word(w);
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    Word(w ^ (uint64_t{n} << 56));
  }
  uint64_t value() const { return h_ | 1; }

 private:
  uint64_t h_ = 0x9E3779B97F4A7C15ULL;
};

// Reads [from, from + n) of `image` into `out`: from the file when the bytes
// lie in a mapping, so that long runs do not fill the process with its pages.
void Read(const DocumentImage& image, Cur from, size_t n, char* out) {
  const MappedFile* file = image.file_of(from);
  if (file != nullptr && static_cast<size_t>(from - file->data()) + n <= file->file_size()) {
    file->ReadInto(static_cast<size_t>(from - file->data()), n, out);
  } else {
    std::memcpy(out, from, n);
  }
}

// One run of text between references.
struct Run {
  Cur p;
  size_t n;
};

// Runs shorter than this are read through the mapping, as the scan already
// read them; longer ones (stream data) from the file, since every page the
// mapping touches, and those around it, would stay in the process.
constexpr size_t kThroughMapping = 4096;

void HashRun(Hasher& h, const DocumentImage& image, Run run, bool whole, std::vector<char>& room) {
  h.Word(run.n);
  if (run.n < kThroughMapping) return h.Bytes(run.p, run.n);
  auto hash_read = [&](Cur p, size_t n) {
    room.resize(std::max(room.size(), std::min(n, kChunk)));
    for (size_t at = 0; at < n; at += kChunk) {
      const size_t k = std::min(kChunk, n - at);
      Read(image, p + at, k, room.data());
      h.Bytes(room.data(), k);
    }
  };
  if (run.n < kSampledRun || whole) return hash_read(run.p, run.n);
  hash_read(run.p, kSample);
  hash_read(run.p + run.n / 2, kSample);
  hash_read(run.p + run.n - kSample, kSample);
}

bool SameRun(const DocumentImage& a, Cur pa, const DocumentImage& b, Cur pb, size_t n) {
  if (n < kThroughMapping) return std::memcmp(pa, pb, n) == 0;
  std::vector<char> x(std::min(n, kChunk)), y(std::min(n, kChunk));
  for (size_t at = 0; at < n; at += kChunk) {
    const size_t k = std::min(kChunk, n - at);
    Read(a, pa + at, k, x.data());
    Read(b, pb + at, k, y.data());
    if (std::memcmp(x.data(), y.data(), k) != 0) return false;
  }
  return true;
}

// The text of an object as runs between its references, and their classes.
template <class RunOf, class ClassOf>
uint64_t HashText(const DocumentImage& image, size_t count, RunOf run_of, ClassOf class_of,
                  bool whole, std::vector<char>& room) {
  Hasher h;
  h.Word(count);
  for (size_t i = 0; i <= count; ++i) {
    HashRun(h, image, run_of(i), whole, room);
    if (i < count) h.Word(static_cast<uint64_t>(class_of(i)));
  }
  return h.value();
}

}  // namespace

bool SharedObjects::SameShape(const Record& r, const Candidate& c) const {
  const size_t count = r.refs_end - r.refs_begin;
  if (count != c.refs.size()) return false;
  int64_t at = 0;
  Cur p = c.begin;
  for (size_t i = 0; i < count; ++i) {
    const StoredReference& s = refs_[r.refs_begin + i];
    if (s.begin - at != c.refs[i].begin - p || s.cls != c.refs[i].cls) return false;
    at = s.end;
    p = c.refs[i].end;
  }
  return (r.end - r.begin) - at == c.end - p;
}

bool SharedObjects::SameBytes(Record& r, const Candidate& c, uint64_t& full, bool hash_first) {
  const size_t count = c.refs.size();
  auto record_run = [&](size_t i) {
    const int64_t from = i == 0 ? 0 : refs_[r.refs_begin + i - 1].end;
    const int64_t to = i == count ? r.end - r.begin : refs_[r.refs_begin + i].begin;
    return Run{r.begin + from, static_cast<size_t>(to - from)};
  };
  auto candidate_run = [&](size_t i) {
    Cur from = i == 0 ? c.begin : c.refs[i - 1].end;
    Cur to = i == count ? c.end : c.refs[i].begin;
    return Run{from, static_cast<size_t>(to - from)};
  };
  bool long_runs = false;
  for (size_t i = 0; i <= count; ++i) long_runs |= candidate_run(i).n >= kSampledRun;
  if (long_runs && hash_first) {
    // Several objects have these samples: each object's bytes are read once
    // for a hash, and compared only with an object of the same hash.
    std::vector<char> room;
    auto record_class = [&](size_t i) { return refs_[r.refs_begin + i].cls; };
    auto candidate_class = [&](size_t i) { return c.refs[i].cls; };
    if (r.full == 0) r.full = HashText(*r.image, count, record_run, record_class, true, room);
    if (full == 0) full = HashText(c.image, count, candidate_run, candidate_class, true, room);
    if (r.full != full) return false;
  }
  for (size_t i = 0; i <= count; ++i) {
    const Run a = record_run(i), b = candidate_run(i);
    if (!SameRun(*r.image, a.p, c.image, b.p, a.n)) return false;
  }
  return true;
}

int64_t SharedObjects::Classify(const DocumentImage& image, Cur begin, Cur end,
                                std::span<const ClassedReference> refs, int64_t& record) {
  record = -1;
  const Candidate c{image, begin, end, refs};
  const size_t count = refs.size();
  auto run_of = [&](size_t i) {
    Cur from = i == 0 ? begin : refs[i - 1].end;
    Cur to = i == count ? end : refs[i].begin;
    return Run{from, static_cast<size_t>(to - from)};
  };
  auto class_of = [&](size_t i) { return refs[i].cls; };
  std::vector<char> room;
  const uint64_t key = HashText(image, count, run_of, class_of, false, room);
  uint64_t full = 0;
  int tried = 0;
  const auto found = by_key_.find(key);
  const uint32_t newest = found == by_key_.end() ? kNoRecord : found->second;
  for (uint32_t at = newest; at != kNoRecord && tried < kMaxCandidates;
       at = records_[at].next_of_key) {
    Record& r = records_[at];
    if (!SameShape(r, c)) continue;
    // The first look-alike is compared at once: usually it is the copy.
    if (SameBytes(r, c, full, tried++ > 0)) {
      record = at;
      return r.cls;
    }
  }
  const size_t cost = sizeof(Record) + 64 + count * sizeof(StoredReference);
  if (bytes_ + cost > limits::kMaxSharedObjectBytes || records_.size() >= kNoRecord ||
      refs_.size() + count >= UINT32_MAX) {
    return Unique();
  }
  bytes_ += cost;
  const uint32_t refs_begin = static_cast<uint32_t>(refs_.size());
  for (const ClassedReference& ref : refs) {
    refs_.push_back({ref.begin - begin, ref.end - begin, ref.cls});
  }
  const Record r{&image, begin,    end, refs_begin, static_cast<uint32_t>(refs_.size()),
                 full,   Unique(), 0,   newest};
  record = static_cast<int64_t>(records_.size());
  records_.push_back(r);
  by_key_[key] = static_cast<uint32_t>(record);
  return r.cls;
}

}  // namespace tavrix
