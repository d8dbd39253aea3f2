#include "security/security_jobs.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <system_error>

#include "pdfread/document.h"
#include "pdfread/image.h"
#include "pdfread/progress.h"
#include "security/unlock.h"

namespace tavrix {

namespace {

bool Cancelled(const SecurityJobRequest& request) { return request.progress->cancelled(); }

// The name an existing output moves to: its last three characters become
// "bak".
std::filesystem::path BackupName(const std::filesystem::path& output) {
  std::string text = PathToUtf8(output);
  if (text.size() >= 3) text.resize(text.size() - 3);
  return PathFromUtf8(text + "bak");
}

// Reports the phase `id` of file i + 1 of n.
void ReportFile(const SecurityJobRequest& request, Phase id, int i, int n, int step) {
  request.progress->Report(ProgressPhase{id, i + 1, n}, step);
}

void Reading(const SecurityJobRequest& request, int i, int n) {
  ReportFile(request, Phase::kSecurityReading, i, n, i * 100 / n);
}

void Analyzing(const SecurityJobRequest& request, int i, int n) {
  // (i + 0.5) * 100 / n, truncated.
  ReportFile(request, Phase::kSecurityAnalyzing, i, n, (i * 200 + 100) / (2 * n));
}

void Writing(const SecurityJobRequest& request, int i, int n) {
  ReportFile(request, Phase::kSecurityWriting, i, n, (i + 1) * 100 / n);
}

// Saves `image` to `output`. With the backup setting an existing output is
// first moved to its backup name, and moved back when the new file cannot
// be written. Returns kDone, kWrittenCancelled or kCannotSave.
FileCode SaveOutput(const SecurityJobRequest& request, const std::filesystem::path& output,
               const DocumentImage& image, const SecuredParts& parts) {
  std::error_code ec;
  const std::filesystem::path backup = BackupName(output);
  bool backup_made = false;
  if (request.file_backup && CanOpenForReading(output)) {
    std::filesystem::remove(backup, ec);
    std::filesystem::rename(output, backup, ec);
    // A failed rename leaves the old file where it is; nothing to restore.
    backup_made = !ec;
  }
  bool written;
  if (parts.empty()) {
    written = request.write_file ? request.write_file(output, image.begin(), image.size())
                                 : WriteFileAtomically(output, image.begin(), image.size());
  } else if (request.write_file) {
    Buffer joined;
    parts.JoinInto(joined);
    written = request.write_file(output, joined.begin(), joined.size());
  } else {
    written = WriteFileAtomically(output, parts.pieces);
  }
  if (!written) {
    if (backup_made) {
      std::filesystem::remove(output, ec);
      std::filesystem::rename(backup, output, ec);
    }
    return FileCode::kCannotSave;
  }
  return Cancelled(request) ? FileCode::kWrittenCancelled : FileCode::kDone;
}

// The reading inside the writer polls the job's cancel flag too.
SecureOptions Options(const SecurityJobRequest& request) {
  SecureOptions options = request.options;
  if (options.progress == nullptr) options.progress = request.progress;
  return options;
}

std::string Cut(const std::string& password) {
  return password.substr(0, kMaxJobPassword);
}

}  // namespace

DocumentSecurity NewDocumentSecurity(const JobPasswords& passwords, std::string_view time_digits) {
  DocumentSecurity security;
  EncryptValues& v = security.values;
  v.filter = "Standard";
  v.v = 2;
  v.r = 3;
  v.length_bits = 128;
  v.key_length = 16;
  v.p = PermissionValue(passwords.permission_choices);
  const std::string owner = Cut(passwords.job_password);
  const std::string user = Cut(passwords.user_password);
  v.o = ComputeOwnerEntry(owner, user, v.r, v.key_length);
  v.o_length = v.o.size();
  FileIdentifier id = MakeFileIdentifier(time_digits, "", 0);
  std::copy(id.begin(), id.end(), v.id.begin());
  v.id_length = id.size();
  v.encrypt_metadata = true;
  ComputeUserEntry(user, KeyInputsOf(v), security.file_key, v.u);
  v.u_length = v.u.size();
  return security;
}

namespace {

FileCode EncryptOne(const SecurityJobRequest& request, const SecurityRecord& record, int i, int n) {
  Reading(request, i, n);
  if (!CanOpenForReading(record.input)) return FileCode::kNotFound;
  DocumentImage image;
  if (!LoadDocumentImage(record.input, image)) return FileCode::kCannotLoad;
  if (Cancelled(request)) return FileCode::kDone;

  Analyzing(request, i, n);
  const std::string digits = request.time_digits ? request.time_digits() : LocalTimeDigits();
  const DocumentSecurity security = NewDocumentSecurity(*request.passwords, digits);

  TrailerInfo trailer;
  SecuredParts parts;
  SecureOptions options = Options(request);
  options.parts = &parts;
  SecureResult secured =
      SecureImage(SecureMode::kEncrypt, record.input, image, security, trailer, options);
  if (Cancelled(request)) return FileCode::kDone;
  if (secured != SecureResult::kDone) return FileCodeOf(secured);

  Writing(request, i, n);
  return SaveOutput(request, record.output, image, parts);
}

FileCode DecryptOne(const SecurityJobRequest& request, const SecurityRecord& record, int i, int n) {
  JobPasswords& passwords = *request.passwords;
  passwords.source_was_encrypted = false;
  Reading(request, i, n);
  // A missing input is reported as missing, as Set Security does, rather
  // than as a load failure.
  if (!CanOpenForReading(record.input)) return FileCode::kNotFound;
  Document doc;
  if (!LoadDocumentImage(record.input, doc.image)) return FileCode::kCannotLoad;
  if (Cancelled(request)) return FileCode::kDone;

  Analyzing(request, i, n);
  TrailerInfo trailer;
  ReadDocument(doc, trailer, request.progress);
  // A document that only has cross-reference streams names /Encrypt in
  // them; the classic reading never gets that far.
  if (trailer.encrypt_key == nullptr && !FindStreamEncryption(doc, trailer)) {
    return FileCode::kEncryptionMismatch;
  }
  passwords.source_was_encrypted = true;
  passwords.owner_password_required = true;
  SecuredParts parts;
  SecureOptions options = Options(request);
  options.parts = &parts;
  DocumentSecurity security;
  UnlockResult unlocked = UnlockDocument(record.input, doc, trailer, passwords, request.prompt,
                                         record.output, security, options);
  if (unlocked != UnlockResult::kDone) return FileCodeOf(unlocked);
  if (Cancelled(request)) return FileCode::kDone;

  Writing(request, i, n);
  return SaveOutput(request, record.output, doc.image, parts);
}

using OneFile = FileCode (*)(const SecurityJobRequest&, const SecurityRecord&, int, int);

JobStatus RunRecords(SecurityJobRequest& request, OneFile one) {
  JobStatus status = kJobDone;
  const int n = static_cast<int>(request.records.size());
  for (int i = 0; i < n; ++i) {
    SecurityRecord& record = request.records[static_cast<size_t>(i)];
    ReaderError() = 0;
    record.code = one(request, record, i, n);
    if (Cancelled(request)) {
      if (record.code == FileCode::kWrittenCancelled) {
        record.code = FileCode::kDone;
        // Every file was written completely: nothing was left undone.
        if (i + 1 == n) return status;
      } else {
        record.code = FileCode::kNotHandled;
      }
      for (int j = i + 1; j < n; ++j) {
        request.records[static_cast<size_t>(j)].code = FileCode::kNotHandled;
      }
      return kJobCancelled;
    }
    if (status == kJobDone && record.code != FileCode::kDone) {
      status = SecurityJobStatus(record.code);
    }
  }
  return status;
}

// The job boundary of one file: whatever escapes the work becomes the
// file's code here, memory exhaustion as the code for it.
FileCode OneFileGuarded(OneFile one, const SecurityJobRequest& request,
                        const SecurityRecord& record, int index, int count) {
  try {
    return one(request, record, index, count);
  } catch (const std::bad_alloc&) {
    return FileCode::kCannotLoad;
  } catch (...) {
    return FileCode::kUnreadable;
  }
}

}  // namespace

FileCode FileCodeOf(SecureResult result) {
  switch (result) {
    case SecureResult::kDone: return FileCode::kDone;
    case SecureResult::kEncrypted: return FileCode::kEncryptionMismatch;
    case SecureResult::kUnreadable: return FileCode::kUnreadable;
    case SecureResult::kCannotOpen: return FileCode::kNotFound;
    case SecureResult::kCannotLoad: return FileCode::kCannotLoad;
  }
  return FileCode::kUnreadable;
}

FileCode FileCodeOf(UnlockResult result) {
  switch (result) {
    case UnlockResult::kDone: return FileCode::kDone;
    case UnlockResult::kCancelled: return FileCode::kPasswordCancelled;
    case UnlockResult::kXrefStream: return FileCode::kEncryptionMismatch;
    case UnlockResult::kUnsupported: return FileCode::kUnreadable;
    case UnlockResult::kCannotOpen: return FileCode::kNotFound;
    case UnlockResult::kNotPermitted: return FileCode::kNotPermitted;
    case UnlockResult::kCannotLoad: return FileCode::kCannotLoad;
  }
  return FileCode::kUnreadable;
}

JobStatus SecurityJobStatus(FileCode first_failure) { return static_cast<JobStatus>(first_failure); }

FileCode FailingFileCode(JobStatus status) { return static_cast<FileCode>(status); }

FileCode SecureOneFile(const SecurityJobRequest& request, const SecurityRecord& record, int index,
                       int count) {
  return OneFileGuarded(&EncryptOne, request, record, index, count);
}

FileCode UnsecureOneFile(const SecurityJobRequest& request, const SecurityRecord& record,
                         int index, int count) {
  return OneFileGuarded(&DecryptOne, request, record, index, count);
}

JobStatus SetSecurityJob(SecurityJobRequest& request) {
  return RunRecords(request, &SecureOneFile);
}

JobStatus RemoveSecurityJob(SecurityJobRequest& request) {
  return RunRecords(request, &UnsecureOneFile);
}

}  // namespace tavrix
