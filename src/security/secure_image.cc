#include "security/secure_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pdfread/document.h"
#include "pdfread/limits.h"
#include "pdfread/objects.h"
#include "pdfread/progress.h"
#include "pdfread/xref_lines.h"
#include "pdfread/parallel.h"
#include "security/parallel_crypt.h"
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

// Where a line end goes after transformed stream data, if its last byte is
// neither LF nor CR.
struct PendingLineEnd {
  size_t at;
  size_t crypt;
};

// Inserts the line ends that the transformed streams need, moving the bytes
// after each one in place, and moves the recorded object positions (-1: none)
// with them.
void InsertLineEnds(Buffer& out, const std::vector<StreamCrypt>& crypts,
                    const std::vector<PendingLineEnd>& pending, std::vector<int64_t>& positions) {
  std::vector<size_t> inserted;  // positions (before insertion), ascending
  inserted.reserve(pending.size());
  for (const PendingLineEnd& p : pending) {
    const StreamCrypt& c = crypts[p.crypt];
    char last = out.data()[c.at + c.length - 1];
    if (last != '\n' && last != '\r') inserted.push_back(p.at);
  }
  if (inserted.empty()) return;
  const size_t old_size = out.size();
  out.Resize(old_size + inserted.size());
  char* data = out.data();
  size_t tail = old_size;
  for (size_t k = inserted.size(); k-- > 0;) {
    size_t at = inserted[k];
    std::memmove(data + at + k + 1, data + at, tail - at);
    data[at + k] = '\n';
    tail = at;
  }
  for (int64_t& position : positions) {
    if (position < 0) continue;
    size_t before = static_cast<size_t>(
        std::lower_bound(inserted.begin(), inserted.end(), static_cast<size_t>(position)) -
        inserted.begin());
    position += static_cast<int64_t>(before);
  }
}

// What every run of the object loop shares.
struct LoopInput {
  Cur begin = nullptr;
  Cur end = nullptr;
  const ObjectTable* table = nullptr;
  const FileKey* file_key = nullptr;
  int key_length = 0;
  SecureMode mode = SecureMode::kEncrypt;
  const SecuredWriteContext* ctx = nullptr;
  const OutputStamp* stamp = nullptr;
  // Stream data is transformed after the loop, all streams at once on every
  // core, rather than one by one as it is written.
  bool defer_streams = false;
};

bool Stopped(const SecuredWriteContext& ctx) {
  return ctx.progress != nullptr && ctx.progress->cancelled();
}

// Appends `n` bytes of stream data, polling the cancel between pieces of
// kCryptGrain bytes; false when it was raised.
bool AppendPolled(Buffer& out, Cur data, size_t n, const SecuredWriteContext& ctx) {
  if (n <= kCryptGrain) {
    out.Append(data, n);
    return true;
  }
  out.Reserve(out.size() + n);
  for (size_t at = 0; at < n; at += kCryptGrain) {
    if (Stopped(ctx)) return false;
    out.Append(data + at, std::min(kCryptGrain, n - at));
  }
  return true;
}

// One run of the object loop over a stretch of the table's lines.
struct ObjectRun {
  size_t first = 0;  // the first line
  size_t stop = 0;   // one past the last line written
  Buffer out;
  // Per line from `first` to `stop`: where its object begins in `out`, or -1
  // when the line writes none.
  std::vector<int64_t> object_at;
  // Per line: whether a stream was still waiting for its length object.
  std::vector<char> length_pending;
};

