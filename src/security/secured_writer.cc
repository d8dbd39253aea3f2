#include "security/secured_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/limits.h"
#include "base/parallel.h"
#include "base/progress.h"
#include "pdfread/objects.h"
#include "pdfread/scanner.h"
#include "pdfread/xref_lines.h"
#include "security/crypto.h"
#include "security/object_scan.h"
#include "security/ordered_stretches.h"
#include "security/rc4.h"
#include "security/string_crypt.h"

namespace tavrix {

namespace {

int Fail(int code) {
  ReaderError() = code;
  return code;
}

void AppendRef(Buffer& out, int64_t number, int64_t generation) {
  out.AppendInt(number);
  out.Push(' ');
  out.AppendInt(generation);
}

// The most the new Info object's text may take, its "endobj" line included.
constexpr size_t kMaxInfoBytes = 499;
constexpr std::string_view kEndobjLine = "endobj\n";

// Writes the Info object's body: encrypted strings in encrypt mode, the text
// as it stands otherwise.
int WriteInfoBody(const OutputStamp& stamp, SecureMode mode, const ObjectKey& key, Buffer& out,
                  std::vector<unsigned char>& work) {
  std::string text =
      "<<\n/CreationDate (" + stamp.creation_time + ")\n/Producer (" + stamp.producer + ")\n>>\n";
  if (text.size() + kEndobjLine.size() > kMaxInfoBytes) return Fail(kErrSecuredInfoText);
  if (mode == SecureMode::kEncrypt) {
    int rc = CopyWithStringCrypt(text.data(), text.data() + text.size(), key, true, out, work);
    if (rc != 0) return rc;
  } else {
    out.Append(text);
  }
  out.Append(kEndobjLine);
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

ObjectKey StringKey(const LoopInput& in, int64_t number, int64_t generation) {
  return ComputeObjectKey(*in.file_key, in.key_length, number, generation,
                          in.ctx->values->string_method);
}

ObjectKey StreamKey(const LoopInput& in, int64_t number, int64_t generation) {
  return ComputeObjectKey(*in.file_key, in.key_length, number, generation,
                          in.ctx->values->stream_method);
}

// A line whose offset holds another object, one the table itself places
// there: a stray entry (qpdf's hybrid files give their cross-reference
// stream one), with no object of its own to write.
bool StrayEntry(const LoopInput& in, const XrefLine& line) {
  if (LocateObjectBody(in.begin, in.end, line.offset, line.number) != nullptr) return false;
  ReaderError() = 0;
  if (line.offset <= 0 || line.offset >= in.end - in.begin) return false;
  Cur p = in.begin + line.offset;
  const int64_t other = ReadUnsignedInteger(p, in.end);
  ReaderError() = 0;
  if (other < 0 || other == line.number) return false;
  const XrefLine* owner = in.table->Find(other);
  const bool stray = owner != nullptr && owner->offset == line.offset &&
                     LocateObjectBody(in.begin, in.end, line.offset, other) != nullptr;
  ReaderError() = 0;
  return stray;
}

bool IsAes(const ObjectKey& key) {
  return key.method == CryptMethod::kAes128 || key.method == CryptMethod::kAes256;
}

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
int AppendStreamData(const LoopInput& in, Cur data, size_t n, const ObjectKey* key, ObjectRun& run,
                     OrderedStretches& stretches, char& last) {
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

// The length of an AES stream's data once transformed: decrypting drops the
// IV and the padding (read from the last block), encrypting adds an IV and
// pads to whole blocks. -1 for data too short or badly padded.
int64_t AesStreamLength(const LoopInput& in, Cur data, size_t n, const ObjectKey& key) {
  if (in.mode == SecureMode::kEncrypt)
    return static_cast<int64_t>(kAesBlock + (n / kAesBlock + 1) * kAesBlock);
  if (n == 0) return 0;  // an empty stream is left as it is
  if (n < 2 * kAesBlock || n % kAesBlock != 0) return -1;
  std::array<unsigned char, 2 * kAesBlock> tail;
  CopySource(*in.image, data + n - tail.size(), tail.size(), reinterpret_cast<char*>(tail.data()));
  AesCbc aes(key.span(), std::span<const unsigned char, kAesBlock>(tail.data(), kAesBlock), false);
  std::span<unsigned char> last(tail.data() + kAesBlock, kAesBlock);
  if (!aes.Transform(last)) return -1;
  const size_t pad = last[kAesBlock - 1];
  if (pad == 0 || pad > kAesBlock) return -1;
  for (size_t i = kAesBlock - pad; i < kAesBlock; ++i) {
    if (last[i] != pad) return -1;
  }
  return static_cast<int64_t>(n - kAesBlock - pad);
}

// Appends `n` bytes of AES stream data transformed under `key`, in pieces
// as AppendStreamData does. 0 or a failure code.
int AppendAesStreamData(const LoopInput& in, Cur data, size_t n, const ObjectKey& key,
                        ObjectRun& run, OrderedStretches& stretches, char& last) {
  Buffer& out = run.out();
  const bool encrypt = in.mode == SecureMode::kEncrypt;
  std::array<unsigned char, kAesBlock> iv;
  if (encrypt) {
    RandomNonce(iv);
    out.Append(reinterpret_cast<const char*>(iv.data()), iv.size());
  } else {
    if (n == 0) return 0;
    CopySource(*in.image, data, kAesBlock, reinterpret_cast<char*>(iv.data()));
    data += kAesBlock;
    n -= kAesBlock;
  }
  AesCbc aes(key.span(), iv, encrypt);
  if (!aes.ok()) return kErrSecuredCipher;
  for (size_t at = 0; at < n; at += kStreamPiece) {
    if (Stopped(*in.ctx)) return kErrSecuredCancelled;
    if (out.size() >= stretches.spill_bytes()) {
      if (int rc = stretches.Spill(run, false); rc != 0) return rc;
    }
    const size_t piece = std::min(kStreamPiece, n - at);
    const size_t pos = out.size();
    out.Resize(pos + piece);
    CopySource(*in.image, data + at, piece, out.data() + pos);
    // Whole blocks now; a short tail of the last piece waits for its padding.
    const size_t whole = piece - piece % kAesBlock;
    if (!aes.Transform(std::span<char>(out.data() + pos, whole))) return kErrSecuredCipher;
  }
  if (encrypt) {
    const size_t pad = kAesBlock - n % kAesBlock;
    out.Resize(out.size() + pad);
    std::memset(out.data() + out.size() - pad, static_cast<int>(pad), pad);
    if (!aes.Transform(std::span<char>(out.data() + out.size() - kAesBlock, kAesBlock))) {
      return kErrSecuredCipher;
    }
  } else {
    // AesStreamLength has checked the padding of the same last block.
    const size_t pad = static_cast<unsigned char>(out.data()[out.size() - 1]);
    out.Resize(out.size() - pad);
  }
  if (out.size() > 0) last = out.data()[out.size() - 1];
  return 0;
}

// Writes a stream object from its value on: the dictionary with its
// strings transformed, the data, and the end. 0 or a failure code.
int WriteStream(const LoopInput& in, const XrefLine& line, Cur value, ObjectScan& scan, bool crypt,
                ObjectRun& run, OrderedStretches& stretches) {
  Buffer& out = run.out();
  const ObjectKey key = StringKey(in, line.number, line.generation);
  const ObjectKey data_key = StreamKey(in, line.number, line.generation);
  const bool encrypt = in.mode == SecureMode::kEncrypt;
  auto copy = [&](Cur from, Cur to) {
    if (!crypt) {
      out.Append(from, to);
      return 0;
    }
    return CopyWithStringCrypt(from, to, key, encrypt, out, run.scratch->work);
  };
  // No /Length, or one naming no usable object: the data ends at its
  // "endstream" as for a wrong one, and the written dictionary says so.
  const bool no_length = scan.length < 0;
  // A /Length of another kind (a string, an array) takes the number in
  // place of its text.
  if (no_length &&
      (!StartsWith(value, scan.data, "<<") ||
       (scan.length_key && scan.ref_begin == nullptr && scan.length_begin == nullptr))) {
    return kErrSecuredNoLength;
  }
  // A damaged or missing "endstream" right before "endobj" leaves the
  // /Length bytes as the data; the keyword is written anew below.
  if (!EndsAtEndstream(scan.data, scan.length, in.end) &&
      EndobjAfterDamagedStream(scan.data, scan.length, in.end) == nullptr) {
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
  // Metadata left in clear by the document stays so.
  const bool data_crypt = crypt && data_key.method != CryptMethod::kIdentity &&
                          !(scan.metadata && !in.ctx->values->encrypt_metadata);
  const bool aes = data_crypt && IsAes(data_key);
  const size_t length = static_cast<size_t>(scan.length);
  int64_t written_length = scan.length;
  if (aes) {
    written_length = AesStreamLength(in, scan.data, length, data_key);
    if (written_length < 0) return kErrSecuredCipher;
  }

  if (scan.length_begin != nullptr) {
    if (int rc = copy(value, scan.length_begin); rc != 0) return rc;
    out.AppendInt(written_length);
    if (int rc = copy(scan.length_end, scan.data); rc != 0) return rc;
  } else if ((aes || no_length) && scan.ref_begin != nullptr) {
    // AES changes the length: the new one is written in place of the
    // reference, which may name an object written before this one (or
    // none that holds a length).
    if (int rc = copy(value, scan.ref_begin); rc != 0) return rc;
    out.AppendInt(written_length);
    if (int rc = copy(scan.ref_end, scan.data); rc != 0) return rc;
  } else if (no_length) {
    if (int rc = copy(value, value + 2); rc != 0) return rc;
    out.Append("/Length ");
    out.AppendInt(written_length);
    out.Push(' ');
    if (int rc = copy(value + 2, scan.data); rc != 0) return rc;
  } else {
    if (int rc = copy(value, scan.data); rc != 0) return rc;
    run.pending_length_object = scan.length_object;
    run.pending_length = scan.length;
  }
  // The keyword needs its line end: without it the data would run on
  // from "stream" and no reader could tell where it starts.
  if (out.data()[out.size() - 1] != '\n') out.Push('\n');
  char last = '\n';
  const int rc = aes ? AppendAesStreamData(in, scan.data, length, data_key, run, stretches, last)
                     : AppendStreamData(in, scan.data, length, data_crypt ? &data_key : nullptr,
                                        run, stretches, last);
  if (rc != 0) return rc;
  // Data that went through AES always gets a line end of its own: a
  // reader that looks for "endstream" would take a final CR or LF of the
  // data for it, and lose a byte of whole blocks or of the plain text.
  if (aes || (last != '\n' && last != '\r')) out.Push('\n');
  out.Append("endstream\n");
  out.Append("endobj\n");
  return 0;
}

// A /Pages node's direct /Count number that disagrees with the leaves the
// page analysis found under it: other readers believe the /Count.
struct CountText {
  Cur begin = nullptr;
  Cur end = nullptr;
  int64_t leaves = 0;
};

bool FindCountToCorrect(const SecuredWriteContext& ctx, int64_t number, Cur value, Cur endobj,
                        CountText& count) {
  if (ctx.page_counts == nullptr) return false;
  auto it = ctx.page_counts->find(number);
  if (it == ctx.page_counts->end() || endobj - value < 2 || value[0] != '<' || value[1] != '<')
    return false;
  Cur p = FindEntryValue("/Count", value + 2, endobj);
  ReaderError() = 0;
  if (p == nullptr) return false;
  if (!SkipSpace(p, endobj)) return false;
  Cur q = p;
  while (q < endobj && (IsDigit(*q) || *q == '+' || *q == '-' || *q == '.')) ++q;
  if (q == p || (q < endobj && !IsWhite(*q) && !IsDelimiter(*q))) return false;
  // "N G R": an indirect /Count keeps its object.
  Cur after = q;
  if (SkipSpace(after, endobj) && IsDigit(*after)) return false;
  const std::string leaves = std::to_string(it->second);
  if (std::string_view(p, static_cast<size_t>(q - p)) == leaves) return false;
  count = {p, q, it->second};
  return true;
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
    run.pending_length_object = -1;
    return WriteInfoBody(*in.stamp, in.mode, StringKey(in, number, generation), out,
                         run.scratch->work);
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
  const bool crypt =
      in.mode == SecureMode::kEncrypt || ctx.plain == nullptr || !ctx.plain->IsPlain(number);
  ObjectScan scan;
  int kind = ScanObjectForStream(value, in.end, source, scan);
  if (kind == kScanXrefStream) {
    out.Append(value, scan.endobj);
    out.Append("endobj\n");
    return 0;
  }
  if (kind == kScanNoStream) {
    auto copy = [&](Cur from, Cur to) {
      if (!crypt) {
        out.Append(from, to);
        return 0;
      }
      if (CopyWithStringCrypt(from, to, StringKey(in, number, generation),
                              in.mode == SecureMode::kEncrypt, out, run.scratch->work) != 0) {
        return ReaderError() == kErrSecuredCipher ? kErrSecuredCipher : kErrSecuredString;
      }
      return 0;
    };
    CountText count;
    if (FindCountToCorrect(ctx, number, value, scan.endobj, count)) {
      if (int rc = copy(value, count.begin); rc != 0) return rc;
      out.AppendInt(count.leaves);
      if (int rc = copy(count.end, scan.endobj); rc != 0) return rc;
    } else if (int rc = copy(value, scan.endobj); rc != 0) {
      return rc;
    }
    out.Append("endobj\n");
    return 0;
  }
  if (kind != kScanStream && kind != kScanNoLength) return kErrSecuredMalformed;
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
    if (StrayEntry(in, line)) continue;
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

// Hands `piece` to the target; 0 or a failure code.
int HandOver(const OutputPiece& piece, OutputTarget& target, int64_t& written) {
  const SaveOutcome saved = target.Write({&piece, 1});
  if (saved == SaveOutcome::kCancelled) return kErrSecuredCancelled;
  if (saved != SaveOutcome::kSaved) return kErrSecuredOutput;
  written += static_cast<int64_t>(piece.size);
  return 0;
}

// Hands the bytes in `block` to the target and empties it; 0 or a failure
// code.
int HandOver(Buffer& block, OutputTarget& target, int64_t& written) {
  const int rc = HandOver(OutputPiece{block.data(), block.size(), nullptr}, target, written);
  if (rc == 0) block.Clear();
  return rc;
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

// The name of a crypt filter's method.
const char* MethodName(CryptMethod method) {
  switch (method) {
    case CryptMethod::kRc4:
      return "V2";
    case CryptMethod::kAes128:
      return "AESV2";
    case CryptMethod::kAes256:
      return "AESV3";
    case CryptMethod::kIdentity:
      break;
  }
  return "None";
}

void AppendEntryString(std::string_view key, std::span<const unsigned char> bytes, Buffer& out) {
  out.Append(key);
  out.Append(" (");
  EscapeLiteralBytes(bytes, out);
  out.Append(")\n");
}

// /CF, /StmF and /StrF of V 4 and 5: one filter for streams (/StdCF), one
// more (/StrCF) when strings use another method, /Identity for none.
void AppendCryptFilters(const EncryptValues& values, Buffer& out) {
  const CryptMethod stm = values.stream_method;
  const CryptMethod str = values.string_method;
  const int bytes = values.v == 5 ? 32 : 16;
  auto filter = [&](std::string_view name, CryptMethod method) {
    out.Append(name);
    out.Append(" <<\n/AuthEvent /DocOpen\n/CFM /");
    out.Append(MethodName(method));
    out.Append("\n/Length ");
    out.AppendInt(bytes);
    out.Append("\n>>\n");
  };
  const bool str_own = str != CryptMethod::kIdentity && str != stm;
  if (stm != CryptMethod::kIdentity || str != CryptMethod::kIdentity) {
    out.Append("/CF <<\n");
    if (stm != CryptMethod::kIdentity) filter("/StdCF", stm);
    if (str_own) filter("/StrCF", str);
    if (stm == CryptMethod::kIdentity && !str_own) filter("/StdCF", str);
    out.Append(">>\n");
  }
  out.Append("/StmF /");
  out.Append(stm == CryptMethod::kIdentity ? "Identity" : "StdCF");
  out.Append("\n/StrF /");
  out.Append(str == CryptMethod::kIdentity ? "Identity" : str_own ? "StrCF" : "StdCF");
  out.Append("\n");
  if (!values.encrypt_metadata) out.Append("/EncryptMetadata false\n");
}

// The Encrypt dictionary of encrypt mode. V 1 and 2 keep the form they
// always had.
void AppendEncryptObject(int64_t number, const EncryptValues& values, int key_length, Buffer& out) {
  const bool modern = values.v >= 4;
  const size_t entry = values.r >= 5 ? 48 : 32;
  out.AppendInt(number);
  out.Append(" 0 obj\n<<\n/Filter /Standard\n");
  AppendEntryString("/O", std::span<const unsigned char>(values.o.data(), entry), out);
  AppendEntryString("/U", std::span<const unsigned char>(values.u.data(), entry), out);
  if (values.r >= 5) {
    AppendEntryString("/OE", values.oe, out);
    AppendEntryString("/UE", values.ue, out);
    if (values.perms_length == values.perms.size()) AppendEntryString("/Perms", values.perms, out);
  }
  out.Append("/P ");
  out.AppendInt(values.p);
  out.Append("\n/V ");
  out.AppendInt(values.v);
  out.Append("\n/R ");
  out.AppendInt(values.r);
  out.Append("\n");
  if (values.r == 3 || modern) {
    out.Append("/Length ");
    out.AppendInt(static_cast<int64_t>(key_length) * 8);
    out.Append("\n");
  }
  if (modern) AppendCryptFilters(values, out);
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

// The cross-reference table of the objects written, from "xref" to the
// Encrypt dictionary's line (`encrypt_offset`, 0 for none) after the
// highest number; `size` gets the trailer's /Size for it. Numbers without
// an object are listed as free, in one
// subsection, unless free numbers outnumber the written objects by more
// than kDenseFreeMargin (a hostile number far above the rest): then only
// runs of written objects are listed, each a subsection, so that the table
// stays in proportion to them. The margin is twice the free numbers the
// conversion may leave past a table's rows, which no ordinary file passes.
constexpr int64_t kDenseFreeMargin = 2 * 65536;

int AppendTable(const ObjectTable& table, const std::vector<int64_t>& offsets,
                int64_t encrypt_offset, Buffer& frame, OutputTarget& target, int64_t& written,
                int64_t& size) {
  const int64_t highest = static_cast<int64_t>(offsets.size()) - 1;
  const int64_t last = encrypt_offset != 0 ? highest + 1 : highest;
  auto offset_of = [&](int64_t n) {
    return n <= highest ? offsets[static_cast<size_t>(n)] : encrypt_offset;
  };
  int64_t in_use = 0;
  for (int64_t n = 1; n <= highest; ++n) in_use += offsets[static_cast<size_t>(n)] != 0;
  const bool sparse = highest - in_use > in_use + kDenseFreeMargin;
  const std::vector<XrefLine>& lines = table.lines();
  size_t next_line = 0;
  auto generation_of = [&](int64_t n) -> int64_t {
    if (n > highest) return 0;
    while (next_line < lines.size() && lines[next_line].number < n) ++next_line;
    return next_line < lines.size() && lines[next_line].number == n ? lines[next_line].generation
                                                                    : 0;
  };
  int64_t n = 1;
  size = last + 1;
  if (!sparse) AppendXrefHeader(frame, size);
  if (sparse) frame.Append("xref\n");
  while (n <= last) {
    int64_t run_end = last;
    if (sparse) {
      // The run of written numbers from n (0 heads the first one).
      run_end = n - 1;
      while (run_end < last && offset_of(run_end + 1) != 0) ++run_end;
      const int64_t from = n == 1 ? 0 : n;
      frame.AppendInt(from);
      frame.Push(' ');
      frame.AppendInt(run_end - from + 1);
      frame.Push('\n');
      if (from == 0 && !AppendXrefLine(frame, 0, 65535, 'f')) return kErrSecuredTooLarge;
    }
    if (sparse) size = run_end + 1;
    for (; n <= run_end; ++n) {
      // A number without a written object (a free entry, the dropped
      // Encrypt dictionary) is listed as free, so that no entry points at
      // offset 0.
      const int64_t offset = offset_of(n);
      if (!AppendXrefLine(frame, offset, generation_of(n), offset == 0 ? 'f' : 'n')) {
        return kErrSecuredTooLarge;
      }
      if (frame.size() >= kStretchBytes) {
        if (int rc = HandOver(frame, target, written); rc != 0) return rc;
      }
    }
    while (sparse && n <= last && offset_of(n) == 0) ++n;
  }
  return 0;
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
  // The Encrypt dictionary takes the number after the highest, which no
  // reader follows beyond the cap.
  if (encrypt && highest >= limits::kMaxObjectNumber) return kErrSecuredNumbersFull;
  std::vector<int64_t> offsets(static_cast<size_t>(highest) + 1, 0);

  // Header: everything before the first token; bytes before "%PDF-" that
  // are no comment are left behind. It is handed over from the image
  // itself, so that a header padded with a long run of zeros is not copied
  // into memory first.
  Cur from = begin;
  if (begin < end && *begin != '%') from += HeaderShift(begin, end);
  Cur first = from;
  SkipSpace(first, end);
  const MappedFile* file = image.file_of(from);
  if (file != nullptr && static_cast<size_t>(first - file->data()) > file->file_size())
    file = nullptr;
  Buffer frame;
  int64_t written = 0;
  if (int rc =
          HandOver(OutputPiece{from, static_cast<size_t>(first - from), file}, target, written);
      rc != 0) {
    return rc;
  }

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
  // Every object of the table is in the output, whatever the loop did.
  for (const XrefLine& line : table.lines()) {
    if (line.number == 0 || line.offset == 0 || line.type != 'n') continue;
    if (!encrypt && line.number == ctx.values->encrypt_number) continue;
    if (offsets[line.number] == 0 && !StrayEntry(in, line)) return kErrSecuredUnwritten;
  }

  int64_t entries = 0;
  const int64_t encrypt_number = encrypt ? highest + 1 : 0;
  const int64_t encrypt_offset = written;
  if (encrypt) AppendEncryptObject(encrypt_number, *ctx.values, key_length, frame);
  const int64_t xref_offset = written + static_cast<int64_t>(frame.size());
  if (xref_offset > limits::kMaxOutputBytes) return kErrSecuredTooLarge;
  if (int rc = AppendTable(table, offsets, encrypt ? encrypt_offset : 0, frame, target, written,
                           entries);
      rc != 0) {
    return rc;
  }
  AppendTrailer(ctx, encrypt, entries, root_generation, encrypt_number, xref_offset, frame);
  return HandOver(frame, target, written);
}

}  // namespace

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

}  // namespace tavrix
