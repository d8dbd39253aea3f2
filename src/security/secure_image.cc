#include "security/secure_image.h"

#include "pdfread/document.h"
#include "pdfread/objects.h"
#include "security/rc4.h"

namespace tavrix {

namespace {

// Object stream data decrypted under each object stream's own key, with the
// document's stream method.
class StreamDecryptor : public ObjectStreamDecryptor {
 public:
  StreamDecryptor(const FileKey& key, const EncryptValues& values)
      : key_(key), key_length_(values.key_length), method_(values.stream_method) {}
  int64_t Decrypt(int64_t number, int64_t generation, std::span<char> data) override {
    ObjectKey key = ComputeObjectKey(key_, key_length_, number, generation, method_);
    if (method_ == CryptMethod::kIdentity) return static_cast<int64_t>(data.size());
    if (method_ == CryptMethod::kRc4) {
      Rc4Crypt(key.span(), data);
      return static_cast<int64_t>(data.size());
    }
    return DecryptAes(key.span(),
                      std::span(reinterpret_cast<unsigned char*>(data.data()), data.size()));
  }

 private:
  FileKey key_;
  int key_length_;
  CryptMethod method_;
};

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

SecureResult SecureImage(SecureMode mode, const std::filesystem::path& source, DocumentImage& image,
                         const DocumentSecurity& security, TrailerInfo& trailer,
                         const SecureOptions& options) {
  const bool decrypt = mode == SecureMode::kDecrypt;
  // Decrypt mode, and encrypt mode without an image, open the source file.
  const bool from_file = decrypt || (image.size() == 0 && !source.empty());
  Document doc;
  if (!from_file) doc.image = std::move(image);
  // The image goes back to the caller on every failure of encrypt mode.
  auto give_back = [&](SecureResult code) {
    if (!decrypt) image = std::move(doc.image);
    return code;
  };

  const EncryptValues& values = security.values;
  StreamDecryptor decryptor(security.file_key, values);
  DecryptingConversion conversion;
  conversion.decryptor = &decryptor;
  // One conversion-or-repair pass at most. Encrypt mode refuses an
  // encrypted document at every reading: a hybrid file names /Encrypt in its
  // classic trailer only, and the converted image's trailer no longer shows
  // it. Decrypt mode decrypts the object streams as it converts them.
  OpeningHooks hooks;
  hooks.progress = options.progress;
  hooks.passes = decrypt ? 1 : 2;
  hooks.refuse_encrypted = !decrypt;
  if (decrypt) {
    hooks.convert = [&conversion](DocumentImage& converted, TrailerInfo& t) {
      ConvertOptions decrypting;
      decrypting.decrypting = &conversion;
      return ConvertXrefStreams(converted, t, decrypting);
    };
  }
  hooks.accept = [&options, decrypt](Document& opened, TrailerInfo&) {
    return HasRoot(opened) && (decrypt || !options.accept || options.accept(opened));
  };
  // A converted image of an encrypted source holds decrypted objects that a
  // scan would take for encrypted ones.
  hooks.may_rebuild = [decrypt](const Document& opened) {
    return !opened.repaired && !(decrypt && opened.converted);
  };
  hooks.watch = options.watch;
  if (options.loaded) {
    hooks.loaded = [&options, &doc] { options.loaded(doc.image.size()); };
  }
  const OpenOutcome opened =
      from_file ? OpenDocument(source, doc, trailer, hooks) : OpenDocument(doc, trailer, hooks);
  switch (opened.status) {
    case OpenStatus::kOpen:
      break;
    case OpenStatus::kNotFound:
      return give_back(SecureResult::kCannotOpen);
    case OpenStatus::kNotLoaded:
      return give_back(SecureResult::kCannotLoad);
    case OpenStatus::kEncrypted:
      return give_back(SecureResult::kEncrypted);
    default:
      return give_back(SecureResult::kUnreadable);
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
  PageCounts counts;
  if (options.page_counts) counts = options.page_counts(doc);
  context.page_counts = &counts;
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
    if (!RebuildByObjectScan(doc, trailer, options.progress) || !HasRoot(doc) ||
        (!decrypt && options.accept && !options.accept(doc))) {
      return give_back(SecureResult::kUnreadable);
    }
    if (!decrypt && trailer.encrypt_key != nullptr) return give_back(SecureResult::kEncrypted);
    if (options.target != nullptr && options.target->Restart() != SaveOutcome::kSaved) {
      ReaderError() = kErrSecuredOutput;
      return give_back(SecureResult::kUnreadable);
    }
    context.UseDocument(doc, trailer);
    if (options.page_counts) counts = options.page_counts(doc);
    if (WriteSecuredImage(doc.image, doc.table, security.file_key, values.key_length, mode,
                          context) != 0) {
      return give_back(SecureResult::kUnreadable);
    }
  }
  image = std::move(doc.image);
  return SecureResult::kDone;
}

}  // namespace tavrix