// Writes the objects of lines [first, last) to run.out, and the lines after
// `last` as long as a stream written there still waits for the object that
// holds its length: that object is the next one written.
int WriteObjects(const LoopInput& in, size_t first, size_t last, ObjectRun& run) {
  ReaderError() = 0;
  const SecuredWriteContext& ctx = *in.ctx;
  const EncryptValues& values = *ctx.values;
  const bool encrypt = in.mode == SecureMode::kEncrypt;
  const SourceView source{in.begin, in.end, in.table};
  const std::vector<XrefLine>& lines = in.table->lines();
  Buffer& out = run.out;
  std::vector<unsigned char> work(32768);
  std::vector<StreamCrypt> crypts;
  std::vector<PendingLineEnd> line_ends;

  int64_t pending_length_object = -1;
  int64_t pending_length = 0;
  run.first = first;
  run.stop = first;
  for (size_t k = first; k < lines.size() && (k < last || pending_length_object >= 0); ++k) {
    if (Stopped(ctx)) return Fail(kErrSecuredCancelled);
    run.stop = k + 1;
    run.object_at.push_back(-1);
    run.length_pending.push_back(pending_length_object >= 0);
    const XrefLine& line = lines[k];
    const int64_t number = line.number;
    const int64_t generation = line.generation;
    if (number == 0 || line.offset == 0 || line.type != 'n') continue;
    if (!encrypt && number == values.encrypt_number) continue;
    if (static_cast<int64_t>(out.size()) > limits::kMaxOutputBytes) {
      return Fail(kErrSecuredTooLarge);
    }

    if (ctx.info_number != 0 && number == ctx.info_number) {
      if (LocateObjectBody(in.begin, in.end, line.offset, number) == nullptr) {
        return Fail(kErrSecuredNoObject);
      }
      run.object_at.back() = static_cast<int64_t>(out.size());
      AppendRef(out, number, generation);
      out.Append(" obj\n");
      ObjectKey key = ComputeObjectKey(*in.file_key, in.key_length, number, generation);
      int rc = WriteInfoBody(*in.stamp, in.mode, key, out, work);
      if (rc != 0) return rc;
      pending_length_object = -1;
      continue;
    }

    run.object_at.back() = static_cast<int64_t>(out.size());
    AppendRef(out, number, generation);
    out.Append(" obj\n");
    if (number == pending_length_object) {
      // The length of the stream just written; RC4 keeps every length.
      out.AppendInt(pending_length);
      out.Append("\nendobj\n");
      pending_length_object = -1;
      continue;
    }
    pending_length_object = -1;

    Cur value = LocateObjectBody(in.begin, in.end, line.offset, number);
    if (value == nullptr) return Fail(kErrSecuredNoObject);
    // Objects that came out of a decrypted object stream were never
    // encrypted one by one.
    const bool crypt = encrypt || ctx.plain == nullptr || !ctx.plain->IsPlain(number);
    ObjectKey key = ComputeObjectKey(*in.file_key, in.key_length, number, generation);
    auto copy = [&](Cur from, Cur to) {
      if (!crypt) {
        out.Append(from, to);
        return 0;
      }
      return CopyWithStringCrypt(from, to, key.span(), out, work);
    };

    ObjectScan scan;
    int kind = ScanObjectForStream(value, in.end, source, scan);
    if (kind == kScanXrefStream) {
      out.Append(value, scan.endobj);
      out.Append("endobj\n");
      continue;
    }
    if (kind == kScanNoStream) {
      if (copy(value, scan.endobj) != 0) return Fail(kErrSecuredString);
      out.Append("endobj\n");
      continue;
    }
    if (kind == kScanNoLength || (kind == kScanStream && scan.length < 0)) {
      return Fail(kErrSecuredNoLength);
    }
    if (kind != kScanStream) return Fail(kErrSecuredMalformed);
    if (!EndsAtEndstream(scan.data, scan.length, in.end)) {
      // A /Length that does not reach "endstream" (damage) gives way to the
      // first "endstream" after the data, less the line end before it.
      std::string_view rest(scan.data, static_cast<size_t>(in.end - scan.data));
      size_t at = rest.find("endstream");
      if (at == std::string_view::npos) return Fail(kErrSecuredStreamEnd);
      Cur e = scan.data + at;
      if (e > scan.data && e[-1] == '\n') --e;
      if (e > scan.data && e[-1] == '\r') --e;
      scan.length = e - scan.data;
    }

    if (scan.length_begin != nullptr) {
      if (copy(value, scan.length_begin) != 0) return Fail(kErrSecuredString);
      out.AppendInt(scan.length);
      if (copy(scan.length_end, scan.data) != 0) return Fail(kErrSecuredString);
    } else {
      if (copy(value, scan.data) != 0) return Fail(kErrSecuredString);
      pending_length_object = scan.length_object;
      pending_length = scan.length;
    }
    // The keyword needs its line end: without it the data would run on
    // from "stream" and no reader could tell where it starts.
    if (out.data()[out.size() - 1] != '\n') out.Push('\n');
    const size_t data_at = out.size();
    if (!AppendPolled(out, scan.data, static_cast<size_t>(scan.length), ctx)) {
      return Fail(kErrSecuredCancelled);
    }
    // Whether a line end must follow depends on the transformed last byte.
    if (crypt && scan.length > 0 && in.defer_streams) {
      crypts.push_back({data_at, static_cast<size_t>(scan.length), key});
      line_ends.push_back({out.size(), crypts.size() - 1});
    } else {
      if (crypt && scan.length > 0 &&
          !TransformStream(out.data(), {data_at, static_cast<size_t>(scan.length), key},
                           ctx.progress)) {
        return Fail(kErrSecuredCancelled);
      }
      const char end_byte = out.data()[out.size() - 1];
      if (end_byte != '\n' && end_byte != '\r') out.Push('\n');
    }
    out.Append("endstream\n");
    out.Append("endobj\n");
  }
  if (!crypts.empty()) {
    if (!TransformStreams(out.data(), crypts, ctx.progress)) return Fail(kErrSecuredCancelled);
    InsertLineEnds(out, crypts, line_ends, run.object_at);
  }
  return 0;
}

