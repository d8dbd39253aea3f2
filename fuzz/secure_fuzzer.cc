// The security writer with a fixed key. The fuzzer's bytes are encrypted as
// Set Security does (RC4, 128 bits, revision 3, fixed passwords and
// identifier; AES-128, revision 4, with the same key; or AES-256, revision
// 6, with the key made once per run, as a byte in the input's middle
// chooses); what comes out must unlock again
// with its owner password and decrypt into a readable document. The same bytes are also decrypted
// as they stand, as if they were a document encrypted under that key, and written in stretches side
// by side (in memory or handed to a target as they are made) to compare with one run. Decrypt mode
// only reads from a path, so its inputs go to one reused scratch file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "fuzz_support.h"
#include "pdfread/document.h"
#include "security/handler.h"
#include "security/secure_image.h"
#include "security/security_jobs.h"
#include "security/unlock.h"

namespace tavrix {
namespace {

constexpr char kOwnerPassword[] = "owner";
constexpr char kUserPassword[] = "user";

OutputStamp FixedStamp() {
  return OutputStamp{"20260101000000", ProducerText()};
}

// The security Set Security gives a file, with nothing taken from the
// clock.
DocumentSecurity FixedSecurity(NewCipher cipher) {
  JobPasswords passwords;
  passwords.user_password = kUserPassword;
  passwords.job_password = kOwnerPassword;
  passwords.cipher = cipher;
  return NewDocumentSecurity(passwords, "20260101000000");
}

// AES-128 (V 4, R 4), which Set Security never makes but a merge of an
// AES-128 source writes: the RC4 values under the crypt filters of V 4
// (revision 4 computes its entries as revision 3 does while the metadata is
// encrypted).
DocumentSecurity FixedAes128Security() {
  DocumentSecurity security = FixedSecurity(NewCipher::kRc4);
  security.values.v = 4;
  security.values.r = 4;
  security.values.aes = true;
  security.values.stream_method = CryptMethod::kAes128;
  security.values.string_method = CryptMethod::kAes128;
  return security;
}

// The decrypted image must be a document our reader opens.
void CheckReadable(DocumentImage& image) {
  Document doc;
  doc.image = std::move(image);
  TrailerInfo trailer;
  TAVRIX_FUZZ_CHECK(ReadDocument(doc, trailer, nullptr));
  TAVRIX_FUZZ_CHECK(trailer.encrypt_key == nullptr);
}

// An image encrypted with AES, read and decrypted again with the fixed key.
Buffer DecryptedAgain(const Buffer& encrypted, const DocumentSecurity& fixed) {
  Document doc;
  fuzz::LoadFromMemory(reinterpret_cast<const uint8_t*>(encrypted.data()), encrypted.size(), doc);
  TrailerInfo trailer;
  TAVRIX_FUZZ_CHECK(ReadDocument(doc, trailer, nullptr));
  TAVRIX_FUZZ_CHECK(trailer.encrypt_key != nullptr);
  EncryptValues values;
  TAVRIX_FUZZ_CHECK(
      ReadEncryptDictionary(doc.image.begin(), doc.image.end(), doc.table, trailer, values) == 0);
  SecuredWriteContext context;
  context.values = &values;
  context.UseDocument(doc, trailer);
  context.stamp = FixedStamp;
  TAVRIX_FUZZ_CHECK(WriteSecuredImage(doc.image, doc.table, fixed.file_key, fixed.values.key_length,
                                      SecureMode::kDecrypt, context) == 0);
  return std::move(doc.image.bytes);
}

// Written in one run or in stretches side by side (left apart or joined),
// a document gives the same result and the same bytes; encrypted with AES,
// whose every string and stream takes a fresh IV, the same bytes once
// decrypted again (the sizes may differ: a stream whose random last byte is
// a line end gets none added before "endstream").
void CheckStretches(const uint8_t* data, size_t size, const DocumentSecurity& fixed) {
  Document plain;
  fuzz::LoadFromMemory(data, size, plain);
  TrailerInfo trailer;
  if (!ReadDocument(plain, trailer, nullptr)) return;
  SecuredWriteContext context;
  context.values = &fixed.values;
  context.UseDocument(plain, trailer);
  context.stamp = FixedStamp;
  DocumentImage one;
  DocumentImage many;
  one.bytes.Append(plain.image.begin(), plain.image.end());
  many.bytes.Append(plain.image.begin(), plain.image.end());
  const SecureMode mode = data[size - 1] & 1 ? SecureMode::kEncrypt : SecureMode::kDecrypt;
  context.object_runs = 1;
  const int key_length = fixed.values.key_length;
  const int whole = WriteSecuredImage(one, plain.table, fixed.file_key, key_length, mode, context);
  MemoryTarget streamed;
  context.object_runs = 2 + data[size - 1] % 7;
  // Blocks so small that stretches wait for their turns, and hand their
  // bytes over inside streams.
  context.stretch_bytes = data[size - 2] & 1 ? 1 + data[size - 2] % 64 : 0;
  context.target = data[size - 3] & 1 ? &streamed : nullptr;
  const int stretched =
      WriteSecuredImage(many, plain.table, fixed.file_key, key_length, mode, context);
  TAVRIX_FUZZ_CHECK(whole == stretched);
  if (whole != 0) return;
  const Buffer& written = context.target != nullptr ? streamed.bytes : many.bytes;
  if (mode == SecureMode::kEncrypt && fixed.values.aes) {
    TAVRIX_FUZZ_CHECK(DecryptedAgain(one.bytes, fixed).view() ==
                      DecryptedAgain(written, fixed).view());
    return;
  }
  TAVRIX_FUZZ_CHECK(one.bytes.view() == written.view());
}

void Secure(const uint8_t* data, size_t size, const fuzz::ScratchPath& scratch) {
  static const DocumentSecurity rc4 = FixedSecurity(NewCipher::kRc4);
  static const DocumentSecurity aes = FixedSecurity(NewCipher::kAes256);
  SecureOptions options;
  options.stamp = FixedStamp;
  if (size < fuzz::kShortestImage) return;
  static const DocumentSecurity aes128 = FixedAes128Security();
  const uint8_t choice = data[size / 2];
  const DocumentSecurity& fixed = choice & 1 ? aes : choice & 0x80 ? aes128 : rc4;
  // Decrypt mode over the bytes as they stand.
  if (fuzz::WriteBytes(scratch.path(), data, size)) {
    DocumentImage decrypted;
    TrailerInfo trailer;
    ReaderError() = 0;
    if (SecureImage(SecureMode::kDecrypt, scratch.path(), decrypted, fixed, trailer, options) ==
        SecureResult::kDone) {
      CheckReadable(decrypted);
    }
  }

  // Three more writes per input: kept to the small ones, where the fuzzer
  // spends most of its time anyway.
  if (size <= 65536) CheckStretches(data, size, fixed);

  // Encrypt mode, then the way back through UnlockDocument.
  Document doc;
  fuzz::LoadFromMemory(data, size, doc);
  TrailerInfo trailer;
  ReaderError() = 0;
  if (SecureImage(SecureMode::kEncrypt, {}, doc.image, fixed, trailer, options) !=
      SecureResult::kDone) {
    return;
  }
  const Buffer& encrypted = doc.image.bytes;
  if (!fuzz::WriteBytes(scratch.path(), reinterpret_cast<const uint8_t*>(encrypted.data()),
                        encrypted.size())) {
    return;
  }
  Document locked;
  fuzz::LoadFromMemory(reinterpret_cast<const uint8_t*>(encrypted.data()), encrypted.size(),
                       locked);
  TrailerInfo locked_trailer;
  TAVRIX_FUZZ_CHECK(ReadDocument(locked, locked_trailer, nullptr));
  TAVRIX_FUZZ_CHECK(locked_trailer.encrypt_key != nullptr);
  JobPasswords opener;
  opener.job_password = kOwnerPassword;
  opener.owner_password_required = true;
  DocumentSecurity opened;
  TAVRIX_FUZZ_CHECK(UnlockDocument(scratch.path(), locked, locked_trailer, opener, nullptr,
                                   "fuzz-r.pdf", opened, options) == UnlockResult::kDone);
  TAVRIX_FUZZ_CHECK(opened.file_key == fixed.file_key);
  CheckReadable(locked.image);
}

}  // namespace
}  // namespace tavrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tavrix::fuzz::ScratchPath scratch("secure");
  try {
    tavrix::Secure(data, size, scratch);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the documented failure of every job.
  }
  return 0;
}
