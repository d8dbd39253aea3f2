#include "security/security_jobs.h"

#include <algorithm>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/progress.h"
#include "pdfread/document.h"
#include "pdfread/image.h"
#include "security/unlock.h"

namespace tavrix {

namespace {

bool Cancelled(const SecurityJobRequest& request) {
  return request.progress->cancelled();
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

// The code of a file whose output ended with `saved`: kDone,
// kWrittenCancelled or kCannotSave (the reason in the record); a save
// abandoned for a cancel gives kDone, which the job turns into "not
// handled".
FileCode CodeOfSave(const SecurityJobRequest& request, SecurityRecord& record, SaveOutcome saved) {
  switch (saved) {
    case SaveOutcome::kSaved:
      return Cancelled(request) ? FileCode::kWrittenCancelled : FileCode::kDone;
    case SaveOutcome::kCancelled:
      return FileCode::kDone;
    case SaveOutcome::kSourceChanged:
      return FileCode::kCannotLoad;
    default:
      record.save = saved;
      return FileCode::kCannotSave;
  }
}

// Where one record's output goes as the secured writer makes it: a save
// under the record's output name (a new output takes the input's
// permissions), begun with the first bytes so that a file that is never
// written leaves no trace, or the caller's target.
class FileOutput final : public OutputTarget {
 public:
  FileOutput(const SecurityJobRequest& request, SecurityRecord& record,
             const ReadFaultWatch& faults)
      : request_(request), record_(record), faults_(faults) {
    if (request.write_to) given_ = request.write_to(record.output);
  }
  // About the size of the output: the source's.
  void Expect(uint64_t bytes) { expected_ = bytes; }

  SaveOutcome Write(std::span<const OutputPiece> pieces) override {
    if (given_ != nullptr) return given_->Write(pieces);
    if (!begun_) {
      begun_ = true;
      SaveOptions options;
      options.progress = request_.progress;
      options.faults = &faults_;
      options.backup = request_.file_backup;
      options.permissions_from = record_.input;
      options.expected_size = expected_;
      // A failure to begin shows at Finish, after the writer's own.
      session_.Begin(record_.output, options);
    }
    return session_.Write(pieces);
  }
  SaveOutcome Restart() override {
    if (given_ != nullptr) return given_->Restart();
    return begun_ ? session_.Restart() : SaveOutcome::kSaved;
  }
  uint64_t size() const override { return given_ != nullptr ? given_->size() : session_.size(); }

  // The file's code once the writer has written it all.
  FileCode Finish() {
    if (given_ != nullptr) return CodeOfSave(request_, record_, SaveOutcome::kSaved);
    return CodeOfSave(request_, record_, begun_ ? session_.Finish() : SaveOutcome::kFailed);
  }
  // The file's code when the writer stopped because the output took no
  // more of it.
  FileCode Failed() {
    if (given_ != nullptr) return CodeOfSave(request_, record_, SaveOutcome::kFailed);
    return CodeOfSave(request_, record_, session_.failure());
  }

 private:
  const SecurityJobRequest& request_;
  SecurityRecord& record_;
  const ReadFaultWatch& faults_;
  uint64_t expected_ = 0;
  OutputTarget* given_ = nullptr;
  SaveSession session_;
  bool begun_ = false;
};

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
  v.p = PermissionValue(passwords.permissions);
  FileIdentifier id = MakeFileIdentifier(time_digits, "", 0);
  std::copy(id.begin(), id.end(), v.id.begin());
  v.id_length = id.size();
  v.encrypt_metadata = true;
  if (passwords.cipher == NewCipher::kAes256) {
    v.v = 5;
    v.r = 6;
    v.length_bits = 256;
    v.key_length = 32;
    v.aes = true;
    v.stream_method = CryptMethod::kAes256;
    v.string_method = CryptMethod::kAes256;
    ComputeAes256Entries(passwords.job_password, passwords.user_password, v.p, true, v,
                         security.file_key);
    return security;
  }
  v.v = 2;
  v.r = 3;
  v.length_bits = 128;
  v.key_length = 16;
  const std::string owner = Cut(passwords.job_password);
  const std::string user = Cut(passwords.user_password);
  const PasswordBlock o = ComputeOwnerEntry(owner, user, v.r, v.key_length);
  std::copy(o.begin(), o.end(), v.o.begin());
  v.o_length = o.size();
  PasswordBlock u;
  ComputeUserEntry(user, KeyInputsOf(v), security.file_key, u);
  std::copy(u.begin(), u.end(), v.u.begin());
  v.u_length = u.size();
  return security;
}

namespace {

FileCode EncryptOne(const SecurityJobRequest& request, SecurityRecord& record,
                    ReadFaultWatch& faults, int i, int n) {
  Reading(request, i, n);
  const std::string digits = request.time_digits ? request.time_digits() : LocalTimeDigits();
  const DocumentSecurity security = NewDocumentSecurity(*request.passwords, digits);

  DocumentImage image;
  TrailerInfo trailer;
  FileOutput output(request, record, faults);
  SecureOptions options = Options(request);
  options.target = &output;
  options.watch = &faults;
  options.loaded = [&](uint64_t size) {
    output.Expect(size);
    Analyzing(request, i, n);
  };
  // The new file is written as it is made.
  options.writing = [&] { Writing(request, i, n); };
  SecureResult secured =
      SecureImage(SecureMode::kEncrypt, record.input, image, security, trailer, options);
  if (secured == SecureResult::kCannotOpen) return FileCode::kNotFound;
  if (Cancelled(request)) return FileCode::kDone;
  if (secured != SecureResult::kDone) {
    return ReaderError() == kErrSecuredOutput ? output.Failed() : FileCodeOf(secured);
  }
  image.bytes.Release();
  image.mapping.reset();
  return output.Finish();
}

FileCode DecryptOne(const SecurityJobRequest& request, SecurityRecord& record,
                    ReadFaultWatch& faults, int i, int n) {
  JobPasswords& passwords = *request.passwords;
  passwords.source_was_encrypted = false;
  Reading(request, i, n);
  Document doc;
  TrailerInfo trailer;
  FileOutput output(request, record, faults);
  SecureOptions options = Options(request);
  options.target = &output;
  options.writing = [&] { Writing(request, i, n); };
  UnlockResult unlocked = UnlockResult::kDone;
  // A document that only has cross-reference streams names /Encrypt in
  // them, and a damaged table can hide the trailer that names it: only a
  // document read whole, or rebuilt once, without one is not encrypted.
  // The unlocking writes the decrypted copy, and ends the opening.
  OpeningHooks hooks;
  hooks.progress = request.progress;
  hooks.passes = 1;
  hooks.find_stream_encryption = FindStreamEncryption;
  hooks.unlock_ends = true;
  hooks.watch = &faults;
  hooks.loaded = [&] { Analyzing(request, i, n); };
  hooks.unlock = [&](Document& locked, TrailerInfo& locked_trailer) {
    passwords.source_was_encrypted = true;
    passwords.owner_password_required = true;
    output.Expect(locked.image.size());
    DocumentSecurity security;
    unlocked = UnlockDocument(record.input, locked, locked_trailer, passwords, request.prompt,
                              record.output, security, options);
    return unlocked == UnlockResult::kDone ? OpenStatus::kOpen : OpenStatus::kFailed;
  };
  const OpenOutcome opened = OpenDocument(record.input, doc, trailer, hooks);
  // A missing input is reported as missing, as Set Security does, rather
  // than as a load failure.
  if (opened.status == OpenStatus::kNotFound) return FileCode::kNotFound;
  if (opened.status == OpenStatus::kNotLoaded) return FileCode::kCannotLoad;
  if (unlocked != UnlockResult::kDone) {
    if (ReaderError() == kErrSecuredOutput && !Cancelled(request)) return output.Failed();
    return FileCodeOf(unlocked);
  }
  if (Cancelled(request)) return FileCode::kDone;
  if (!opened.decrypted) return FileCode::kEncryptionMismatch;
  doc.image.bytes.Release();
  doc.image.mapping.reset();
  return output.Finish();
}

using OneFile = FileCode (*)(const SecurityJobRequest&, SecurityRecord&, int, int);
using FileWork = FileCode (*)(const SecurityJobRequest&, SecurityRecord&, ReadFaultWatch&, int,
                              int);

// A source that could not be read completely, or that changed since it was
// opened, explains a failure to read it.
FileCode Settled(FileCode code, const ReadFaultWatch& faults) {
  const bool reading = code == FileCode::kUnreadable || code == FileCode::kCannotLoad ||
                       code == FileCode::kEncryptionMismatch;
  if (!reading || (faults.unchanged() && faults.clean())) return code;
  ReaderError() = kErrSourceChanged;
  return FileCode::kCannotLoad;
}

// With the backup setting, a backup name that belongs to an input would
// destroy it: the job refuses before it handles any file.
bool RefuseBackupOverInput(SecurityJobRequest& request) {
  if (!request.file_backup) return false;
  std::vector<std::filesystem::path> inputs;
  for (const SecurityRecord& record : request.records) inputs.push_back(record.input);
  SecurityRecord* refused = nullptr;
  for (SecurityRecord& record : request.records) {
    if (refused == nullptr && BackupTakesAnInput(record.output, inputs)) refused = &record;
  }
  if (refused == nullptr) return false;
  for (SecurityRecord& record : request.records) record.code = FileCode::kNotHandled;
  refused->code = FileCode::kCannotSave;
  refused->save = SaveOutcome::kBackupIsInput;
  return true;
}

// Two copies of one name: the second would replace the first (its backup
// keeping the first), so the job refuses before it handles any file.
bool RefuseNameTakenTwice(SecurityJobRequest& request) {
  const std::span<SecurityRecord> records = request.records;
  std::set<std::filesystem::path::string_type> names;
  for (SecurityRecord& taken : records) {
    if (names.insert(FileNameKey(taken.output)).second) continue;
    for (SecurityRecord& record : records) record.code = FileCode::kNotHandled;
    taken.code = FileCode::kCannotSave;
    taken.save = SaveOutcome::kNameTaken;
    return true;
  }
  return false;
}

JobStatus RunRecords(SecurityJobRequest& request, OneFile one) {
  JobStatus status = kJobDone;
  if (RefuseNameTakenTwice(request) || RefuseBackupOverInput(request)) {
    return SecurityJobStatus(FileCode::kCannotSave);
  }
  const int n = static_cast<int>(request.records.size());
  for (int i = 0; i < n; ++i) {
    SecurityRecord& record = request.records[static_cast<size_t>(i)];
    ReaderError() = 0;
    record.code = one(request, record, i, n);
    record.reader_error = ReaderError();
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
FileCode OneFileGuarded(FileWork work, const SecurityJobRequest& request, SecurityRecord& record,
                        int index, int count) {
  ReadFaultWatch faults;
  try {
    return Settled(work(request, record, faults, index, count), faults);
  } catch (const std::bad_alloc&) {
    return FileCode::kCannotLoad;
  } catch (...) {
    return FileCode::kUnreadable;
  }
}

}  // namespace

FileCode FileCodeOf(SecureResult result) {
  switch (result) {
    case SecureResult::kDone:
      return FileCode::kDone;
    case SecureResult::kEncrypted:
      return FileCode::kEncryptionMismatch;
    case SecureResult::kUnreadable:
      return FileCode::kUnreadable;
    case SecureResult::kCannotOpen:
      return FileCode::kNotFound;
    case SecureResult::kCannotLoad:
      return FileCode::kCannotLoad;
  }
  return FileCode::kUnreadable;
}

FileCode FileCodeOf(UnlockResult result) {
  switch (result) {
    case UnlockResult::kDone:
      return FileCode::kDone;
    case UnlockResult::kCancelled:
      return FileCode::kPasswordCancelled;
    case UnlockResult::kXrefStream:
      return FileCode::kEncryptionMismatch;
    case UnlockResult::kUnsupported:
      return FileCode::kUnreadable;
    case UnlockResult::kCannotOpen:
      return FileCode::kNotFound;
    case UnlockResult::kNotPermitted:
      return FileCode::kNotPermitted;
    case UnlockResult::kCannotLoad:
      return FileCode::kCannotLoad;
  }
  return FileCode::kUnreadable;
}

JobStatus SecurityJobStatus(FileCode first_failure) {
  return static_cast<JobStatus>(first_failure);
}

FileCode FailingFileCode(JobStatus status) {
  return static_cast<FileCode>(status);
}

FileCode SecureOneFile(const SecurityJobRequest& request, SecurityRecord& record, int index,
                       int count) {
  return OneFileGuarded(&EncryptOne, request, record, index, count);
}

FileCode UnsecureOneFile(const SecurityJobRequest& request, SecurityRecord& record, int index,
                         int count) {
  return OneFileGuarded(&DecryptOne, request, record, index, count);
}

JobStatus SetSecurityJob(SecurityJobRequest& request) {
  return RunRecords(request, &SecureOneFile);
}

JobStatus RemoveSecurityJob(SecurityJobRequest& request) {
  return RunRecords(request, &UnsecureOneFile);
}

}  // namespace tavrix