// Writes the objects of every line after the header in `out`, and their
// offsets. A large document is cut into stretches of lines written side by
// side and joined; the joined bytes are those of one run over all lines,
// and whenever that cannot be shown (a failure anywhere, a stretch that
// began while a length object was still due) the one run is made instead.
int WriteAllObjects(const LoopInput& in, size_t forced_runs, Buffer& out,
                    std::vector<int64_t>& offsets, SecuredParts* parts) {
  const std::vector<XrefLine>& lines = in.table->lines();
  const size_t bytes = static_cast<size_t>(in.end - in.begin);
  size_t workers = WorkersFor(bytes, 512u << 10);
  size_t count = 1;
  if (forced_runs > 0) {
    count = std::min(forced_runs, std::max<size_t>(lines.size(), 1));
    workers = std::max(workers, std::min<size_t>(count, 4));
  } else if (workers > 1 && bytes / std::max<size_t>(lines.size(), 1) < (64u << 10)) {
    // Many small objects: the loop itself is the work. Few large ones are
    // written by one run whose streams are transformed on every core.
    count = std::min(lines.size(), workers * 16);
  }

  auto single = [&] {
    LoopInput whole = in;
    whole.defer_streams = workers > 1;
    ObjectRun run;
    run.out = std::move(out);
    int rc = WriteObjects(whole, 0, lines.size(), run);
    out = std::move(run.out);
    if (rc != 0) return rc;
    for (size_t k = 0; k < run.object_at.size(); ++k) {
      if (run.object_at[k] >= 0) offsets[static_cast<size_t>(lines[k].number)] = run.object_at[k];
    }
    return 0;
  };
  if (count <= 1) return single();

  std::vector<ObjectRun> runs(count);
  std::vector<int> codes(count, 0);
  const size_t share = bytes / count;
  ParallelFor(count, workers, [&](size_t i) {
    runs[i].out.Reserve(share + share / 4 + 65536);
    codes[i] = WriteObjects(in, lines.size() * i / count, lines.size() * (i + 1) / count, runs[i]);
  });

  struct Segment {
    ObjectRun* run;
    size_t from;  // byte in run->out
    size_t at;    // byte in out
  };
  std::vector<Segment> segments;
  bool joined = std::all_of(codes.begin(), codes.end(), [](int c) { return c == 0; });
  size_t line = 0;  // the next line the joined output needs
  size_t at = out.size();
  for (ObjectRun& run : runs) {
    if (!joined) break;
    if (line >= run.stop) continue;  // written whole by the run before
    const size_t j = line - run.first;
    if (run.length_pending[j]) {
      joined = false;
      break;
    }
    size_t from = run.out.size();
    for (size_t k = j; k < run.object_at.size(); ++k) {
      if (run.object_at[k] < 0) continue;
      if (from == run.out.size()) from = static_cast<size_t>(run.object_at[k]);
      const int64_t offset = static_cast<int64_t>(at) + run.object_at[k] - static_cast<int64_t>(from);
      if (offset > limits::kMaxOutputBytes) return Fail(kErrSecuredTooLarge);
      offsets[static_cast<size_t>(lines[run.first + k].number)] = offset;
    }
    segments.push_back({&run, from, at});
    at += run.out.size() - from;
    line = run.stop;
  }
  if (!joined) {
    std::fill(offsets.begin(), offsets.end(), 0);
    runs.clear();
    return single();
  }
  if (parts != nullptr) {
    // Left apart for the caller's save: the size covers the objects, whose
    // bytes are never placed here.
    parts->Clear();
    parts->pieces.push_back({nullptr, out.size(), nullptr});
    parts->blocks.reserve(segments.size());
    for (const Segment& s : segments) {
      parts->blocks.push_back(std::move(s.run->out));
      const Buffer& block = parts->blocks.back();
      parts->pieces.push_back({block.data() + s.from, block.size() - s.from, nullptr});
    }
    out.Resize(at);
    return 0;
  }
  out.Resize(at);
  ParallelFor(segments.size(), workers, [&](size_t i) {
    const Segment& s = segments[i];
    std::memcpy(out.data() + s.at, s.run->out.data() + s.from, s.run->out.size() - s.from);
    s.run->out.Release();
  });
  return 0;
}

