#include "pdfread/convert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "pdfread/inflate.h"
#include "base/limits.h"
#include "base/parallel.h"
#include "pdfread/xref_lines.h"

namespace tavrix {
namespace {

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
  // /Size far beyond the rows costs nothing.
  std::vector<XrefRecord> records;
  int64_t rows_seen = 0;

  bool usable() const { return size > 0; }
  // The record of `n`, or null outside 0 .. size + 1. Numbers far beyond
  // the rows read so far (a handful of rows spread over millions of
  // numbers) are not given room either.
  XrefRecord* Record(int64_t n) {
    ++rows_seen;
    if (n < 0 || n > size + 1 || n > 65536 + 16 * rows_seen) return nullptr;
    if (static_cast<size_t>(n) >= records.size()) {
      size_t from = records.size();
      records.resize(static_cast<size_t>(n) + 1);
      for (size_t i = from; i < records.size(); ++i) {
        records[i].type = static_cast<int64_t>(i) <= size ? 255 : 0;
      }
    }
    return &records[static_cast<size_t>(n)];
  }
};

int Fail(int code) {
  ReaderError() = code;
  return code;
}

// Reads "N G" after `p`.
bool ReadTwo(Cur p, Cur end, int64_t& a, int64_t& b) {
  a = ReadUnsignedInteger(p, end);
  if (a < 0) return false;
  b = ReadUnsignedInteger(p, end);
  return b >= 0;
}

// Returns 0, kErrEncryptedXrefStream (only when `refuse_encrypt`), or
// another negative code.
int ReadXrefStreamDictionary(Cur& p, Cur& dict_end, Cur end, TrailerInfo& trailer,
                             StreamTrailer& st, bool refuse_encrypt) {
  if (!SkipSpace(p, end) || end - p < 4 || !StartsWith(p, end, "<<")) return Fail(-70);
  Cur dict = p + 2;
  dict_end = FindDictionaryEnd(dict, end);
  if (dict_end == nullptr) return Fail(-71);
  if (trailer.encrypt_key == nullptr) {
    if (Cur k = FindKey("/Encrypt", dict, dict_end)) {
      trailer.encrypt_key = k;
      if (refuse_encrypt) return Fail(kErrEncryptedXrefStream);
    }
  }
  if (!st.size_known) {
    if (Cur k = FindKey("/Size", dict, dict_end)) {
      Cur q = k + 5;
      int64_t size = ReadUnsignedInteger(q, end);
      if (size < 1) size = 0;
      // Numbers above the cap are never stored, so neither is room for them.
      size = std::min(size, limits::kMaxObjectNumber + 1);
      st.size_known = true;
      st.size = size;
    }
  }
  if (!st.root_known) {
    if (Cur k = FindKey("/Root", dict, dict_end)) {
      st.root_known = ReadTwo(k + 5, end, st.root_number, st.root_generation);
    }
  }
  if (!st.info_known) {
    if (Cur k = FindKey("/Info", dict, dict_end)) {
      st.info_known = ReadTwo(k + 5, end, st.info_number, st.info_generation);
    }
  }
  if (!st.id_known) {
    if (Cur k = FindKey("/ID", dict, dict_end)) {
      Cur q = k + 3;
      st.id_known = SkipSpace(q, end) && *q == '[';
      if (st.id_known) {
        ++q;
        if (SkipSpace(q, end) && (*q == '(' || *q == '<')) {
          Cur s = q + 1;
          int64_t n = *q == '(' ? ReadLiteralString(s, end, st.id.data(), st.id.size())
                                : ReadHexString(s, end, st.id.data(), st.id.size());
          st.id_length = n > 0 ? static_cast<size_t>(n) : 0;
        }
      }
    }
  }
  ReaderError() = 0;
  return 0;
}

// Reads a direct integer after `key` inside [dict, dict_end); -1 when absent
// or not a plain integer.
int64_t DirectInteger(std::string_view key, Cur dict, Cur dict_end, Cur end, bool* present) {
  Cur k = FindKey(key, dict, dict_end);
  ReaderError() = 0;
  if (present) *present = k != nullptr;
  if (k == nullptr) return -1;
  Cur q = k + key.size();
  int64_t value = ReadUnsignedInteger(q, end);
  if (value < 0) return -1;
  Cur r = q;
  if (ReadUnsignedInteger(r, end) >= 0) {
    // "N G R": an indirect value.
    Cur s = r;
    if (SkipSpace(s, end) && *s == 'R') return -1;
  }
  ReaderError() = 0;
  return value;
}

// The predictor of a stream: -1 unsupported filter, 0 none, 1 Flate, else the
// /Predictor of its /DecodeParms.
int64_t StreamPredictor(Cur dict, Cur dict_end, Cur end) {
  Cur filter = FindKey("/Filter", dict, dict_end);
  ReaderError() = 0;
  if (filter == nullptr) return 0;
  Cur q = filter + 7;
  if (!SkipSpace(q, end)) return -1;
  if (*q == '[') {
    ++q;
    if (!SkipSpace(q, end)) return -1;
  }
  if (!NameSpells(q, end, "/FlateDecode")) return -1;
  Cur parms = FindKey("/DecodeParms", dict, dict_end);
  ReaderError() = 0;
  if (parms == nullptr) return 1;
  Cur pq = parms + 12;
  if (!SkipSpace(pq, end)) return -1;
  if (*pq == '[') {
    ++pq;
    if (!SkipSpace(pq, end)) return -1;
  }
  if (end - pq < 4 || !StartsWith(pq, end, "<<")) return -1;
  Cur pd = pq + 2;
  Cur pd_end = FindDictionaryEnd(pd, end);
  if (pd_end == nullptr) return -1;
  if (FindKey("/Columns", pd, pd_end) == nullptr) {
    ReaderError() = 0;
    return 1;
  }
  Cur pred = FindKey("/Predictor", pd, pd_end);
  ReaderError() = 0;
  if (pred == nullptr) return 1;
  Cur r = pred + 10;
  int64_t value = ReadUnsignedInteger(r, end);
  ReaderError() = 0;
  return value < 0 ? 1 : value;
}

// Finds the stream data after a dictionary: "stream", one CR and/or one LF,
// /Length bytes, line ends and "endstream". Returns the data start, or
// nullptr; `after` is set past "endstream".
Cur StreamData(Cur dict_end, Cur end, int64_t length, Cur& after) {
  Cur p = dict_end + 2;
  if (!SkipSpace(p, end) || !StartsWith(p, end, "stream")) return nullptr;
  p += 6;
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  Cur data = p;
  if (length < 0 || length > end - data) return nullptr;
  Cur q = data + length;
  while (q < end && IsWhite(*q)) ++q;
  if (!StartsWith(q, end, "endstream")) return nullptr;
  after = q + 9;
  return data;
}

// Undoes PNG row filters in place (one byte per pixel); rows of `width`
// bytes each begin with their filter type.
void UndoPngRows(Buffer& data, size_t width) {
  size_t rows = data.size() / (width + 1);
  std::vector<unsigned char> prior(width, 0), row(width);
  unsigned char* out = reinterpret_cast<unsigned char*>(data.data());
  size_t write = 0;
  for (size_t r = 0; r < rows; ++r) {
    const unsigned char* in = reinterpret_cast<unsigned char*>(data.data()) + r * (width + 1);
    unsigned char filter = in[0];
    for (size_t i = 0; i < width; ++i) {
      unsigned a = i > 0 ? row[i - 1] : 0;
      unsigned b = prior[i];
      unsigned c = i > 0 ? prior[i - 1] : 0;
      unsigned x = in[1 + i];
      switch (filter) {
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: {
          int pa = std::abs(static_cast<int>(b) - static_cast<int>(c));
          int pb = std::abs(static_cast<int>(a) - static_cast<int>(c));
          int pc = std::abs(static_cast<int>(a) + static_cast<int>(b) - 2 * static_cast<int>(c));
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      row[i] = static_cast<unsigned char>(x);
    }
    std::memcpy(out + write, row.data(), width);
    write += width;
    prior.swap(row);
  }
  data.Resize(write);
}

uint64_t BigEndian(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

int64_t Clamp63(uint64_t v) { return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v); }

// Reads the cross-reference stream at `offset` and fills unset records.
// Returns 0 or a negative code; `prev` receives the /Prev offset or -1.
int ReadOneXrefStream(Cur begin, Cur end, int64_t offset, TrailerInfo& trailer, StreamTrailer& st,
                      size_t& inflated_total, int64_t& prev, bool refuse_encrypt) {
  prev = -1;
  if (offset < 0 || offset >= end - begin) return Fail(-72);
  Cur p = begin + offset;
  if (!SkipSpace(p, end)) return Fail(-72);
  ReaderError() = 0;
  int64_t number = ReadUnsignedInteger(p, end);
  if (number < 1) return Fail(-73);
  if (ReadUnsignedInteger(p, end) < 0) return Fail(-74);
  if (!SkipSpace(p, end) || end - p < 15 || !StartsWith(p, end, "obj")) return Fail(-75);
  p += 3;
  Cur dict_end = nullptr;
  int rc = ReadXrefStreamDictionary(p, dict_end, end, trailer, st, refuse_encrypt);
  if (rc != 0) return rc;
  Cur dict = p + 2;

  if (Cur type = FindKey("/Type", dict, dict_end)) {
    Cur q = type + 5;
    if (!SkipSpace(q, end) || !NameSpells(q, end, "/XRef")) return Fail(-76);
  }
  Cur w = FindKey("/W", dict, dict_end);
  if (w == nullptr) return Fail(-77);
  Cur q = w + 2;
  if (!SkipSpace(q, end) || *q != '[') return Fail(-78);
  ++q;
  int widths[3];
  for (int& width : widths) {
    int64_t v = ReadUnsignedInteger(q, end);
    if (v < 0 || v > limits::kMaxXrefFieldWidth) return Fail(-79);
    width = static_cast<int>(v);
  }
  int row_width = widths[0] + widths[1] + widths[2];
  if (row_width == 0) return Fail(-79);

  // /Index pairs; absent means one run 0 .. /Size.
  std::vector<std::pair<int64_t, int64_t>> runs;
  if (Cur index = FindKey("/Index", dict, dict_end)) {
    Cur r = index + 6;
    if (!SkipSpace(r, end) || *r != '[') return Fail(-80);
    ++r;
    for (;;) {
      Cur save = r;
      int64_t first = ReadUnsignedInteger(r, end);
      if (first < 0) {
        r = save;
        break;
      }
      int64_t count = ReadUnsignedInteger(r, end);
      if (count < 0) return Fail(-80);
      runs.emplace_back(first, count);
    }
    ReaderError() = 0;
    if (runs.empty() || runs.front().second < 1) return Fail(-80);
  } else {
    ReaderError() = 0;
    runs.emplace_back(0, st.size);
  }

  bool has_prev = false;
  int64_t prev_value = DirectInteger("/Prev", dict, dict_end, end, &has_prev);
  if (has_prev) {
    if (prev_value < 1) return Fail(-81);
    prev = prev_value;
  }

  int64_t predictor = StreamPredictor(dict, dict_end, end);
  int64_t length = DirectInteger("/Length", dict, dict_end, end, nullptr);
  if (length < 0) return Fail(-82);
  Cur after = nullptr;
  Cur data = StreamData(dict_end, end, length, after);
  if (data == nullptr) return Fail(-83);
  if (predictor != 0 && predictor != 1 && predictor != 12) return Fail(-84);

  Buffer decoded;
  const unsigned char* rows_begin;
  size_t decoded_size;
  if (predictor == 0) {
    rows_begin = reinterpret_cast<const unsigned char*>(data);
    decoded_size = static_cast<size_t>(length);
  } else {
    size_t room = limits::kMaxInflatedTotal - inflated_total;
    int irc = InflateBlock(data, static_cast<size_t>(length), decoded,
                           std::min(room, limits::kMaxInflatedBytes));
    if (irc != 0) return Fail(-85);
    inflated_total += decoded.size();
    if (predictor == 12) UndoPngRows(decoded, static_cast<size_t>(row_width));
    rows_begin = reinterpret_cast<const unsigned char*>(decoded.data());
    decoded_size = decoded.size();
  }

  if (!st.usable()) return Fail(-86);  // no usable /Size
  size_t rows = decoded_size / static_cast<size_t>(row_width);
  // The records grow to the highest row once, not a doubling at a time.
  st.records.reserve(static_cast<size_t>(
      std::min<int64_t>(st.size + 2, 65536 + 16 * (st.rows_seen + static_cast<int64_t>(rows)))));
  size_t row = 0;
  for (const auto& [first, count] : runs) {
    for (int64_t i = 0; i < count && row < rows; ++i, ++row) {
      // Rows of numbers beyond the cap are passed over; the test comes
      // before the addition, which a first number near 2^63 would overflow.
      if (first > limits::kMaxObjectNumber - i) continue;
      const int64_t object = first + i;
      const unsigned char* r = rows_begin + row * static_cast<size_t>(row_width);
      XrefRecord* slot = st.Record(object);
      if (slot == nullptr) continue;
      XrefRecord& rec = *slot;
      if (rec.type != kUnset) continue;
      // A zero-width field takes the standard's default.
      uint64_t type = widths[0] ? BigEndian(r, widths[0]) : 1;
      rec.type = static_cast<uint8_t>(type & 0xFF);
      rec.field2 = Clamp63(BigEndian(r + widths[0], widths[1]));
      rec.field3 = Clamp63(BigEndian(r + widths[0] + widths[1], widths[2]));
    }
  }
  return 0;
}

// Reads the whole chain from the last startxref into `st`. Returns 0 or the
// negative code of the failing step.
int ReadXrefChain(Cur begin, Cur end, TrailerInfo& trailer, StreamTrailer& st,
                  size_t& inflated_total, bool refuse_encrypt) {
  const int64_t size_of_image = end - begin;
  if (size_of_image < 20) return Fail(-90);

  // The end marker may stand at the very end of the file.
  bool eof = false;
  for (Cur c = end - 5; c >= begin; --c) {
    if (std::memcmp(c, "%%EOF", 5) == 0) {
      eof = true;
      break;
    }
    if (c == begin) break;
  }
  if (!eof) return Fail(-91);
  Cur sx = nullptr;
  for (Cur c = end - 11; c >= begin; --c) {
    if (std::memcmp(c, "startxref", 9) == 0) {
      sx = c;
      break;
    }
    if (c == begin) break;
  }
  if (sx == nullptr) return Fail(-92);
  Cur q = sx + 9;
  int64_t start_offset = ReadUnsignedInteger(q, end);
  if (start_offset < 0 || start_offset >= size_of_image) return Fail(-93);
  Cur p = begin + start_offset;
  if (!SkipSpace(p, end)) return Fail(-93);

  int64_t offset = start_offset;
  // The chain from the newest section: cross-reference streams, and classic
  // sections (with or without an /XRefStm stream of their own), in any mix.
  // The newest section that lists an object wins; within a hybrid section
  // the stream's rows win over the classic lines.
  std::unordered_set<int64_t> visited;
  std::vector<XrefLine> lines;
  for (;;) {
    if (!visited.insert(offset).second) return Fail(-96);
    if (offset < 0 || offset >= size_of_image) return Fail(-72);
    Cur at = begin + offset;
    if (!SkipSpace(at, end)) return Fail(-72);
    int64_t prev = -1;
    if (StartsWith(at, end, "xref")) {
      lines.clear();
      Cur dict = nullptr, dict_end = nullptr;
      if (!ReadXrefSection(at, end, lines, dict, dict_end, nullptr)) return Fail(-94);
      Cur t = dict - 2;
      Cur t_end = nullptr;
      int rc = ReadXrefStreamDictionary(t, t_end, end, trailer, st, refuse_encrypt);
      if (rc != 0) return rc;
      if (!st.usable()) return Fail(-95);
      bool has_stm = false;
      int64_t stm = DirectInteger("/XRefStm", dict, dict_end, end, &has_stm);
      if (has_stm) {
        int64_t ignored_prev;
        rc = ReadOneXrefStream(begin, end, stm, trailer, st, inflated_total, ignored_prev,
                               refuse_encrypt);
        if (rc != 0) return rc;
      }
      for (const XrefLine& line : lines) {
        XrefRecord* slot = st.Record(line.number);
        if (slot == nullptr) continue;
        XrefRecord& rec = *slot;
        if (rec.type != kUnset) continue;
        rec.type = line.type == 'n' ? 1 : 0;
        rec.field2 = line.offset;
        rec.field3 = line.generation;
      }
      bool has_prev = false;
      int64_t prev_value = DirectInteger("/Prev", dict, dict_end, end, &has_prev);
      if (has_prev) {
        if (prev_value < 0) return Fail(-81);
        prev = prev_value;
      }
    } else {
      int rc = ReadOneXrefStream(begin, end, offset, trailer, st, inflated_total, prev,
                                 refuse_encrypt);
      if (rc != 0) return rc;
    }
    if (prev < 0) break;
    offset = prev;
  }
  if (!st.usable()) return Fail(-86);
  return 0;
}

}  // namespace

bool ReadXrefStreamTable(Cur begin, Cur end, XrefResult& out, TrailerInfo& trailer) {
  ReaderError() = 0;
  out = XrefResult{};
  StreamTrailer st;
  size_t inflated_total = 0;
  if (ReadXrefChain(begin, end, trailer, st, inflated_total, /*refuse_encrypt=*/false) != 0) {
    return false;
  }
  std::vector<XrefLine> lines;
  const int64_t size_of_image = end - begin;
  for (size_t n = 0; n < st.records.size(); ++n) {
    const XrefRecord& rec = st.records[n];
    if (rec.type != 1 || rec.field2 <= 0 || rec.field2 >= size_of_image) continue;
    XrefLine line;
    line.number = static_cast<uint32_t>(n);
    line.offset = rec.field2;
    line.generation = static_cast<uint16_t>(std::min(rec.field3, limits::kMaxGeneration));
    line.type = 'n';
    lines.push_back(line);
  }
  out.table = ObjectTable(std::move(lines));
  if (st.root_known) {
    out.root_number = st.root_number;
    out.root_generation = st.root_generation;
  }
  if (st.info_known) {
    trailer.info_number = st.info_number;
    trailer.info_generation = st.info_generation;
  }
  if (st.id_known) {
    trailer.id = st.id;
    trailer.id_length = st.id_length;
  }
  ReaderError() = 0;
  return true;
}

namespace {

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
  size_t first = 0, last = 0;  // jobs [first, last)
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
  // millions of empty lines: the table ends a good way past the last row.
  int64_t TableLines() const {
    return std::min<int64_t>(st_.size, static_cast<int64_t>(st_.records.size()) + 65536);
  }
  size_t TableBytes() const {
    return static_cast<size_t>(TableLines()) * kXrefLineBytes + kMaxXrefHeaderBytes + 256;
  }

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
  std::vector<XrefRecord>& records = st_.records;
  const int64_t table_size = static_cast<int64_t>(records.size());
  for (XrefRecord& rec : records) rec.mark = false;
  for (const XrefRecord& rec : records) {
    if (rec.type == 2 && rec.field2 >= 0 && rec.field2 < table_size) {
      records[static_cast<size_t>(rec.field2)].mark = true;
    }
  }
  for (int64_t n = 0; n < table_size; ++n) {
    if (!records[static_cast<size_t>(n)].mark) continue;
    StreamJob job;
    job.number = n;
    job.old_offset = records[static_cast<size_t>(n)].field2;
    jobs_.push_back(std::move(job));
  }
  // In file order.
  std::stable_sort(jobs_.begin(), jobs_.end(), [](const StreamJob& a, const StreamJob& b) {
    return a.old_offset < b.old_offset;
  });
  for (StreamJob& job : jobs_) {
    if (job.old_offset < 0 || job.old_offset >= end - begin) return -97;
    Cur h = begin + job.old_offset;
    ReaderError() = 0;
    // The object there must be the one the table names: two entries that
    // point at the same bytes would have two workers claim the same objects.
    if (ReadUnsignedInteger(h, end) != job.number) return -98;
    job.generation = ReadUnsignedInteger(h, end);
    if (job.generation < 0) return -98;
    if (!SkipSpace(h, end) || !StartsWith(h, end, "obj")) return -98;
    h += 3;
    if (!SkipSpace(h, end) || end - h < 4 || !StartsWith(h, end, "<<")) return -99;
    Cur dict = h + 2;
    Cur dict_end = FindDictionaryEnd(dict, end);
    if (dict_end == nullptr) return -100;
    if (Cur type = FindKey("/Type", dict, dict_end)) {
      Cur tq = type + 5;
      if (!SkipSpace(tq, end) || !NameSpells(tq, end, "/ObjStm")) return -101;
    }
    ReaderError() = 0;
    job.predictor = StreamPredictor(dict, dict_end, end);
    if (job.predictor != 0 && job.predictor != 1) return -102;
    job.length = DirectInteger("/Length", dict, dict_end, end, nullptr);
    job.first = DirectInteger("/First", dict, dict_end, end, nullptr);
    job.count = DirectInteger("/N", dict, dict_end, end, nullptr);
    if (job.length < 0 || job.first < 0 || job.count < 0) return -103;
    Cur after = nullptr;
    job.data = StreamData(dict_end, end, job.length, after);
    if (job.data == nullptr) return -104;
    Cur e = after;
    if (!SkipSpace(e, end) || !StartsWith(e, end, "endobj")) return -105;
    compressed_bytes_ += static_cast<size_t>(job.length);
  }
  return 0;
}

bool Conversion::Decode(StreamJob& job, Buffer& out) const {
  const char* raw = job.data;
  Buffer plain;
  if (decryptor_ != nullptr) {
    // The object stream's data is encrypted as one stream; the objects
    // inside it carry no encryption of their own.
    plain.Resize(static_cast<size_t>(job.length));
    if (job.length > 0) std::memcpy(plain.data(), job.data, static_cast<size_t>(job.length));
    decryptor_->Decrypt(job.number, job.generation, std::span<char>(plain.data(), plain.size()));
    raw = plain.data();
  }
  out.Clear();
  if (job.predictor == 0) {
    out.Append(raw, static_cast<size_t>(job.length));
  } else if (InflateAppend(raw, static_cast<size_t>(job.length), out,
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
  std::vector<XrefRecord>& records = st_.records;
  const int64_t table_size = static_cast<int64_t>(records.size());
  const int64_t at_base = static_cast<int64_t>(image_.size() + run.region_at);
  size_t at = 0;
  auto put = [&](const char* bytes, size_t n) {
    if (n <= run.region_size && at <= run.region_size - n) std::memcpy(region + at, bytes, n);
    at += n;
  };
  for (size_t j = run.first; j < run.last; ++j) {
    StreamJob& job = jobs_[j];
    if (!Decode(job, scratch)) return -106;
    if (decoded_total_.fetch_add(job.content_size) + job.content_size > limits::kMaxInflatedTotal)
      return -106;
    const char* content = scratch.data();
    const int64_t content_size = static_cast<int64_t>(job.content_size);
    const int64_t body_base = std::min<int64_t>(job.first, content_size);
    for (size_t k = 0; k < job.pairs.size(); ++k) {
      // Only objects the newest table places here: one redefined later
      // stays out.
      const int64_t obj = job.pairs[k].first;
      if (obj < 0 || obj >= table_size) continue;
      XrefRecord& rec = records[static_cast<size_t>(obj)];
      if (rec.type != 2 || rec.field2 != job.number || rec.field3 != static_cast<int64_t>(k)) {
        continue;
      }
      const int64_t from = std::min<int64_t>(body_base + job.pairs[k].second, content_size);
      int64_t to = k + 1 < job.pairs.size()
                       ? std::min<int64_t>(body_base + job.pairs[k + 1].second, content_size)
                       : content_size;
      if (to < from) to = from;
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
  if (static_cast<int64_t>(image_.size() + needed) > limits::kMaxOutputBytes) return -107;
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
    if (attempt == 1) return -106;
  }
  CloseUp();
  return 0;
}

// Moves each run's objects next to the previous run's, and their offsets
// with them.
void Conversion::CloseUp() {
  std::vector<XrefRecord>& records = st_.records;
  const int64_t table_size = static_cast<int64_t>(records.size());
  objects_bytes_ = 0;
  for (const DecodeRun& run : runs_) {
    const size_t to = 1 + objects_bytes_;
    if (to != run.region_at && run.bytes > 0) {
      std::memmove(room_ + to, room_ + run.region_at, run.bytes);
      const int64_t shift = static_cast<int64_t>(to) - static_cast<int64_t>(run.region_at);
      for (size_t k = run.first; k < run.last; ++k) {
        const StreamJob& job = jobs_[k];
        for (size_t i = 0; i < job.pairs.size(); ++i) {
          const int64_t obj = job.pairs[i].first;
          if (obj < 0 || obj >= table_size) continue;
          XrefRecord& rec = records[static_cast<size_t>(obj)];
          if (rec.written && rec.field2 == job.number && rec.field3 == static_cast<int64_t>(i))
            rec.new_offset += shift;
        }
      }
    }
    objects_bytes_ += run.bytes;
  }
  for (const StreamJob& job : jobs_) {
    // The object stream stays in the bytes but leaves the table.
    records[static_cast<size_t>(job.number)].field2 = 0;
  }
  jobs_.clear();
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
    if (!PutXrefLine(out, offset, std::min(generation, limits::kMaxGeneration), 'n')) return -108;
    out += kXrefLineBytes;
  }
  put("trailer\n<<\n/Size ");
  put_int(lines);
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
    const std::vector<XrefRecord>& records = st_.records;
    options_.decrypting->plain_objects.assign(records.size(), false);
    for (size_t n = 0; n < records.size(); ++n) {
      if (records[n].type == 2 && records[n].written) options_.decrypting->plain_objects[n] = true;
    }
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
