#include "security/unlock.h"

#include <string_view>

#include "pdfread/convert.h"

namespace tavrix {

bool FindStreamEncryption(Document& doc, TrailerInfo& trailer) {
  if (trailer.encrypt_key != nullptr || !trailer.needs_conversion) return false;
  TrailerInfo found = trailer;
  XrefResult result;
  if (!ReadXrefStreamTable(doc.image.begin(), doc.image.end(), result, found) ||
      found.encrypt_key == nullptr) {
    ReaderError() = 0;
    return false;
  }
  doc.table = std::move(result.table);
  doc.root_number = result.root_number;
  doc.root_generation = result.root_generation;
  trailer = found;
  return true;
}

UnlockResult UnlockResultOf(SecureResult result) {
  switch (result) {
    case SecureResult::kDone:
      return UnlockResult::kDone;
    case SecureResult::kEncrypted:
      return UnlockResult::kXrefStream;
    case SecureResult::kUnreadable:
      return UnlockResult::kUnsupported;
    case SecureResult::kCannotOpen:
      return UnlockResult::kCannotOpen;
    case SecureResult::kCannotLoad:
      return UnlockResult::kCannotLoad;
  }
  return UnlockResult::kUnsupported;
}

namespace {

// Reads the document's /Encrypt values and checks that they can be handled.
bool ReadSourceValues(const Document& doc, const TrailerInfo& trailer, EncryptValues& values) {
  int read = ReadEncryptDictionary(doc.image.begin(), doc.image.end(), doc.table, trailer, values);
  if (read != 0 && trailer.needs_conversion && trailer.encrypt_key != nullptr) {
    // A hybrid file may list the Encrypt object in its cross-reference
    // stream only.
    XrefResult streams;
    TrailerInfo found = trailer;
    if (ReadXrefStreamTable(doc.image.begin(), doc.image.end(), streams, found)) {
      read =
          ReadEncryptDictionary(doc.image.begin(), doc.image.end(), streams.table, found, values);
    }
  }
  if (read != 0) return false;
  if (IsSupportedHandler(values)) return true;
  ReaderError() = UnsupportedHandlerError(values);
  return false;
}

// Puts the decrypted image of `source` into the document.
UnlockResult Decrypt(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                     const DocumentSecurity& security, const SecureOptions& options) {
  DocumentImage decrypted;
  SecureResult rc =
      SecureImage(SecureMode::kDecrypt, source, decrypted, security, trailer, options);
  if (rc != SecureResult::kDone) return UnlockResultOf(rc);
  doc.image = std::move(decrypted);
  return UnlockResult::kDone;
}

}  // namespace

UnlockResult UnlockDocument(const std::filesystem::path& source, Document& doc,
                            TrailerInfo& trailer, JobPasswords& passwords, PasswordPrompt* prompt,
                            const std::filesystem::path& output_path, DocumentSecurity& security,
                            const SecureOptions& options) {
  EncryptValues& values = security.values;
  if (!ReadSourceValues(doc, trailer, values)) return UnlockResult::kUnsupported;

  const KeyInputs in = KeyInputsOf(values);
  FileKey key{};
  // Revisions 5 and 6 hash the password as text.
  const bool as_text = values.r >= 5 && passwords.password_text != nullptr;
  auto text = [&](std::string_view password) {
    return as_text ? passwords.password_text(std::string(password)) : std::string(password);
  };
  auto is_user = [&](std::string_view password) {
    return CheckUserPassword(text(password), in, key) == 1;
  };
  auto is_owner = [&](std::string_view password) {
    return CheckOwnerPassword(text(password), in, key) == 1;
  };

  // Revisions 5 and 6 take longer passwords: 127 characters, which may be
  // more bytes before they are text (PreparePassword cuts the text).
  const size_t longest = values.r < 5 ? kMaxJobPassword
                         : as_text    ? 4 * kMaxAesPassword
                                      : kMaxAesPassword;
  const bool refused = passwords.refuse_long_password && passwords.job_password.size() > longest;
  if (!refused && passwords.job_password.size() > longest) passwords.job_password.resize(longest);
  passwords.working_password = refused ? std::string() : passwords.job_password;
  bool typed_too_long = false;
  const PasswordForm form = passwords.owner_password_required ? PasswordForm::kRemoveSecurity
                                                              : PasswordForm::kExtractMerge;
  // The held password, when there is one, is tried before the first
  // question, so that question follows a wrong password too.
  bool after_wrong = !passwords.working_password.empty();
  // Asks once; the answer becomes the held and the working password.
  auto ask = [&]() -> bool {
    if (prompt == nullptr) return false;
    std::string typed;
    if (!prompt->Ask(form, output_path, after_wrong, typed)) return false;
    after_wrong = true;
    if (typed.size() > longest) {
      if (passwords.refuse_long_password) {
        typed_too_long = true;
        return false;
      }
      typed.resize(longest);
    }
    passwords.job_password = typed;
    passwords.working_password = typed;
    return true;
  };

  bool opened = false;
  if (ExtractionPermitted(values.r, values.p) && !passwords.owner_password_required) {
    // Extraction is allowed: any password that opens the document will do.
    opened = is_user("") || is_owner("") || is_user(passwords.working_password) ||
             is_owner(passwords.working_password);
    for (int attempt = 0; !opened && attempt < kPasswordAttempts; ++attempt) {
      if (!ask()) break;
      opened = is_user(passwords.working_password) || is_owner(passwords.working_password);
    }
  } else {
    // The owner password is needed, and the document must have one of its
    // own.
    if (is_owner("")) return UnlockResult::kNotPermitted;
    const std::string& held = passwords.working_password;
    if (is_user(held) && is_owner(held)) return UnlockResult::kNotPermitted;
    opened = is_owner(held);
    for (int attempt = 0; !opened && attempt < kPasswordAttempts; ++attempt) {
      if (!ask()) break;
      const bool user = is_user(passwords.working_password);
      const bool owner = is_owner(passwords.working_password);
      if (user && owner) return UnlockResult::kNotPermitted;
      opened = owner;  // the user password alone counts as wrong
    }
  }
  if (!opened) {
    if (refused || typed_too_long) passwords.held_too_long = true;
    return UnlockResult::kCancelled;
  }
  if (CheckPermissions(in, key) != 1) {
    ReaderError() = kErrDamagedSecurity;
    return UnlockResult::kUnsupported;
  }

  security.file_key = key;
  return Decrypt(source, doc, trailer, security, options);
}

OpenStatus OpenWithEmptyUserPassword(const std::filesystem::path& source, Document& doc,
                                     TrailerInfo& trailer) {
  return OpenWithPassword(source, doc, trailer, "");
}

OpenStatus OpenWithPassword(const std::filesystem::path& source, Document& doc,
                            TrailerInfo& trailer, std::string_view password) {
  DocumentSecurity security;
  if (!ReadSourceValues(doc, trailer, security.values)) return OpenStatus::kEncrypted;
  const KeyInputs in = KeyInputsOf(security.values);
  // A password longer than the revision takes is not tried, never cut.
  const size_t longest = security.values.r < 5 ? kMaxJobPassword : kMaxAesPassword;
  const bool tried = !password.empty() && password.size() <= longest;
  const bool opened = CheckUserPassword("", in, security.file_key) == 1 ||
                      (tried && (CheckUserPassword(password, in, security.file_key) == 1 ||
                                 CheckOwnerPassword(password, in, security.file_key) == 1));
  if (!opened || CheckPermissions(in, security.file_key) != 1) return OpenStatus::kEncrypted;
  return Decrypt(source, doc, trailer, security, {}) == UnlockResult::kDone
             ? OpenStatus::kOpen
             : OpenStatus::kEncrypted;
}

}  // namespace tavrix