int WriteImage(DocumentImage& image, const ObjectTable& table, const FileKey& file_key,
               int key_length, SecureMode mode, const SecuredWriteContext& ctx, Buffer& out) {
  Cur begin = image.begin();
  Cur end = image.end();
  const EncryptValues& values = *ctx.values;
  const bool encrypt = mode == SecureMode::kEncrypt;

  const int64_t highest = std::max<int64_t>(table.MaxNumber(), 0);
  std::vector<int64_t> offsets(static_cast<size_t>(highest) + 1, 0);

  // Header: everything before the first token.
  Cur first = begin;
  SkipSpace(first, end);
  out.Append(begin, first);

  int64_t root_generation = ctx.root_generation;
  if (const XrefLine* root = table.Find(ctx.root_number)) root_generation = root->generation;

  OutputStamp stamp;
  if (ctx.info_number != 0) stamp = ctx.stamp ? ctx.stamp() : PrepareOutputStamp();
  LoopInput in;
  in.begin = begin;
  in.end = end;
  in.table = &table;
  in.file_key = &file_key;
  in.key_length = key_length;
  in.mode = mode;
  in.ctx = &ctx;
  in.stamp = &stamp;
  if (int rc = WriteAllObjects(in, ctx.object_runs, out, offsets, ctx.parts); rc != 0) return rc;

  int64_t entries = highest + 1;
  int64_t encrypt_number = 0;
  int64_t encrypt_offset = 0;
  if (encrypt) {
    encrypt_number = highest + 1;
    entries = highest + 2;
    encrypt_offset = static_cast<int64_t>(out.size());
    out.AppendInt(encrypt_number);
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

  const int64_t xref_offset = static_cast<int64_t>(out.size());
  if (xref_offset > limits::kMaxOutputBytes) return Fail(kErrSecuredTooLarge);
  out.Reserve(out.size() + static_cast<size_t>(entries) * kXrefLineBytes + 512);
  AppendXrefHeader(out, entries);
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
    if (!AppendXrefLine(out, offset, generation, offset == 0 ? 'f' : 'n')) {
      return Fail(kErrSecuredTooLarge);
    }
  }
  if (encrypt && !AppendXrefLine(out, encrypt_offset, 0, 'n')) return Fail(kErrSecuredTooLarge);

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
  return 0;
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

uint64_t SecuredParts::size() const {
  uint64_t total = 0;
  for (const OutputPiece& piece : pieces) total += piece.size;
  return total;
}

void SecuredParts::Clear() {
  pieces.clear();
  blocks.clear();
  frame.Release();
}

void SecuredParts::JoinInto(Buffer& out) const {
  out.Clear();
  out.Reserve(static_cast<size_t>(size()));
  for (const OutputPiece& piece : pieces) out.Append(piece.data, piece.size);
}

int WriteSecuredImage(DocumentImage& image, const ObjectTable& table, const FileKey& key,
                      int key_length, SecureMode mode, const SecuredWriteContext& context) {
  if (context.values == nullptr) return Fail(kErrSecuredMalformed);
  {
    Buffer out;
    // Room for the whole document at once in most cases.
    out.Reserve(image.size() + image.size() / 2 + 32768);
    if (context.parts != nullptr) context.parts->Clear();
    int rc = WriteImage(image, table, key, key_length, mode, context, out);
    if (rc != 0) {
      if (context.parts != nullptr) context.parts->Clear();
      return rc;
    }
    if (context.parts != nullptr && !context.parts->empty()) {
      // The frame holds the header, a gap as long as the objects, and the
      // table; the pieces take the header and the table from it.
      SecuredParts& parts = *context.parts;
      const size_t header = parts.pieces.front().size;
      size_t objects = 0;
      for (size_t k = 1; k < parts.pieces.size(); ++k) objects += parts.pieces[k].size;
      parts.frame = std::move(out);
      parts.pieces.front().data = parts.frame.data();
      parts.pieces.push_back({parts.frame.data() + header + objects,
                              parts.frame.size() - header - objects, nullptr});
      image.bytes.Release();
      image.mapping.reset();
    } else {
      image.bytes = std::move(out);
    }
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

  // Every byte of the image is read from here on.
  if (doc.image.mapped()) {
    if (FileService* service = CurrentFileService()) service->WillReadAll(*doc.image.mapping);
  }
  SecuredWriteContext context;
  context.values = &values;
  context.UseDocument(doc, trailer);
  context.plain = decrypt && doc.converted ? &conversion : nullptr;
  context.stamp = options.stamp;
  context.parts = options.parts;
  context.progress = options.progress;
  if (WriteSecuredImage(doc.image, doc.table, security.file_key, values.key_length, mode,
                        context) != 0) {
    if (ReaderError() == kErrSecuredCancelled) return give_back(SecureResult::kUnreadable);
    // A table that reads but points beside its objects: rebuilt by the
    // object scan, the document is written once more.
    if (doc.converted || doc.repaired) return give_back(SecureResult::kUnreadable);
    ReaderError() = 0;
    if (!RebuildByObjectScan(doc, trailer, options.progress) || !HasRoot(doc)) {
      return give_back(SecureResult::kUnreadable);
    }
    if (!decrypt && trailer.encrypt_key != nullptr) return give_back(SecureResult::kEncrypted);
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
