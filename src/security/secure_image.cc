#include "security/secure_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdfread/document.h"
#include "base/limits.h"
#include "pdfread/objects.h"
#include "base/progress.h"
#include "base/parallel.h"
#include "pdfread/xref_lines.h"
#include "security/ordered_stretches.h"
#include "security/rc4.h"

namespace tavrix {

namespace {

int Fail(int code) {
  ReaderError() = code;
  return code;
}

// A regular character: neither white space nor a delimiter.
bool IsRegular(char c) { return !IsWhite(c) && !IsDelimiter(c); }

// The end of the run of regular characters from p.
Cur RunEnd(Cur p, Cur end) {
  while (p < end && IsRegular(*p)) ++p;
  return p;
}

bool TokenIs(Cur p, Cur q, std::string_view word) {
  return static_cast<size_t>(q - p) == word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// A name token [p, q) that spells `name`, # escapes read.
bool NameTokenIs(Cur p, Cur q, std::string_view name) { return NameSpells(p, q, name) == q; }

// After "/Length" at depth 1: a direct integer, or "N G R" resolved in
// `source`.
void ReadLengthValue(Cur p, Cur end, const SourceView& source, ObjectScan& scan) {
  Cur q = p;
  if (!SkipSpace(q, end) || !IsDigit(*q)) return;
  Cur digits = q;
  int64_t n = ReadUnsignedInteger(q, end);
  ReaderError() = 0;
  if (n < 0) return;
  Cur after_first = q;
  Cur r = q;
  int64_t generation = ReadUnsignedInteger(r, end);
  ReaderError() = 0;
  if (generation >= 0 && SkipSpace(r, end) && *r == 'R' &&
      (r + 1 == end || IsWhite(r[1]) || IsDelimiter(r[1]))) {
    scan.length_object = n;
    if (source.table != nullptr) {
      if (Cur body = LookupObject(source, n)) scan.length = ReadUnsignedInteger(body, source.end);
    }
    ReaderError() = 0;
    if (scan.length < 0) scan.length = -1;
    return;
  }
  scan.length = n;
  scan.length_begin = digits;
  scan.length_end = after_first;
}

// The first data byte after the keyword "stream" that ends at p.
// Whether `length` bytes of data from `data` end where "endstream" follows
// (after white space).
bool EndsAtEndstream(Cur data, int64_t length, Cur end) {
  if (length < 0 || length > end - data) return false;
  Cur e = data + length;
  while (e < end && IsWhite(*e)) ++e;
  return StartsWith(e, end, "endstream");
}

Cur StreamDataStart(Cur p, Cur end) {
  if (p < end && *p == '\r') {
    ++p;
    if (p < end && *p == '\n') ++p;
  } else if (p < end && *p == '\n') {
    ++p;
  }
  return p;
}

void AppendHex(std::span<const unsigned char> bytes, Buffer& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.Push(kDigits[b >> 4]);
    out.Push(kDigits[b & 15]);
  }
}

void AppendRef(Buffer& out, int64_t number, int64_t generation) {
  out.AppendInt(number);
  out.Push(' ');
  out.AppendInt(generation);
}

// Decodes the string at `s` ("(" or "<") into `work`, growing it when the
// string does not fit. Returns the decoded length, or -1.
int64_t DecodeString(Cur& s, Cur to, std::vector<unsigned char>& work) {
  const bool literal = *s == '(';
  for (;;) {
    Cur q = s + 1;
    int64_t n = literal ? ReadLiteralString(q, to, work.data(), work.size())
                        : ReadHexString(q, to, work.data(), work.size());
    if (n >= 0) {
      s = q;
      return n;
    }
    if (n != -2 || work.size() >= limits::kMaxStringBytes) return -1;
    // A decoded string is never longer than its source text, so one growth
    // to that size (within the cap) is enough.
    size_t want = std::min(static_cast<size_t>(to - s), limits::kMaxStringBytes);
    want = std::max(want, work.size() + 32768);
    work.resize(std::min(want, limits::kMaxStringBytes));
  }
}

// Writes the Info object's body: encrypted strings in encrypt mode, the text
// as it stands otherwise.
int WriteInfoBody(const OutputStamp& stamp, SecureMode mode, const ObjectKey& key, Buffer& out,
                  std::vector<unsigned char>& work) {
  std::string text = "<<\n/CreationDate (" + stamp.creation_time + ")\n/Producer (" +
                     stamp.producer + ")\n>>\n";
  if (text.size() + 7 > 499) return Fail(kErrSecuredInfoText);
  if (mode == SecureMode::kEncrypt) {
    int rc = CopyWithStringCrypt(text.data(), text.data() + text.size(), key.span(), out, work);
    if (rc != 0) return rc;
  } else {
    out.Append(text);
  }
  out.Append("endobj\n");
  return 0;
}

// What every run of the object loop shares.
struct LoopInput {
  const DocumentImage* image = nullptr;
  Cur begin = nullptr;
  Cur end = nullptr;
  const ObjectTable* table = nullptr;
  const FileKey* file_key = nullptr;
  int key_length = 0;
  SecureMode mode = SecureMode::kEncrypt;
  const SecuredWriteContext* ctx = nullptr;
  const OutputStamp* stamp = nullptr;
};

bool Stopped(const SecuredWriteContext& ctx) {
  return ctx.progress != nullptr && ctx.progress->cancelled();
}

// Stream data is copied and transformed in pieces of this size, and a full
// block is handed over between them.
constexpr size_t kStreamPiece = size_t{256} << 10;
static_assert(kStreamPiece <= kCryptGrain);

// Copies `n` source bytes from `from`: those of a mapped file are read from
// the file, so that a long copy does not fill memory with its pages.
void CopySource(const DocumentImage& image, Cur from, size_t n, char* to) {
  if (const MappedFile* file = image.file_of(from)) {
    const size_t offset = static_cast<size_t>(from - file->data());
    const size_t in_file = std::min(n, file->file_size() - offset);
    file->ReadInto(offset, in_file, to);
    from += in_file;
    to += in_file;
    n -= in_file;
  }
  if (n > 0) std::memcpy(to, from, n);
}

// Appends `n` bytes of stream data, transformed under `key` when given, in
// pieces: the cancel is polled and a full block handed over between them.
// `last` gets the last byte written. 0 or a failure code.
int AppendStreamData(const LoopInput& in, Cur data, size_t n, const ObjectKey* key,
                     ObjectRun& run, OrderedStretches& stretches, char& last) {
  Buffer& out = run.out();
  Rc4State rc4;
  if (key != nullptr) Rc4Init(rc4, key->span());
  for (size_t at = 0; at < n; at += kStreamPiece) {
    if (Stopped(*in.ctx)) return kErrSecuredCancelled;
    if (out.size() >= stretches.spill_bytes()) {
      if (int rc = stretches.Spill(run, false); rc != 0) return rc;
    }
    const size_t piece = std::min(kStreamPiece, n - at);
    const size_t pos = out.size();
    out.Resize(pos + piece);
    CopySource(*in.image, data + at, piece, out.data() + pos);
    if (key != nullptr) Rc4Transform(rc4, std::span<char>(out.data() + pos, piece));
    last = out.data()[pos + piece - 1];
  }
  return 0;
}

// Writes a stream object from its value on: the dictionary with its
// strings transformed, the data, and the end. 0 or a failure code.
int WriteStream(const LoopInput& in, const XrefLine& line, Cur value, ObjectScan& scan,
                bool crypt, ObjectRun& run, OrderedStretches& stretches) {
  Buffer& out = run.out();
  ObjectKey key = ComputeObjectKey(*in.file_key, in.key_length, line.number, line.generation);
  auto copy = [&](Cur from, Cur to) {
    if (!crypt) {
      out.Append(from, to);
      return 0;
    }
    return CopyWithStringCrypt(from, to, key.span(), out, run.scratch->work);
  };
  if (!EndsAtEndstream(scan.data, scan.length, in.end)) {
    // A /Length that does not reach "endstream" (damage) gives way to the
    // first "endstream" after the data, less the line end before it.
    std::string_view rest(scan.data, static_cast<size_t>(in.end - scan.data));
    size_t at = rest.find("endstream");
    if (at == std::string_view::npos) return kErrSecuredStreamEnd;
    Cur e = scan.data + at;
    if (e > scan.data && e[-1] == '\n') --e;
    if (e > scan.data && e[-1] == '\r') --e;
    scan.length = e - scan.data;
  }

  if (scan.length_begin != nullptr) {
    if (copy(value, scan.length_begin) != 0) return kErrSecuredString;
    out.AppendInt(scan.length);
    if (copy(scan.length_end, scan.data) != 0) return kErrSecuredString;
  } else {
    if (copy(value, scan.data) != 0) return kErrSecuredString;
    run.pending_length_object = scan.length_object;
    run.pending_length = scan.length;
  }
  // The keyword needs its line end: without it the data would run on
  // from "stream" and no reader could tell where it starts.
  if (out.data()[out.size() - 1] != '\n') out.Push('\n');
  char last = '\n';
  const size_t length = static_cast<size_t>(scan.length);
  const ObjectKey* data_key = crypt ? &key : nullptr;
  if (int rc = AppendStreamData(in, scan.data, length, data_key, run, stretches, last); rc != 0) {
    return rc;
  }
  // Whether a line end must follow depends on the transformed last byte.
  if (last != '\n' && last != '\r') out.Push('\n');
  out.Append("endstream\n");
  out.Append("endobj\n");
  return 0;
}

// Writes the object of one line (the line is marked). 0 or a failure code.
int WriteObject(const LoopInput& in, const XrefLine& line, ObjectRun& run,
                OrderedStretches& stretches) {
  const SecuredWriteContext& ctx = *in.ctx;
  const SourceView source{in.begin, in.end, in.table};
  Buffer& out = run.out();
  const int64_t number = line.number;
  const int64_t generation = line.generation;

  if (ctx.info_number != 0 && number == ctx.info_number) {
    if (LocateObjectBody(in.begin, in.end, line.offset, number) == nullptr) {
      return kErrSecuredNoObject;
    }
    run.MarkObject();
    AppendRef(out, number, generation);
    out.Append(" obj\n");
    ObjectKey key = ComputeObjectKey(*in.file_key, in.key_length, number, generation);
    run.pending_length_object = -1;
    return WriteInfoBody(*in.stamp, in.mode, key, out, run.scratch->work);
  }

  run.MarkObject();
  AppendRef(out, number, generation);
  out.Append(" obj\n");
  if (number == run.pending_length_object) {
    // The length of the stream just written; RC4 keeps every length.
    out.AppendInt(run.pending_length);
    out.Append("\nendobj\n");
    run.pending_length_object = -1;
    return 0;
  }
  run.pending_length_object = -1;

  Cur value = LocateObjectBody(in.begin, in.end, line.offset, number);
  if (value == nullptr) return kErrSecuredNoObject;
  // Objects that came out of a decrypted object stream were never
  // encrypted one by one.
  const bool crypt = in.mode == SecureMode::kEncrypt || ctx.plain == nullptr ||
                     !ctx.plain->IsPlain(number);
  ObjectScan scan;
  int kind = ScanObjectForStream(value, in.end, source, scan);
  if (kind == kScanXrefStream) {
    out.Append(value, scan.endobj);
    out.Append("endobj\n");
    return 0;
  }
  if (kind == kScanNoStream) {
    if (crypt) {
      ObjectKey key = ComputeObjectKey(*in.file_key, in.key_length, number, generation);
      if (CopyWithStringCrypt(value, scan.endobj, key.span(), out, run.scratch->work) != 0) {
        return kErrSecuredString;
      }
    } else {
      out.Append(value, scan.endobj);
    }
    out.Append("endobj\n");
    return 0;
  }
  if (kind == kScanNoLength || (kind == kScanStream && scan.length < 0)) {
    return kErrSecuredNoLength;
  }
  if (kind != kScanStream) return kErrSecuredMalformed;
  return WriteStream(in, line, value, scan, crypt, run, stretches);
}

// Writes the objects of the run's lines, and the lines after them as long
// as a stream written there still waits for the object that holds its
// length: that object is the next one written. A full block is handed over
// (or waits for the run's turn) at the start of a line.
int WriteObjects(const LoopInput& in, ObjectRun& run, OrderedStretches& stretches) {
  const SecuredWriteContext& ctx = *in.ctx;
  const std::vector<XrefLine>& lines = in.table->lines();
  run.stop = run.first;
  for (size_t k = run.first; k < lines.size() && (k < run.last || run.pending_length_object >= 0);
       ++k) {
    if (Stopped(ctx)) return kErrSecuredCancelled;
    if (run.out().size() >= stretches.spill_bytes()) {
      if (int rc = stretches.Spill(run, true); rc != 0) return rc;
    }
    run.stop = k + 1;
    run.MarkLine();
    const XrefLine& line = lines[k];
    if (line.number == 0 || line.offset == 0 || line.type != 'n') continue;
    if (in.mode == SecureMode::kDecrypt && line.number == ctx.values->encrypt_number) continue;
    if (int rc = WriteObject(in, line, run, stretches); rc != 0) return rc;
  }
  return 0;
}

// Where the stretches of a document begin: about `bytes` of the source each
// (an object's share of it reaches to the next object), so that a stretch
// rarely waits with a full block; `forced` cuts that many stretches of equal
// line counts instead.
std::vector<size_t> PlanStretches(const std::vector<XrefLine>& lines, size_t image_size,
                                  size_t forced, size_t bytes) {
  std::vector<size_t> starts{0};
  if (lines.empty()) return starts;
  if (forced > 0) {
    const size_t count = std::min(forced, lines.size());
    for (size_t i = 1; i < count; ++i) starts.push_back(lines.size() * i / count);
    return starts;
  }
  std::vector<int64_t> sorted;
  sorted.reserve(lines.size());
  for (const XrefLine& line : lines) {
    if (line.offset > 0) sorted.push_back(line.offset);
  }
  std::sort(sorted.begin(), sorted.end());
  constexpr size_t kMaxStretchLines = 65536;
  size_t share = 0, count = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    size_t extent = 0;
    if (const int64_t offset = lines[k].offset; offset > 0) {
      auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
      const int64_t end = next == sorted.end() ? static_cast<int64_t>(image_size) : *next;
      extent = end > offset ? static_cast<size_t>(end - offset) : 0;
    }
    if (count > 0 && (share + extent > bytes || count >= kMaxStretchLines)) {
      starts.push_back(k);
      share = 0;
      count = 0;
    }
    share += extent;
    ++count;
  }
  return starts;
}

// Hands the bytes in `block` to the target and empties it; 0 or a failure
// code.
int HandOver(Buffer& block, OutputTarget& target, int64_t& written) {
  const OutputPiece piece{block.data(), block.size(), nullptr};
  const SaveOutcome saved = target.Write({&piece, 1});
  if (saved == SaveOutcome::kCancelled) return kErrSecuredCancelled;
  if (saved != SaveOutcome::kSaved) return kErrSecuredOutput;
  written += static_cast<int64_t>(block.size());
  block.Clear();
  return 0;
}

// Writes the objects of every line after the header, and their offsets. A
// large document is cut into stretches written side by side (on at most
// as many threads as its size deserves) and handed over in line order.
int WriteAllObjects(const LoopInput& in, OutputTarget& target, std::vector<int64_t>& offsets,
                    int64_t& written) {
  const SecuredWriteContext& ctx = *in.ctx;
  const std::vector<XrefLine>& lines = in.table->lines();
  const size_t bytes = static_cast<size_t>(in.end - in.begin);
  size_t workers = WorkersFor(bytes, 512u << 10);
  if (ctx.object_runs > 0) workers = std::max(workers, std::min<size_t>(ctx.object_runs, 4));
  const size_t spill = ctx.stretch_bytes > 0 ? ctx.stretch_bytes : kStretchBytes;
  std::vector<size_t> starts{0};
  if (workers > 1 || ctx.object_runs > 0) {
    const size_t share = std::clamp<size_t>(bytes / (workers * 4), 64u << 10, spill / 2);
    starts = PlanStretches(lines, bytes, ctx.object_runs, share);
  }
  OrderedStretches stretches(target, written, lines, offsets, spill);
  const int rc = stretches.Run(starts, workers, [&in, &stretches](ObjectRun& run) {
    return WriteObjects(in, run, stretches);
  });
  written = stretches.written();
  return rc;
}

// The Encrypt dictionary of encrypt mode.
void AppendEncryptObject(int64_t number, const EncryptValues& values, int key_length,
                         Buffer& out) {
  out.AppendInt(number);
  out.Append(" 0 obj\n<<\n/Filter /Standard\n/O (");
  EscapeLiteralBytes(std::span<const unsigned char>(values.o.data(), 32), out);
  out.Append(")\n/U (");
  EscapeLiteralBytes(std::span<const unsigned char>(values.u.data(), 32), out);
  out.Append(")\n/P ");
  out.AppendInt(values.p);
  out.Append("\n/V ");
  out.AppendInt(values.v);
  out.Append("\n/R ");
  out.AppendInt(values.r);
  out.Append("\n");
  if (values.r == 3) {
    out.Append("/Length ");
    out.AppendInt(static_cast<int64_t>(key_length) * 8);
    out.Append("\n");
  }
  out.Append(">>\nendobj\n");
}

// The trailer dictionary and the end.
void AppendTrailer(const SecuredWriteContext& ctx, bool encrypt, int64_t entries,
                   int64_t root_generation, int64_t encrypt_number, int64_t xref_offset,
                   Buffer& out) {
  const EncryptValues& values = *ctx.values;
  out.Append("trailer\n<<\n/Size ");
  out.AppendInt(entries);
  out.Append("\n/Root ");
  AppendRef(out, ctx.root_number, root_generation);
  out.Append(" R\n");
  if (ctx.info_number != 0) {
    out.Append("/Info ");
    AppendRef(out, ctx.info_number, ctx.info_generation);
    out.Append(" R\n");
  }
  if (encrypt) {
    out.Append("/Encrypt ");
    out.AppendInt(encrypt_number);
    out.Append(" 0 R\n");
    // The identifier is written with the length it was hashed with when the
    // key was made; any other length would make the key unreproducible.
    size_t id_length = std::min(values.id_length, values.id.size());
    if (id_length > 0) {
      std::span<const unsigned char> id(values.id.data(), id_length);
      out.Append("/ID [<");
      AppendHex(id, out);
      out.Append("><");
      AppendHex(id, out);
      out.Append(">]\n");
    }
  }
  out.Append(">>\nstartxref\n");
  out.AppendInt(xref_offset);
  out.Append("\n%%EOF\n");
}

// The header, the objects, the Encrypt dictionary, the table and the
// trailer, handed to the target as they are made. 0 or a failure code.
int WriteImage(const DocumentImage& image, const ObjectTable& table, const FileKey& file_key,
               int key_length, SecureMode mode, const SecuredWriteContext& ctx,
               OutputTarget& target) {
  Cur begin = image.begin();
  Cur end = image.end();
  const bool encrypt = mode == SecureMode::kEncrypt;
  const int64_t highest = std::max<int64_t>(table.MaxNumber(), 0);
  std::vector<int64_t> offsets(static_cast<size_t>(highest) + 1, 0);

  // Header: everything before the first token.
  Cur first = begin;
  SkipSpace(first, end);
  Buffer frame;
  frame.Append(begin, first);
  int64_t written = 0;
  if (int rc = HandOver(frame, target, written); rc != 0) return rc;

  int64_t root_generation = ctx.root_generation;
  if (const XrefLine* root = table.Find(ctx.root_number)) root_generation = root->generation;
  OutputStamp stamp;
  if (ctx.info_number != 0) stamp = ctx.stamp ? ctx.stamp() : PrepareOutputStamp();
  LoopInput in;
  in.image = &image;
  in.begin = begin;
  in.end = end;
  in.table = &table;
  in.file_key = &file_key;
  in.key_length = key_length;
  in.mode = mode;
  in.ctx = &ctx;
  in.stamp = &stamp;
  if (int rc = WriteAllObjects(in, target, offsets, written); rc != 0) return rc;

  const int64_t entries = encrypt ? highest + 2 : highest + 1;
  const int64_t encrypt_number = encrypt ? highest + 1 : 0;
  const int64_t encrypt_offset = written;
  if (encrypt) AppendEncryptObject(encrypt_number, *ctx.values, key_length, frame);
  const int64_t xref_offset = written + static_cast<int64_t>(frame.size());
  if (xref_offset > limits::kMaxOutputBytes) return kErrSecuredTooLarge;
  AppendXrefHeader(frame, entries);
  const std::vector<XrefLine>& lines = table.lines();
  size_t next_line = 0;
  for (int64_t n = 1; n <= highest; ++n) {
    while (next_line < lines.size() && lines[next_line].number < n) ++next_line;
    int64_t generation = 0;
    if (next_line < lines.size() && lines[next_line].number == n) {
      generation = lines[next_line].generation;
    }
    // A number without a written object (a free entry, the dropped
    // Encrypt dictionary) is listed as free, so that no entry points at
    // offset 0.
    const int64_t offset = offsets[static_cast<size_t>(n)];
    if (!AppendXrefLine(frame, offset, generation, offset == 0 ? 'f' : 'n')) {
      return kErrSecuredTooLarge;
    }
    if (frame.size() >= kStretchBytes) {
      if (int rc = HandOver(frame, target, written); rc != 0) return rc;
    }
  }
  if (encrypt && !AppendXrefLine(frame, encrypt_offset, 0, 'n')) return kErrSecuredTooLarge;
  AppendTrailer(ctx, encrypt, entries, root_generation, encrypt_number, xref_offset, frame);
  return HandOver(frame, target, written);
}

// RC4 over object stream data under each object stream's own key.
class Rc4StreamDecryptor : public ObjectStreamDecryptor {
 public:
  Rc4StreamDecryptor(const FileKey& key, int key_length) : key_(key), key_length_(key_length) {}
  void Decrypt(int64_t number, int64_t generation, std::span<char> data) override {
    ObjectKey key = ComputeObjectKey(key_, key_length_, number, generation);
    Rc4Crypt(key.span(), data);
  }

