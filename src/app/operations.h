// The document operations as both front ends run them: the job request
// filled from the settings, the backup of an output that would be replaced
// and its restore, and the run on the front end's JobHost. What the user is
// told afterwards is in outcome.h; the shell adds the list changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/job_host.h"
#include "app/job_runner.h"
#include "app/settings.h"
#include "app/ui_language.h"
#include "pdfcopy/probe.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/page_range.h"
#include "security/handler.h"
#include "security/security_jobs.h"

namespace tavrix {

// The page-count probe as the file list and the command line run it: an
// encrypted document that uses cross-reference streams is opened with the
// empty user password when that is its password, and never with a
// question.
ProbeOutcome CountPages(const std::filesystem::path& path);
// The same, also opening such a document with `password` (the command
// line's password file).
ProbeOutcome CountPages(const std::filesystem::path& path, const std::string& password);

// The Extract and Merge requests with the settings' display values for
// that job and a fresh OutputStamp.
ExtractRequest MakeExtractRequest(const Settings& settings, const std::filesystem::path& source,
                                  const std::filesystem::path& output, PageSelection selection);
MergeRequest MakeMergeRequest(const Settings& settings, std::vector<std::filesystem::path> inputs,
                              const std::filesystem::path& output);

// The permissions Set Security gives: bPrint, bModify, bCopy and bAdAnnot.
Permissions PermissionChoices(const Settings& settings);

// The folder the security jobs write into: OutputFolder (the start
// directory when it is empty) when bSecFolder is 1; empty (beside each
// input) otherwise.
std::string SecurityOutputFolder(const Settings& settings, const std::string& start_directory);

// One record per input, in order, each with its "-s" or "-r" output.
std::vector<SecurityRecord> MakeSecurityRecords(const std::vector<std::string>& inputs,
                                                const std::string& folder, JobKind kind);

// The input that a job writing `output` would replace: the same file, also
// through a link or under another name; -1 when there is none.
int64_t InputReplacedBy(const std::filesystem::path& output,
                        std::span<const std::filesystem::path> inputs);

// Each run has the job keep an existing output under its backup name when
// `file_backup` is on (the save makes the backup once the new file is
// complete, so a failing job leaves everything as it was), and runs the
// job on the host under the kind's title in `lang`. `passwords` holds the held
// password; a password the job asks for stays in it for the next run.
ExtractResult ExtractOnHost(JobHost& host, const ExtractRequest& request, bool file_backup,
                            JobPasswords& passwords, UiLanguage lang);
MergeResult MergeOnHost(JobHost& host, JobKind kind, const MergeRequest& request, bool file_backup,
                        JobPasswords& passwords, UiLanguage lang);

struct SecurityRun {
  JobStatus status = kJobDone;  // the first nonzero per-file code, or kJobCancelled
  bool cancelled = false;       // the job was cancelled (status kJobCancelled)
};

// Set Security (kind kSetSecurity: `passwords` holds the user and owner
// passwords and the permission choices) or Remove Security (kRemoveSecurity:
// `passwords` holds the held password). The job itself makes the backups.
SecurityRun RunSecurity(JobHost& host, JobKind kind, std::vector<SecurityRecord>& records,
                        bool file_backup, JobPasswords& passwords, UiLanguage lang);

}  // namespace tavrix
