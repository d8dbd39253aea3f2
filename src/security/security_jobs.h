// The Set Security and Remove Security jobs: per file, read the document,
// re-write it encrypted or decrypted, and save it under the name its record
// gives, leaving a per-file code in the record.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/job_common.h"
#include "base/platform_files.h"
#include "base/save_file.h"
#include "security/handler.h"
#include "security/password_prompt.h"
#include "security/secure_image.h"
#include "security/unlock.h"

namespace tavrix {

class ProgressChannel;

// Per-file codes, with the numbers the shell shows them by. Set Security
// uses kDone, kWrittenCancelled, kEncryptionMismatch (already encrypted),
// kUnreadable, kNotFound, kCannotSave, kCannotLoad and kNotHandled; Remove
// Security also kPasswordCancelled, kNotPermitted and kEncryptionMismatch
// for "not encrypted".
enum class FileCode : int {
  kDone = 0,
  kPasswordCancelled = 4,
  kEncryptionMismatch = 5,  // Set: already encrypted; Remove: not encrypted
  kUnreadable = 6,
  kNotFound = 7,
  kCannotSave = 8,
  kNotPermitted = 9,
  kCannotLoad = -1,          // also: memory exhausted
  kNotHandled = -1000,       // the job was cancelled before this file
  kWrittenCancelled = 2000,  // written completely, Cancel pressed meanwhile
};

// The codes a file gets from the rewriting and from the unlocking.
FileCode FileCodeOf(SecureResult result);
FileCode FileCodeOf(UnlockResult result);

// The security jobs' status: kJobDone, kJobCancelled, or the code of the
// first file that failed, which FailingFileCode gives back.
JobStatus SecurityJobStatus(FileCode first_failure);
FileCode FailingFileCode(JobStatus status);

struct SecurityRecord {
  std::filesystem::path input;
  std::filesystem::path output;
  FileCode code = FileCode::kDone;         // set by the job
  SaveOutcome save = SaveOutcome::kSaved;  // with kCannotSave: why
  int reader_error = 0;                    // ReaderError() when the file was done with
};

struct SecurityJobRequest {
  std::span<SecurityRecord> records;
  // The "FileBackUp" setting: a replaced output stays under its backup
  // name. A backup name that belongs to an input of the job is refused
  // before any file is handled.
  bool file_backup = false;
  ProgressChannel* progress = nullptr;  // required
  // Set Security: user_password, job_password (the owner password) and
  // permissions are read. Remove Security: job_password is the held
  // password, and a password typed for a file is held afterwards. Required.
  JobPasswords* passwords = nullptr;
  PasswordPrompt* prompt = nullptr;  // Remove Security; null counts as Cancel
  SecureOptions options;             // the Info stamp
  // The 14 local time digits the new file identifier is made from;
  // LocalTimeDigits when empty.
  std::function<std::string()> time_digits;
  // Where the output of a record goes instead of a save under its output
  // name (a stream the caller owns); null or empty: the save.
  std::function<OutputTarget*(const std::filesystem::path&)> write_to;
};

// The security of a new encrypted copy: V 2, R 3, a 128-bit key, the
// chosen permissions and the identifier made from `time_digits`, under the
// user and owner (job) passwords.
DocumentSecurity NewDocumentSecurity(const JobPasswords& passwords, std::string_view time_digits);

// Encrypts every record's input into its output with V 2, R 3, a 128-bit
// key and the chosen permissions; a new output takes its input's
// permissions. Returns SecurityJobStatus of the first
// file that failed, kJobDone when none did, or kJobCancelled.
JobStatus SetSecurityJob(SecurityJobRequest& request);

// One file of SetSecurityJob; `index` from 0 of `count` files.
FileCode SecureOneFile(const SecurityJobRequest& request, SecurityRecord& record, int index,
                       int count);

// Decrypts every record's input into its output, which needs each
// document's owner password. Returns as SetSecurityJob.
JobStatus RemoveSecurityJob(SecurityJobRequest& request);

// One file of RemoveSecurityJob.
FileCode UnsecureOneFile(const SecurityJobRequest& request, SecurityRecord& record, int index,
                         int count);

}  // namespace tavrix