 private:
  FileKey key_;
  int key_length_;
};

}  // namespace

void EscapeLiteralBytes(std::span<const unsigned char> bytes, Buffer& out) {
  size_t run = 0;  // bytes copied as they are, flushed in one piece
  const char* base = reinterpret_cast<const char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = bytes[i];
    const char* escape = nullptr;
    switch (b) {
      case '(': escape = "\\("; break;
      case ')': escape = "\\)"; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      default: break;
    }
    if (escape == nullptr) continue;
    out.Append(base + run, base + i);
    out.Append(escape, 2);
    run = i + 1;
  }
  out.Append(base + run, base + bytes.size());
}

int ScanObjectForStream(Cur value, Cur end, const SourceView& source, ObjectScan& scan) {
  scan = ObjectScan{};
  int64_t depth = 0;
  bool xref = false;
  Cur p = value;
  while (p < end) {
    const char c = *p;
    if (IsWhite(c)) {
      ++p;
    } else if (c == '%') {
      while (p < end && !IsEol(*p)) ++p;
    } else if (c == '(') {
      Cur close = SkipLiteralString(p, end);
      if (close == nullptr) return kScanMalformed;
      p = close + 1;
    } else if (c == '<') {
      if (end - p >= 2 && p[1] == '<') {
        ++depth;
        p += 2;
      } else {
        Cur close = static_cast<Cur>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (close == nullptr) return kScanMalformed;
        p = close + 1;
      }
    } else if (c == '>') {
      if (end - p >= 2 && p[1] == '>') {
        --depth;
        p += 2;
      } else {
        ++p;
      }
    } else if (c == '/') {
      Cur q = RunEnd(p + 1, end);
      if (depth == 1 && q < end) {
        if (NameTokenIs(p, q, "/Length") && (IsWhite(*q) || *q == '%')) {
          ReadLengthValue(q, end, source, scan);
        } else if (NameTokenIs(p, q, "/XRef") && (IsWhite(*q) || *q == '/' || *q == '%')) {
          xref = true;
        }
      }
      p = q;
    } else if (IsDelimiter(c)) {
      ++p;  // ")", "[", "]", "{", "}"
    } else {
      Cur q = RunEnd(p, end);
      if (depth == 0 && TokenIs(p, q, "stream")) {
        Cur data = StreamDataStart(q, end);
        if (!xref) {
          scan.data = data;
          return scan.length >= 0 || scan.length_object >= 0 ? kScanStream : kScanNoLength;
        }
        // A cross-reference stream is copied whole: step over its data.
        Cur after = nullptr;
        if (scan.length >= 0 && scan.length <= end - data) {
          Cur e = data + scan.length;
          while (e < end && IsWhite(*e)) ++e;
          if (StartsWith(e, end, "endstream")) after = e + 9;
        }
        if (after == nullptr) {
          std::string_view rest(data, static_cast<size_t>(end - data));
          size_t at = rest.find("endstream");
          if (at == std::string_view::npos) return kScanMalformed;
          after = data + at + 9;
        }
        p = after;
        continue;
      }
      if (depth == 0 && TokenIs(p, q, "endobj")) {
        scan.endobj = p;
        return xref ? kScanXrefStream : kScanNoStream;
      }
      p = q;
    }
  }
  return kScanMalformed;
}

