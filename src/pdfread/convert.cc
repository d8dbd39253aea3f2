#include "pdfread/convert.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/limits.h"
#include "base/parallel.h"
#include "pdfread/inflate.h"
#include "pdfread/stream_dict.h"
#include "pdfread/xref_lines.h"
#include "pdfread/xref_stream.h"

namespace tavrix {
namespace {

using xref_stream::Fail;
using xref_stream::kUnset;
using xref_stream::ReadXrefChain;
using xref_stream::StreamTrailer;
using xref_stream::XrefRecord;

// An object stream to expand: where it is, and once decoded, its (number,
// offset) pairs.
struct StreamJob {
  int64_t number = 0, generation = 0;
  int64_t old_offset = 0;
  Cur data = nullptr;
  int64_t length = 0, predictor = 0, first = 0, count = 0;
  size_t content_size = 0;
  std::vector<std::pair<int64_t, int64_t>> pairs;
};

// A stretch of the object streams decoded on one worker, and the region of
// the room its objects are written into.
struct DecodeRun {
  size_t first = 0, last = 0;             // jobs [first, last)
  size_t region_at = 0, region_size = 0;  // from the room's first byte
  size_t bytes = 0;
  int rc = 0;
};

// The rewriting of one image: the chain read into records, the object
// streams placed and checked, decoded side by side into room after the old
// bytes, then the new table and trailer. Nothing before the room moves, so
// every other object keeps its offset.
class Conversion {
 public:
  Conversion(DocumentImage& image, TrailerInfo& trailer, const ConvertOptions& options)
      : image_(image),
        trailer_(trailer),
        options_(options),
        decryptor_(options.decrypting != nullptr ? options.decrypting->decryptor : nullptr) {}

  int Run() {
    ReaderError() = 0;
    size_t inflated_total = 0;
    const int chain = ReadXrefChain(image_.begin(), image_.end(), trailer_, st_, inflated_total,
                                    /*refuse_encrypt=*/decryptor_ == nullptr);
    if (chain != 0) return chain;
    if (int rc = PlaceObjectStreams(); rc != 0) return Fail(rc);
    if (int rc = DecodeObjectStreams(); rc != 0) return Fail(rc);
    if (int rc = WriteTable(); rc != 0) return Fail(rc);
    Install();
    ReaderError() = 0;
    return 0;
  }

 private:
  int PlaceObjectStreams();
  // Decodes the object stream `job` into `out` and reads its pairs.
  bool Decode(StreamJob& job, Buffer& out) const;
  // Writes the objects of jobs [run.first, run.last) into `region` as far
  // as run.region_size allows; run.bytes tells what they need.
  int WriteRun(DecodeRun& run, char* region, Buffer& scratch);
  size_t GuessFor(size_t first, size_t last) const;
  void PlanRuns();
  int MakeRoom(size_t objects_bytes);
  int DecodeObjectStreams();
  void CloseUp();
  int WriteTable();
  void Install();
  // A /Size far beyond the highest row (damage, or an attack) would make
  // millions of empty lines: the first subsection ends a good way past the
  // last dense row, or at the first far one. Each far record that holds an
  // object gets a subsection of its own.
  int64_t TableLines() const {
    int64_t lines = std::min<int64_t>(st_.size, static_cast<int64_t>(st_.records.size()) + 65536);
    return st_.far.empty() ? lines : std::min(lines, st_.far.begin()->first);
  }
  size_t TableBytes() const {
    return (static_cast<size_t>(TableLines()) + st_.far.size()) * kXrefLineBytes +
           st_.far.size() * kFarHeaderBytes + kMaxXrefHeaderBytes + 256;
  }
  static constexpr size_t kFarHeaderBytes = 24;
  // The offset and generation of the table line for `rec`; offset 0 when
  // it holds no object.
  static std::pair<int64_t, int64_t> LineOf(const XrefRecord& rec);

