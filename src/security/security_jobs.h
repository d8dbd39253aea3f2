// The Set Security and Remove Security jobs: per file, read the document,
// re-write it encrypted or decrypted, and save it under the name its record
// gives, leaving a per-file code in the record.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "pdfread/job_common.h"
#include "security/handler.h"
#include "security/password_prompt.h"
#include "security/secure_image.h"

namespace tavrix {

class ProgressChannel;

// Per-file codes. Set Security uses 0, 2000, 5 (already encrypted), 6, 7, 8,
// -1 and -1000; Remove Security uses 0, 2000, 4, 5 (not encrypted), 6, 7, 8,
// 9, -1 and -1000.
inline constexpr int kFileDone = 0;
inline constexpr int kFilePasswordCancelled = 4;
inline constexpr int kFileEncryptionMismatch = 5;  // Set: already encrypted; Remove: not encrypted
inline constexpr int kFileUnreadable = 6;
inline constexpr int kFileNotFound = 7;
inline constexpr int kFileCannotSave = 8;
inline constexpr int kFileNotPermitted = 9;
inline constexpr int kFileCannotLoad = -1;  // also: memory exhausted
inline constexpr int kFileNotHandled = -1000;  // the job was cancelled before this file
inline constexpr int kFileWrittenCancelled = 2000;  // written completely, Cancel pressed meanwhile

struct SecurityRecord {
  std::filesystem::path input;
  std::filesystem::path output;
  int code = 0;  // set by the job
};

struct SecurityJobRequest {
  std::span<SecurityRecord> records;
  bool file_backup = false;  // the "FileBackUp" setting
  UiLanguage language = UiLanguage::kEnglish;
  ProgressChannel* progress = nullptr;  // required
  // Set Security: user_password, job_password (the owner password) and
  // permission_choices are read, the document values are written. Remove
  // Security: job_password is the held password. Required.
  SecurityHandler* handler = nullptr;
  PasswordPrompt* prompt = nullptr;  // Remove Security; null counts as Cancel
  SecureOptions options;             // the Info stamp
  // The 14 local time digits the new file identifier is made from;
  // LocalTimeDigits when empty.
  std::function<std::string()> time_digits;
  // Writes an output file completely or not at all; WriteFileAtomically
  // when empty.
  std::function<bool(const std::filesystem::path&, const char*, size_t)> write_file;
};

// Encrypts every record's input into its output with V 2, R 3, a 128-bit
// key and the chosen permissions. Returns the first nonzero per-file code, 0
// when all are 0, or kJobCancelled.
JobStatus SetSecurityJob(SecurityJobRequest& request);

// One file of SetSecurityJob; `index` from 0 of `count` files.
int SecureOneFile(const SecurityJobRequest& request, const SecurityRecord& record, int index,
                  int count);

// Decrypts every record's input into its output, which needs each
// document's owner password. Returns as SetSecurityJob.
JobStatus RemoveSecurityJob(SecurityJobRequest& request);

// One file of RemoveSecurityJob.
int UnsecureOneFile(const SecurityJobRequest& request, const SecurityRecord& record, int index,
                    int count);

}  // namespace tavrix