Cur FindNextString(Cur p, Cur limit) {
  while (p < limit) {
    const char c = *p;
    if (c == '(') return p;
    if (c == '<') {
      if (limit - p >= 2 && p[1] == '<') {
        p += 2;
        continue;
      }
      return p;
    }
    if (c == '%') {
      while (p < limit && !IsEol(*p)) ++p;
    } else if (c == '/') {
      p = RunEnd(p + 1, limit);
    } else if (IsWhite(c) || IsDelimiter(c)) {
      ++p;  // ">", ">>", ")", "[", "]", "{", "}"
    } else {
      p = RunEnd(p, limit);
    }
  }
  return limit;
}

int CopyWithStringCrypt(Cur from, Cur to, std::span<const unsigned char> object_key, Buffer& out,
                        std::vector<unsigned char>& work) {
  if (work.empty()) work.resize(32768);
  Rc4State rc4;
  Cur p = from;
  for (;;) {
    Cur s = FindNextString(p, to);
    out.Append(p, s);
    if (s >= to) return 0;
    const bool literal = *s == '(';
    Cur after = s;
    int64_t n = DecodeString(after, to, work);
    if (n < 0) return Fail(kErrSecuredString);
    std::span<unsigned char> bytes(work.data(), static_cast<size_t>(n));
    Rc4Init(rc4, object_key);
    Rc4Transform(rc4, bytes);
    if (literal) {
      out.Push('(');
      EscapeLiteralBytes(bytes, out);
      out.Push(')');
    } else {
      out.Push('<');
      AppendHex(bytes, out);
      out.Push('>');
    }
    p = after;
  }
}