  DocumentImage& image_;
  TrailerInfo& trailer_;
  const ConvertOptions& options_;
  ObjectStreamDecryptor* const decryptor_;
  StreamTrailer st_;
  std::vector<StreamJob> jobs_;
  size_t compressed_bytes_ = 0;
  std::vector<DecodeRun> runs_;
  size_t workers_ = 1;
  std::atomic<size_t> decoded_total_{0};
  // The room: behind the file's mapping when the system gives it, else
  // after a copy of the old bytes (or in the image's own block).
  std::shared_ptr<MappedFile> roomy_;
  Buffer copy_;
  char* room_ = nullptr;
  size_t objects_bytes_ = 0;
  size_t written_ = 0;
};

int Conversion::PlaceObjectStreams() {
  Cur begin = image_.begin();
  Cur end = image_.end();
  st_.ForEach([](int64_t, XrefRecord& rec) { rec.mark = false; });
  st_.ForEach([&](int64_t, const XrefRecord& rec) {
    if (rec.type != 2) return;
    if (XrefRecord* stream = st_.Find(rec.field2)) stream->mark = true;
  });
  st_.ForEach([&](int64_t n, const XrefRecord& rec) {
    if (!rec.mark) return;
    StreamJob job;
    job.number = n;
    job.old_offset = rec.field2;
    jobs_.push_back(std::move(job));
  });
  // In file order.
  std::stable_sort(jobs_.begin(), jobs_.end(), [](const StreamJob& a, const StreamJob& b) {
    return a.old_offset < b.old_offset;
  });
  for (StreamJob& job : jobs_) {
    if (job.old_offset < 0 || job.old_offset >= end - begin) return kErrObjStmOffset;
    Cur h = begin + job.old_offset;
    ReaderError() = 0;
    // The object there must be the one the table names: two entries that
    // point at the same bytes would have two workers claim the same objects.
    if (ReadUnsignedInteger(h, end) != job.number) return kErrObjStmHeader;
    job.generation = ReadUnsignedInteger(h, end);
    if (job.generation < 0) return kErrObjStmHeader;
    if (!SkipSpace(h, end) || !StartsWith(h, end, kObjKeyword)) return kErrObjStmHeader;
    h += kObjKeyword.size();
    if (!SkipSpace(h, end) || end - h < 4 || !StartsWith(h, end, "<<"))
      return kErrObjStmNotDictionary;
    Cur dict = h + 2;
    Cur dict_end = FindDictionaryEnd(dict, end);
    if (dict_end == nullptr) return kErrObjStmDictionaryOpen;
    if (Cur tq = FindValue("/Type", dict, dict_end)) {
      if (!SkipSpace(tq, end) || !NameSpells(tq, end, "/ObjStm")) return kErrObjStmType;
    }
    ReaderError() = 0;
    job.predictor = StreamPredictor(dict, dict_end, end);
    if (job.predictor != 0 && job.predictor != 1) return kErrObjStmPredictor;
    job.length = DirectInteger("/Length", dict, dict_end, end, nullptr);
    job.first = DirectInteger("/First", dict, dict_end, end, nullptr);
    job.count = DirectInteger("/N", dict, dict_end, end, nullptr);
    if (job.length < 0 || job.first < 0 || job.count < 0) return kErrObjStmCounts;
    Cur after = nullptr;
    job.data = StreamData(dict_end, end, job.length, after);
    if (job.data == nullptr) return kErrObjStmData;
    Cur e = after;
    if (!SkipSpace(e, end) || !StartsWith(e, end, "endobj")) return kErrObjStmNoEndobj;
    compressed_bytes_ += static_cast<size_t>(job.length);
  }
  return 0;
}

bool Conversion::Decode(StreamJob& job, Buffer& out) const {
  const char* raw = job.data;
  int64_t raw_length = job.length;
  Buffer plain;
  if (decryptor_ != nullptr) {
    // The object stream's data is encrypted as one stream; the objects
    // inside it carry no encryption of their own.
    plain.Resize(static_cast<size_t>(job.length));
    if (job.length > 0) std::memcpy(plain.data(), job.data, static_cast<size_t>(job.length));
    raw_length = decryptor_->Decrypt(job.number, job.generation,
                                     std::span<char>(plain.data(), plain.size()));
    if (raw_length < 0) return false;
    raw = plain.data();
  }
  out.Clear();
  if (job.predictor == 0) {
    out.Append(raw, static_cast<size_t>(raw_length));
  } else if (InflateAppend(raw, static_cast<size_t>(raw_length), out,
                           limits::kMaxObjectStreamBytes) != 0) {
    return false;
  }
  job.content_size = out.size();
  Cur cp = out.data();
  Cur cend = cp + job.content_size;
  job.pairs.clear();
  job.pairs.reserve(static_cast<size_t>(std::min<int64_t>(job.count, 1 << 20)));
  for (int64_t k = 0; k < job.count; ++k) {
    int64_t obj = ReadUnsignedInteger(cp, cend);
    int64_t off = obj < 0 ? -1 : ReadUnsignedInteger(cp, cend);
    if (obj < 0 || off < 0) break;
    job.pairs.emplace_back(obj, off);
  }
  ReaderError() = 0;
  return true;
}

int Conversion::WriteRun(DecodeRun& run, char* region, Buffer& scratch) {
  const int64_t at_base = static_cast<int64_t>(image_.size() + run.region_at);
  size_t at = 0;
  auto put = [&](const char* bytes, size_t n) {
    if (n <= run.region_size && at <= run.region_size - n) std::memcpy(region + at, bytes, n);
    at += n;
  };
  for (size_t j = run.first; j < run.last; ++j) {
    StreamJob& job = jobs_[j];
    if (!Decode(job, scratch)) return kErrObjStmDecode;
    if (decoded_total_.fetch_add(job.content_size) + job.content_size > limits::kMaxInflatedTotal)
      return kErrObjStmDecode;
    const char* content = scratch.data();
    const int64_t content_size = static_cast<int64_t>(job.content_size);
    const int64_t body_base = std::min<int64_t>(job.first, content_size);
    for (size_t k = 0; k < job.pairs.size(); ++k) {
      // Only objects the newest table places here: one redefined later
      // stays out.
      const int64_t obj = job.pairs[k].first;
      XrefRecord* found = st_.Find(obj);
      if (found == nullptr) continue;
      XrefRecord& rec = *found;
      if (rec.type != 2 || rec.field2 != job.number || rec.field3 != static_cast<int64_t>(k)) {
        continue;
      }
      const int64_t from = std::min<int64_t>(body_base + job.pairs[k].second, content_size);
      int64_t to = k + 1 < job.pairs.size()
                       ? std::min<int64_t>(body_base + job.pairs[k + 1].second, content_size)
                       : content_size;
      if (to < from) to = from;
      // An entry with nothing in it is no object (peers read a reference
      // to it as null): its number stays without one.
      int64_t first_byte = from;
      while (first_byte < to && IsWhite(content[first_byte])) ++first_byte;
      if (first_byte == to) continue;
      rec.written = true;
      rec.new_offset = at_base + static_cast<int64_t>(at);
      char number[24];
      auto r = std::to_chars(number, number + sizeof number, obj);
      put(number, static_cast<size_t>(r.ptr - number));
      put(" 0 obj\n", 7);
      put(content + from, static_cast<size_t>(to - from));
      put("\nendobj\n", 8);
    }
  }
  run.bytes = at;
  return 0;
}

size_t Conversion::GuessFor(size_t first, size_t last) const {
  size_t guess = 0;
  for (size_t j = first; j < last; ++j) {
    const size_t length = static_cast<size_t>(jobs_[j].length);
    const size_t inflated =
        jobs_[j].predictor == 0 ? length : std::min(length * 16, limits::kMaxObjectStreamBytes);
    // Each object takes at least a few bytes of the stream's first part.
    const size_t objects = std::min<size_t>(static_cast<size_t>(jobs_[j].count), inflated / 4 + 1);
    guess += inflated + objects * 35;
    if (guess > limits::kMaxInflatedTotal) return limits::kMaxInflatedTotal;
  }
  return guess;
}

// Runs of streams of about equal compressed size, a few per worker so that a
// slow core holds up little (one run in all for a small file, or as many as
// the options force). Each run writes into a region of the room sized by its
// guess.
void Conversion::PlanRuns() {
  const size_t streams = std::max<size_t>(jobs_.size(), 1);
  workers_ = std::min(WorkersFor(compressed_bytes_, 32 << 10), streams);
  size_t run_count = workers_ == 1 ? 1 : std::min(streams, workers_ * 4);
  if (options_.runs > 0) {
    run_count = std::min(options_.runs, streams);
    workers_ = std::max(workers_, std::min<size_t>(run_count, 4));
  }
  runs_.assign(run_count, DecodeRun{});
  size_t j = 0, done = 0;
  for (size_t w = 0; w < run_count; ++w) {
    DecodeRun& run = runs_[w];
    run.first = j;
    const size_t share = compressed_bytes_ / run_count * (w + 1);
    // At least one stream per run while there are streams left.
    while (j < jobs_.size() && (w + 1 == run_count || done < share || j == run.first)) {
      done += static_cast<size_t>(jobs_[j].length);
      ++j;
    }
    run.last = j;
    run.region_size =
        std::min(GuessFor(run.first, run.last), limits::kMaxInflatedTotal / run_count);
  }
}

int Conversion::MakeRoom(size_t objects_bytes) {
  // The line end before the objects, the objects, and the table with its
  // trailer.
  const size_t needed = 1 + objects_bytes + TableBytes();
  if (static_cast<int64_t>(image_.size() + needed) > limits::kMaxOutputBytes)
    return kErrConvertedTooLarge;
  roomy_.reset();
  if (image_.mapped()) {
    if (FileService* service = CurrentFileService()) {
      roomy_ = service->MapWithRoom(*image_.mapping, needed);
      if (roomy_ != nullptr &&
          (roomy_->file_size() != image_.size() || roomy_->room_size() < needed)) {
        roomy_.reset();
      }
    }
  }
  if (roomy_ != nullptr) {
    room_ = roomy_->room();
  } else if (image_.mapped()) {
    copy_.Clear();
    copy_.Reserve(image_.size() + needed);
    copy_.Append(image_.begin(), image_.end());
    room_ = copy_.data() + copy_.size();
  } else {
    // The streams' data moves with the bytes.
    const char* was = image_.bytes.data();
    image_.bytes.Reserve(image_.bytes.size() + needed);
    for (StreamJob& job : jobs_) job.data = image_.bytes.data() + (job.data - was);
    room_ = image_.bytes.data() + image_.bytes.size();
  }
  *room_ = '\n';
  return 0;
}

// Decodes the runs side by side. A run that needed more than its guess makes
// every run write again into exact regions; the regions are then closed up.
int Conversion::DecodeObjectStreams() {
  PlanRuns();
  for (int attempt = 0;; ++attempt) {
    size_t at = 1;
    for (DecodeRun& run : runs_) {
      run.region_at = at;
      at += run.region_size;
    }
    if (int rc = MakeRoom(at - 1); rc != 0) return rc;
    decoded_total_ = 0;
    ParallelFor(runs_.size(), workers_, [&](size_t w) {
      Buffer scratch;
      runs_[w].rc = WriteRun(runs_[w], room_ + runs_[w].region_at, scratch);
    });
    bool fits = true;
    for (DecodeRun& run : runs_) {
      if (run.rc != 0) return run.rc;
      if (run.bytes > run.region_size) fits = false;
      run.region_size = run.bytes;
    }
    if (fits) break;
    if (attempt == 1) return kErrObjStmDecode;
  }
  CloseUp();
  return 0;
}

// Moves each run's objects next to the previous run's, and their offsets
// with them.
void Conversion::CloseUp() {
  objects_bytes_ = 0;
  for (const DecodeRun& run : runs_) {
    const size_t to = 1 + objects_bytes_;
    if (to != run.region_at && run.bytes > 0) {
      std::memmove(room_ + to, room_ + run.region_at, run.bytes);
      const int64_t shift = static_cast<int64_t>(to) - static_cast<int64_t>(run.region_at);
      for (size_t k = run.first; k < run.last; ++k) {
        const StreamJob& job = jobs_[k];
        for (size_t i = 0; i < job.pairs.size(); ++i) {
          XrefRecord* found = st_.Find(job.pairs[i].first);
          if (found == nullptr) continue;
          XrefRecord& rec = *found;
          if (rec.written && rec.field2 == job.number && rec.field3 == static_cast<int64_t>(i))
            rec.new_offset += shift;
        }
      }
    }
    objects_bytes_ += run.bytes;
  }
  for (const StreamJob& job : jobs_) {
    // The object stream stays in the bytes but leaves the table.
    st_.Find(job.number)->field2 = 0;
  }
  jobs_.clear();
}

std::pair<int64_t, int64_t> Conversion::LineOf(const XrefRecord& rec) {
  // In use: the old offset, or the new one of an expanded object. Free
  // entries and numbers without an object get 0, which no lookup accepts.
  int64_t offset = 0, generation = 0;
  if (rec.type == 1 && !rec.mark && rec.field2 > 0) {
    offset = rec.field2;
    generation = rec.field3;
  } else if (rec.type == 2 && rec.written) {
    offset = rec.new_offset;
  } else if (rec.type == 0 || rec.type == kUnset) {
    generation = rec.field3;
  }
  return {offset, std::min(generation, limits::kMaxGeneration)};
}

int Conversion::WriteTable() {
  const std::vector<XrefRecord>& records = st_.records;
  const int64_t lines = TableLines();
  char* const start = room_;
  char* out = room_ + 1 + objects_bytes_;
  auto put = [&](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  auto put_int = [&](int64_t v) { out = std::to_chars(out, out + 24, v).ptr; };
  const int64_t xref_offset = static_cast<int64_t>(image_.size()) + (out - start);
  out = PutXrefHeader(out, lines);
  const XrefRecord unset{0, 0, 0, kUnset};
  for (int64_t n = 1; n < lines; ++n) {
    const XrefRecord& rec =
        static_cast<size_t>(n) < records.size() ? records[static_cast<size_t>(n)] : unset;
    const auto [offset, generation] = LineOf(rec);
    if (!PutXrefLine(out, offset, generation, 'n')) return kErrConvertedTableLine;
    out += kXrefLineBytes;
  }
  int64_t size = lines;
  for (const auto& [n, rec] : st_.far) {
    const auto [offset, generation] = LineOf(rec);
    if (offset == 0) continue;
    put_int(n);
    put(" 1\n");
    if (!PutXrefLine(out, offset, generation, 'n')) return kErrConvertedTableLine;
    out += kXrefLineBytes;
    size = n + 1;
  }
  put("trailer\n<<\n/Size ");
  put_int(size);
  put("\n/Root ");
  put_int(st_.root_number);
  put(" ");
  put_int(st_.root_generation);
  put(" R\n>>\nstartxref\n");
  put_int(xref_offset);
  put("\n%%EOF\n");
  written_ = static_cast<size_t>(out - start);
  return 0;
}

void Conversion::Install() {
  if (roomy_ != nullptr) {
    roomy_->UseRoom(written_);
    image_.mapping = std::move(roomy_);
  } else if (image_.mapped()) {
    copy_.Resize(copy_.size() + written_);
    image_.bytes = std::move(copy_);
    image_.mapping.reset();
  } else {
    image_.bytes.Resize(image_.bytes.size() + written_);
  }
  if (st_.info_known) {
    trailer_.info_number = st_.info_number;
    trailer_.info_generation = st_.info_generation;
  }
  if (options_.decrypting != nullptr) {
    std::vector<bool>& plain = options_.decrypting->plain_objects;
    plain.assign(st_.far.empty() ? st_.records.size() : st_.far.rbegin()->first + 1, false);
    st_.ForEach([&](int64_t n, const XrefRecord& rec) {
      if (rec.type == 2 && rec.written) plain[static_cast<size_t>(n)] = true;
    });
    // It pointed into the old image.
    trailer_.encrypt_key = nullptr;
  }
}

}  // namespace

int ConvertXrefStreams(DocumentImage& image, TrailerInfo& trailer, const ConvertOptions& options) {
  Conversion conversion(image, trailer, options);
  return conversion.Run();
}

}  // namespace tavrix
