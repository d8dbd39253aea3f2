/*
 * Follows a PDF's cross-reference chain from the last startxref back through its /Prev links and
 * gathers one record per object number. Each section's dictionary is read first, because the /Size
 * it may supply bounds the records its rows can reach. Sections are visited newest first and a
 * filled record is not overwritten, so the order of the visits decides which entry wins. The chain
 * is read once with offsets as written and, if that fails, once more with offsets moved by the
 * length of what precedes the header. The table entry point then keeps only the records that name
 * a position inside the file.
 */
#include "pdfread/xref_stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/limits.h"
#include "pdfread/convert.h"
#include "pdfread/inflate.h"
#include "pdfread/png_predictor.h"
#include "pdfread/stream_dict.h"
#include "pdfread/xref_lines.h"

namespace tavrix {
namespace xref_stream {

int Fail(int code) {
  ReaderError() = code;
  return code;
}

namespace {

// Reads "N G" after `p`.
bool ReadTwo(Cur p, Cur end, int64_t& a, int64_t& b) {
  // `p` is a copy, so the caller's cursor stays where it was. `a` may already hold a new value
  // when the second number fails, so the two outputs count only when the result is true.
  a = ReadUnsignedInteger(p, end);
  if (a < 0) return false;
  b = ReadUnsignedInteger(p, end);
  return b >= 0;
}

// Returns 0, kErrEncryptedXrefStream (only when `refuse_encrypt`), or
// another negative code.
int ReadXrefStreamDictionary(Cur& p, Cur& dict_end, Cur end, TrailerInfo& trailer,
                             StreamTrailer& st, bool refuse_encrypt) {
  // SkipSpace moves the caller's `p` onto the "<<", and nothing below moves it again.
  // ReadOneXrefStream relies on that when it takes p + 2 as the start of the dictionary.
  if (!SkipSpace(p, end) || end - p < 4 || !StartsWith(p, end, "<<"))
    return Fail(kErrXrefStreamNotDictionary);
  Cur dict = p + 2;
  dict_end = FindDictionaryEnd(dict, end);
  if (dict_end == nullptr) return Fail(kErrXrefStreamDictionaryOpen);
  // Only the first /Encrypt met is kept. The key is stored before the refusal, so a caller that
  // gets kErrEncryptedXrefStream still finds it in the trailer.
  if (trailer.encrypt_key == nullptr) {
    if (Cur k = FindKey(kEncryptKey, dict, dict_end)) {
      trailer.encrypt_key = k;
      if (refuse_encrypt) return Fail(kErrEncryptedXrefStream);
    }
  }
  if (!st.size_known) {
    if (Cur q = FindValue("/Size", dict, dict_end)) {
      int64_t size = ReadUnsignedInteger(q, end);
      // A /Size that is zero or unreadable is still recorded as known, with value 0. An older
      // dictionary then cannot replace it, and the usable() checks end the read.
      if (size < 1) size = 0;
      // Numbers above the cap are never stored, so neither is room for them.
      size = std::min(size, limits::kMaxObjectNumber + 1);
      st.size_known = true;
      st.size = size;
    }
  }
  if (!st.root_known) {
    if (Cur v = FindValue("/Root", dict, dict_end)) {
      // Known only when both numbers were read; otherwise an older section may still supply the
      // reference. /Info below works the same way.
      st.root_known = ReadTwo(v, end, st.root_number, st.root_generation);
    }
  }
  if (!st.info_known) {
    if (Cur v = FindValue("/Info", dict, dict_end)) {
      st.info_known = ReadTwo(v, end, st.info_number, st.info_generation);
    }
  }
  if (!st.id_known) {
    if (Cur q = FindValue("/ID", dict, dict_end)) {
      // The opening bracket alone settles /ID. An array whose first element is not a readable
      // string leaves the length 0, and older sections are not asked.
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
  // The entries above are optional, so an error left by a failed attempt to read one must not pass
  // for a failure of the dictionary.
  ReaderError() = 0;
  return 0;
}

// The bytes 01 2C with width 2 give 1 * 256 + 44 = 300. Width 0 gives 0, which is what an absent
// second or third field needs.
uint64_t BigEndian(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Saturates, so that a wide field with its top bit set does not turn into a negative offset.
int64_t Clamp63(uint64_t v) {
  return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// An offset read from the file, counted from the header.
int64_t Shifted(int64_t offset, int64_t shift) {
  // Saturates instead of overflowing; `shift` must not be negative. An offset of 100 with a shift
  // of 20 becomes 120, while one near INT64_MAX stays there and fails the later comparisons with
  // the file size.
  return offset > INT64_MAX - shift ? INT64_MAX : offset + shift;
}

// Reads the cross-reference stream at `offset` and fills unset records.
// Returns 0 or a negative code; `prev` receives the /Prev offset or -1.
// The offsets it reads are moved by `shift`.
int ReadOneXrefStream(Cur begin, Cur end, int64_t offset, TrailerInfo& trailer, StreamTrailer& st,
                      size_t& inflated_total, int64_t& prev, bool refuse_encrypt, int64_t shift) {
  // Set before any return, since -1 is what tells the caller that the chain ends here.
  prev = -1;
  if (offset < 0 || offset >= end - begin) return Fail(kErrXrefStreamOffset);
  Cur p = begin + offset;
  if (!SkipSpace(p, end)) return Fail(kErrXrefStreamOffset);
  ReaderError() = 0;
  int64_t number = ReadUnsignedInteger(p, end);
  if (number < 1) return Fail(kErrXrefStreamNumber);
  if (ReadUnsignedInteger(p, end) < 0) return Fail(kErrXrefStreamGeneration);
  if (!SkipSpace(p, end) || end - p < 15 || !StartsWith(p, end, kObjKeyword))
    return Fail(kErrXrefStreamNoObj);
  p += kObjKeyword.size();
  Cur dict_end = nullptr;
  // Must come before the rows: it may set st.size, which both the default run and st.Record depend
  // on.
  int rc = ReadXrefStreamDictionary(p, dict_end, end, trailer, st, refuse_encrypt);
  if (rc != 0) return rc;
  Cur dict = p + 2;

  // /Type may be absent, but one that is present has to be /XRef.
  if (Cur q = FindValue("/Type", dict, dict_end)) {
    if (!SkipSpace(q, end) || !NameSpells(q, end, "/XRef")) return Fail(kErrXrefStreamType);
  }
  Cur q = FindValue("/W", dict, dict_end);
  if (q == nullptr) return Fail(kErrXrefStreamNoW);
  if (!SkipSpace(q, end) || *q != '[') return Fail(kErrXrefStreamWNotArray);
  ++q;
  int widths[3];
  for (int& width : widths) {
    int64_t v = ReadUnsignedInteger(q, end);
    if (v < 0 || v > limits::kMaxXrefFieldWidth) return Fail(kErrXrefStreamWidths);
    width = static_cast<int>(v);
  }
  int row_width = widths[0] + widths[1] + widths[2];
  // The row width divides the decoded size further down, so three zero widths have to be refused
  // here.
  if (row_width == 0) return Fail(kErrXrefStreamWidths);

  // /Index pairs; absent means one run 0 .. /Size.
  std::vector<std::pair<int64_t, int64_t>> runs;
  if (Cur r = FindValue("/Index", dict, dict_end)) {
    if (!SkipSpace(r, end) || *r != '[') return Fail(kErrXrefStreamIndex);
    ++r;
    // The list ends at the first thing that is not a number, normally the closing bracket. A first
    // number without its count is an error.
    for (;;) {
      Cur save = r;
      int64_t first = ReadUnsignedInteger(r, end);
      if (first < 0) {
        r = save;
        break;
      }
      int64_t count = ReadUnsignedInteger(r, end);
      if (count < 0) return Fail(kErrXrefStreamIndex);
      runs.emplace_back(first, count);
    }
    // The failed read that ended the list is expected, so its error is cleared.
    ReaderError() = 0;
    if (runs.empty() || runs.front().second < 1) return Fail(kErrXrefStreamIndex);
  } else {
    ReaderError() = 0;
    // st.size comes from the newest section that gave one, not necessarily from this dictionary.
    // The row loop also stops when the rows run out, so a size larger than this stream holds does
    // no more than end early.
    runs.emplace_back(0, st.size);
  }

  bool has_prev = false;
  int64_t prev_value = DirectInteger("/Prev", dict, dict_end, end, &has_prev);
  if (has_prev) {
    if (prev_value < 1) return Fail(kErrXrefStreamPrev);
    prev = Shifted(prev_value, shift);
  }

  int64_t predictor = StreamPredictor(dict, dict_end, end);
  int64_t length = DirectInteger("/Length", dict, dict_end, end, nullptr);
  if (length < 0) return Fail(kErrXrefStreamLength);
  Cur after = nullptr;
  Cur data = StreamData(dict_end, end, length, after);
  if (data == nullptr) return Fail(kErrXrefStreamData);
  // Predictor 0 takes the stored bytes as rows, 1 inflates them, and 12 inflates them and then
  // undoes the PNG row filter.
  if (predictor != 0 && predictor != 1 && predictor != 12) return Fail(kErrXrefStreamPredictor);

  Buffer decoded;
  const unsigned char* rows_begin;
  size_t decoded_size;
  if (predictor == 0) {
    rows_begin = reinterpret_cast<const unsigned char*>(data);
    decoded_size = static_cast<size_t>(length);
  } else {
    // The inflation budget is shared by all streams of the chain, and each stream has its own cap
    // as well. inflated_total must not exceed kMaxInflatedTotal on entry, because the subtraction
    // is unsigned.
    size_t room = limits::kMaxInflatedTotal - inflated_total;
    int irc = InflateBlock(data, static_cast<size_t>(length), decoded,
                           std::min(room, limits::kMaxInflatedBytes));
    if (irc != 0) return Fail(kErrXrefStreamInflate);
    inflated_total += decoded.size();
    if (predictor == 12) UndoPngRows(decoded, static_cast<size_t>(row_width));
    rows_begin = reinterpret_cast<const unsigned char*>(decoded.data());
    // Taken after UndoPngRows, so that the count of rows reflects the buffer as that call leaves
    // it.
    decoded_size = decoded.size();
  }

  if (!st.usable()) return Fail(kErrXrefStreamNoSize);  // no usable /Size
  // The division drops an incomplete last row: 10 bytes with a row width of 4 give 2 rows.
  size_t rows = decoded_size / static_cast<size_t>(row_width);
  // The records grow to the highest row once, not a doubling at a time.
  st.records.reserve(static_cast<size_t>(
      std::min<int64_t>(st.size + 2, 65536 + 16 * (st.rows_seen + static_cast<int64_t>(rows)))));
  size_t row = 0;
  // `row` runs on across the runs while `i` restarts. With runs (0, 1) and (5, 2), rows 0, 1 and 2
  // describe objects 0, 5 and 6.
  for (const auto& [first, count] : runs) {
    for (int64_t i = 0; i < count && row < rows; ++i, ++row) {
      // Rows of numbers beyond the cap are passed over; the test comes
      // before the addition, which a first number near 2^63 would overflow.
      if (first > limits::kMaxObjectNumber - i) continue;
      const int64_t object = first + i;
      const unsigned char* r = rows_begin + row * static_cast<size_t>(row_width);
      // The pointer is good only for this turn, as the next Record call may grow the vector and
      // move its records. Null means the number lies outside 0 .. size + 1.
      XrefRecord* slot = st.Record(object);
      if (slot == nullptr) continue;
      XrefRecord& rec = *slot;
      // The first row to reach a number keeps it, which lets newer sections win. Number size + 1
      // starts out as type 0 rather than kUnset, so its row is skipped too.
      if (rec.type != kUnset) continue;
      // A zero-width field takes the standard's default.
      uint64_t type = widths[0] ? BigEndian(r, widths[0]) : 1;
      rec.type = static_cast<uint8_t>(type & 0xFF);
      // With widths 1 2 1, the row 01 01 2C 00 gives type 1, field2 300 and field3 0.
      rec.field2 = Clamp63(BigEndian(r + widths[0], widths[1]));
      // Only type 1 holds a file position here. For type 2 the field is the number of an object
      // stream, which a shift would corrupt.
      if (rec.type == 1) rec.field2 = Shifted(rec.field2, shift);
      rec.field3 = Clamp63(BigEndian(r + widths[0] + widths[1], widths[2]));
    }
  }
  return 0;
}

}  // namespace

namespace {

// The chain with every offset it reads moved by `shift`.
int ReadChainShifted(Cur begin, Cur end, TrailerInfo& trailer, StreamTrailer& st,
                     size_t& inflated_total, bool refuse_encrypt, int64_t shift) {
  const int64_t size_of_image = end - begin;

  // The end marker may stand at the very end of the file.
  bool eof = false;
  // Searches backwards, so the last marker is the one found. The caller has checked for at least
  // 20 bytes, which keeps this start and the one for startxref inside the image.
  for (Cur c = end - 5; c >= begin; --c) {
    if (StartsWith(c, end, kEofMarker)) {
      eof = true;
      break;
    }
    if (c == begin) break;
  }
  if (!eof) return Fail(kErrChainNoEofMarker);
  Cur sx = nullptr;
  for (Cur c = end - 11; c >= begin; --c) {
    if (StartsWith(c, end, kStartxrefKeyword)) {
      sx = c;
      break;
    }
    if (c == begin) break;
  }
  if (sx == nullptr) return Fail(kErrChainNoStartxref);
  Cur q = sx + kStartxrefKeyword.size();
  int64_t start_offset = ReadUnsignedInteger(q, end);
  // A failed read is negative and must stay so: -1 moved by a shift of 20 would become 19 and pass
  // the range check.
  if (start_offset >= 0) start_offset = Shifted(start_offset, shift);
  if (start_offset < 0 || start_offset >= size_of_image) return Fail(kErrChainStartxrefOffset);
  Cur p = begin + start_offset;
  if (!SkipSpace(p, end)) return Fail(kErrChainStartxrefOffset);

  int64_t offset = start_offset;
  // The chain from the newest section: cross-reference streams, and classic
  // sections (with or without an /XRefStm stream of their own), in any mix.
  // The newest section that lists an object wins; within a hybrid section
  // the stream's rows win over the classic lines.
  std::unordered_set<int64_t> visited;
  std::vector<XrefLine> lines;
  for (;;) {
    // A section offset met a second time means the /Prev links form a loop, which would otherwise
    // not end.
    if (!visited.insert(offset).second) return Fail(kErrChainCycle);
    if (offset < 0 || offset >= size_of_image) return Fail(kErrXrefStreamOffset);
    Cur at = begin + offset;
    if (!SkipSpace(at, end)) return Fail(kErrXrefStreamOffset);
    int64_t prev = -1;
    if (StartsWith(at, end, "xref")) {
      lines.clear();
      Cur dict = nullptr, dict_end = nullptr;
      if (!ReadXrefSection(at, end, lines, dict, dict_end, nullptr))
        return Fail(kErrChainClassicSection);
      // ReadXrefSection gives the position after "<<", while the dictionary reader expects to
      // start on it. The trailer dictionary goes through the same code as a stream's, so the
      // newest value wins across both kinds.
      Cur t = dict - 2;
      Cur t_end = nullptr;
      int rc = ReadXrefStreamDictionary(t, t_end, end, trailer, st, refuse_encrypt);
      if (rc != 0) return rc;
      if (!st.usable()) return Fail(kErrChainClassicNoSize);
      bool has_stm = false;
      int64_t stm = DirectInteger("/XRefStm", dict, dict_end, end, &has_stm);
      // Read before the classic lines are stored, so that its rows fill the records first. Its own
      // /Prev is dropped; the chain goes on from the /Prev of the classic section.
      if (has_stm) {
        int64_t ignored_prev;
        rc = ReadOneXrefStream(begin, end, Shifted(stm, shift), trailer, st, inflated_total,
                               ignored_prev, refuse_encrypt, shift);
        if (rc != 0) return rc;
      }
      for (const XrefLine& line : lines) {
        XrefRecord* slot = st.Record(line.number);
        if (slot == nullptr) continue;
        XrefRecord& rec = *slot;
        if (rec.type != kUnset) continue;
        rec.type = line.type == 'n' ? 1 : 0;
        // In a free entry this number is the next free object, not a file position, so it is not
        // shifted.
        rec.field2 = rec.type == 1 ? Shifted(line.offset, shift) : line.offset;
        rec.field3 = line.generation;
      }
      bool has_prev = false;
      int64_t prev_value = DirectInteger("/Prev", dict, dict_end, end, &has_prev);
      if (has_prev) {
        // A negative value must fail here, because below the loop takes a negative `prev` as the
        // normal end of the chain.
        if (prev_value < 0) return Fail(kErrXrefStreamPrev);
        prev = Shifted(prev_value, shift);
      }
    } else {
      int rc = ReadOneXrefStream(begin, end, offset, trailer, st, inflated_total, prev,
                                 refuse_encrypt, shift);
      if (rc != 0) return rc;
    }
    if (prev < 0) break;
    offset = prev;
  }
  if (!st.usable()) return Fail(kErrXrefStreamNoSize);
  // Needed before Find or ForEach: Record looks in `far` first, but Find looks in the dense
  // records first and would return the unset copy of a number that is still in `far`.
  st.Settle();
  return 0;
}

}  // namespace

int ReadXrefChain(Cur begin, Cur end, TrailerInfo& trailer, StreamTrailer& st,
                  size_t& inflated_total, bool refuse_encrypt) {
  if (end - begin < 20) return Fail(kErrImageTooShort);
  // The first pass may change the trailer and the inflated total before it fails, so the second
  // pass starts from these saved values.
  const TrailerInfo as_given = trailer;
  const size_t inflated_before = inflated_total;
  const int rc = ReadChainShifted(begin, end, trailer, st, inflated_total, refuse_encrypt, 0);
  // An encryption refusal is a final answer, not a sign of misplaced offsets, so it is not tried
  // again.
  if (rc == 0 || rc == kErrEncryptedXrefStream) return rc;
  // Bytes before the header: the offsets are counted from the header.
  const int64_t shift = HeaderShift(begin, end);
  if (shift == 0) return rc;
  TrailerInfo shifted_trailer = as_given;
  // Starts empty, so no record from the failed pass can block a row of this one.
  StreamTrailer shifted;
  size_t shifted_inflated = inflated_before;
  const int again = ReadChainShifted(begin, end, shifted_trailer, shifted, shifted_inflated,
                                     refuse_encrypt, shift);
  if (again == kErrEncryptedXrefStream) trailer = shifted_trailer;
  // When both passes fail, the code of the unshifted pass is reported, except that an encryption
  // refusal in the second one takes precedence.
  if (again != 0) return Fail(again == kErrEncryptedXrefStream ? again : rc);
  trailer = shifted_trailer;
  st = std::move(shifted);
  inflated_total = shifted_inflated;
  return 0;
}

}  // namespace xref_stream

using xref_stream::ReadXrefChain;
using xref_stream::StreamTrailer;
using xref_stream::XrefRecord;

bool ReadXrefStreamTable(Cur begin, Cur end, XrefResult& out, TrailerInfo& trailer) {
  ReaderError() = 0;
  out = XrefResult{};
  StreamTrailer st;
  size_t inflated_total = 0;
  // Encryption is not refused here; the chain is read to its end and any /Encrypt found is left in
  // the trailer. On failure `out` stays empty and ReaderError() keeps the code.
  if (ReadXrefChain(begin, end, trailer, st, inflated_total, /*refuse_encrypt=*/false) != 0) {
    return false;
  }
  std::vector<XrefLine> lines;
  const int64_t size_of_image = end - begin;
  st.ForEach([&](int64_t n, const XrefRecord& rec) {
    // Drops free objects, objects kept in object streams, and offsets that are zero or outside the
    // file, saturated ones included.
    if (rec.type != 1 || rec.field2 <= 0 || rec.field2 >= size_of_image) return;
    XrefLine line;
    line.number = static_cast<uint32_t>(n);
    line.offset = rec.field2;
    // Limited before the cast, which would otherwise cut off the high bits of a large field3 and
    // yield an unrelated generation.
    line.generation = static_cast<uint16_t>(std::min(rec.field3, limits::kMaxGeneration));
    line.type = 'n';
    lines.push_back(line);
  });
  out.table = ObjectTable(std::move(lines));
  // The root goes into the result, while /Info and /ID go into the trailer. A value no section
  // supplied leaves its target as it was.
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

}  // namespace tavrix