int WriteSecuredImage(DocumentImage& image, const ObjectTable& table, const FileKey& key,
                      int key_length, SecureMode mode, const SecuredWriteContext& context) {
  if (context.values == nullptr) return Fail(kErrSecuredMalformed);
  if (context.target != nullptr) {
    if (int rc = WriteImage(image, table, key, key_length, mode, context, *context.target);
        rc != 0) {
      return Fail(rc);
    }
  } else {
    MemoryTarget memory;
    // Room for the whole document at once in most cases.
    memory.bytes.Reserve(image.size() + image.size() / 2 + 32768);
    if (int rc = WriteImage(image, table, key, key_length, mode, context, memory); rc != 0) {
      return Fail(rc);
    }
    image.bytes = std::move(memory.bytes);
  }
  ReaderError() = 0;
  return 0;
}

namespace {

// A trailer without /Root, or one naming no object, would be written as it
// is and give a file without a catalog: the object scan looks for the
// catalog, and without one there is no document.
bool HasRoot(const Document& doc) {
  if (doc.root_number < 1) return false;
  const bool found = LookupObject(doc.view(), doc.root_number) != nullptr;
  ReaderError() = 0;
  return found;
}

}  // namespace

SecureResult SecureImage(SecureMode mode, const std::filesystem::path& source,
                         DocumentImage& image, const DocumentSecurity& security,
                         TrailerInfo& trailer, const SecureOptions& options) {
  const bool decrypt = mode == SecureMode::kDecrypt;
  Document doc;
  if (decrypt) {
    if (!CanOpenForReading(source)) return SecureResult::kCannotOpen;
    if (!LoadDocumentImage(source, doc.image)) return SecureResult::kCannotLoad;
  } else {
    doc.image = std::move(image);
  }
  // The image goes back to the caller on every failure of encrypt mode.
  auto give_back = [&](SecureResult code) {
    if (!decrypt) image = std::move(doc.image);
    return code;
  };

  const EncryptValues& values = security.values;
  Rc4StreamDecryptor decryptor(security.file_key, values.key_length);
  DecryptingConversion conversion;
  conversion.decryptor = &decryptor;
  // One conversion-or-repair pass at most. Encrypt mode refuses an
  // encrypted document at every reading: a hybrid file names /Encrypt in its
  // classic trailer only, and the converted image's trailer no longer shows
  // it. Decrypt mode decrypts the object streams as it converts them.
  OpeningHooks hooks;
  hooks.progress = options.progress;
  hooks.passes = 1;
  hooks.refuse_encrypted = !decrypt;
  if (decrypt) {
    hooks.convert = [&conversion](DocumentImage& converted, TrailerInfo& t) {
      ConvertOptions decrypting;
      decrypting.decrypting = &conversion;
      return ConvertXrefStreams(converted, t, decrypting);
    };
  }
  hooks.accept = [](Document& opened, TrailerInfo&) { return HasRoot(opened); };
  // A converted image of an encrypted source holds decrypted objects that a
  // scan would take for encrypted ones.
  hooks.may_rebuild = [decrypt](const Document& opened) {
    return !opened.repaired && !(decrypt && opened.converted);
  };
  switch (OpenDocument(doc, trailer, hooks).status) {
    case OpenStatus::kOpen: break;
    case OpenStatus::kEncrypted: return give_back(SecureResult::kEncrypted);
    default: return give_back(SecureResult::kUnreadable);
  }

  // The image is read from its start to its end from here on.
  if (doc.image.mapped()) {
    if (FileService* service = CurrentFileService()) service->WillReadAll(*doc.image.mapping);
  }
  SecuredWriteContext context;
  context.values = &values;
  context.UseDocument(doc, trailer);
  context.plain = decrypt && doc.converted ? &conversion : nullptr;
  context.stamp = options.stamp;
  context.target = options.target;
  context.object_runs = options.object_runs;
  context.stretch_bytes = options.stretch_bytes;
  context.progress = options.progress;
  if (options.writing) options.writing();
  if (WriteSecuredImage(doc.image, doc.table, security.file_key, values.key_length, mode,
                        context) != 0) {
    // A cancel, an output that takes no more or one too large for a table
    // ends the writing.
    if (ReaderError() == kErrSecuredCancelled || ReaderError() == kErrSecuredOutput ||
        ReaderError() == kErrSecuredTooLarge) {
      return give_back(SecureResult::kUnreadable);
    }
    // A table that reads but points beside its objects: rebuilt by the
    // object scan, the document is written once more.
    if (doc.converted || doc.repaired) return give_back(SecureResult::kUnreadable);
    ReaderError() = 0;
    if (!RebuildByObjectScan(doc, trailer, options.progress) || !HasRoot(doc)) {
      return give_back(SecureResult::kUnreadable);
    }
    if (!decrypt && trailer.encrypt_key != nullptr) return give_back(SecureResult::kEncrypted);
    if (options.target != nullptr && options.target->Restart() != SaveOutcome::kSaved) {
      ReaderError() = kErrSecuredOutput;
      return give_back(SecureResult::kUnreadable);
    }
    context.UseDocument(doc, trailer);
    if (WriteSecuredImage(doc.image, doc.table, security.file_key, values.key_length, mode,
                          context) != 0) {
      return give_back(SecureResult::kUnreadable);
    }
  }
  image = std::move(doc.image);
  return SecureResult::kDone;
}

}  // namespace tavrix
