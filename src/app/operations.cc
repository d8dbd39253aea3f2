#include "app/operations.h"

#include <span>
#include <system_error>

#include "app/job_settings.h"
#include "app/messages.h"
#include "app/paths.h"
#include "base/progress.h"
#include "pdfcopy/analysis.h"
#include "pdfread/document.h"
#include "pdfread/image.h"
#include "security/unlock.h"

namespace tavrix {
namespace {

std::string TitleOf(JobKind kind, UiLanguage lang) {
  return Text(InfoFor(kind).title, lang);
}

// The environment holds plain pointers, so the channel, passwords and prompt must outlive the job.
// RunExtract and RunMerge meet this by keeping their prompt on the stack until RunJob returns.
JobEnvironment Environment(ProgressChannel& channel, JobPasswords& passwords,
                           PasswordPrompt& prompt) {
  JobEnvironment env;
  env.progress = &channel;
  env.passwords = &passwords;
  env.prompt = &prompt;
  return env;
}

}  // namespace

ProbeOutcome CountPages(const std::filesystem::path& path) {
  return ProbeDocument(path, ProbeUnlocking{FindStreamEncryption, OpenWithEmptyUserPassword});
}

ProbeOutcome CountPages(const std::filesystem::path& path, const std::string& password) {
  return ProbeDocument(
      path, ProbeUnlocking{FindStreamEncryption, [&password](const std::filesystem::path& source,
                                                             Document& doc, TrailerInfo& trailer) {
                             return OpenWithPassword(source, doc, trailer, password);
                           }});
}

ExtractRequest MakeExtractRequest(const Settings& settings, const std::filesystem::path& source,
                                  const std::filesystem::path& output, PageSelection selection) {
  ExtractRequest request;
  request.source = source;
  request.output = output;
  request.selection = std::move(selection);
  request.stamp = PrepareOutputStamp();
  request.display = ExtractDisplay(settings);
  return request;
}

MergeRequest MakeMergeRequest(const Settings& settings, std::vector<std::filesystem::path> inputs,
                              const std::filesystem::path& output) {
  MergeRequest request;
  request.inputs = std::move(inputs);
  request.output = output;
  request.stamp = PrepareOutputStamp();
  request.display = MergeDisplay(settings);
  request.file_outlines = MergeFileOutlines(settings);
  request.dedupe = settings.store_once_m;
  return request;
}

Permissions PermissionChoices(const Settings& settings) {
  return {.print = settings.b_print != 0,
          .modify = settings.b_modify != 0,
          .copy = settings.b_copy != 0,
          .annotate = settings.b_ad_annot != 0};
}

std::string SecurityOutputFolder(const Settings& settings, const std::string& start_directory) {
  // The test is for exactly 1, so 0 and 2 alike give the empty string, which SecuredOutputPath
  // takes to mean beside the input.
  if (settings.b_sec_folder != 1) return {};
  return settings.output_folder.empty() ? start_directory : settings.output_folder;
}

std::vector<SecurityRecord> MakeSecurityRecords(const std::vector<std::string>& inputs,
                                                const std::string& folder, JobKind kind) {
  // Any kind other than kRemoveSecurity gets the Set Security suffix.
  const std::string_view suffix =
      kind == JobKind::kRemoveSecurity ? kRemoveSecuritySuffix : kSetSecuritySuffix;
  std::vector<SecurityRecord> records;
  records.reserve(inputs.size());
  for (const std::string& input : inputs) {
    SecurityRecord record;
    record.input = PathFromUtf8(input);
    record.output = PathFromUtf8(SecuredOutputPath(input, folder, suffix));
    records.push_back(std::move(record));
  }
  return records;
}

int64_t InputReplacedBy(const std::filesystem::path& output,
                        std::span<const std::filesystem::path> inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::error_code ec;
    // equivalent may report an error when the output does not exist yet; that counts as no match
    // and the search goes on. The first match is returned, so a file listed twice yields its lower
    // index.
    if (std::filesystem::equivalent(output, inputs[i], ec) && !ec) return static_cast<int64_t>(i);
  }
  return -1;
}

ExtractResult ExtractOnHost(JobHost& host, const ExtractRequest& request, bool file_backup,
                            JobPasswords& passwords, UiLanguage lang) {
  ExtractRequest backed = request;
  backed.backup = file_backup;
  HostPasswordPrompt prompt(host);
  ExtractResult result;
  host.RunJob(TitleOf(JobKind::kExtract, lang), [&](ProgressChannel& channel) {
    result = ExtractJob(backed, Environment(channel, passwords, prompt));
    return result.status;
  });
  return result;
}

MergeResult MergeOnHost(JobHost& host, JobKind kind, const MergeRequest& request, bool file_backup,
                        JobPasswords& passwords, UiLanguage lang) {
  MergeRequest backed = request;
  backed.backup = file_backup;
  HostPasswordPrompt prompt(host);
  MergeResult result;
  host.RunJob(TitleOf(kind, lang), [&](ProgressChannel& channel) {
    result = MergeJob(backed, Environment(channel, passwords, prompt));
    return result.status;
  });
  return result;
}

SecurityRun RunSecurity(JobHost& host, JobKind kind, std::vector<SecurityRecord>& records,
                        bool file_backup, JobPasswords& passwords, UiLanguage lang) {
  const bool remove = kind == JobKind::kRemoveSecurity;
  HostPasswordPrompt prompt(host);
  // A record the job never reaches must not read as written.
  for (SecurityRecord& record : records) record.code = FileCode::kNotHandled;
  SecurityRun run;
  run.status = SecurityJobStatus(FileCode::kNotHandled);
  host.RunJob(TitleOf(kind, lang), [&](ProgressChannel& channel) {
    SecurityJobRequest request;
    request.records = records;
    request.file_backup = file_backup;
    request.progress = &channel;
    request.passwords = &passwords;
    request.prompt = remove ? &prompt : nullptr;
    // Set Security opens what the page count and the other jobs open, and
    // refuses what they refuse.
    request.options.accept = [](Document& doc) {
      Analysis analysis;
      return AnalyzeDocument(doc, AnalysisOptions{}, analysis) >= 0;
    };
    request.options.page_counts = [](const Document& doc) {
      Analysis analysis;
      if (AnalyzeDocument(doc, AnalysisOptions{}, analysis) < 0) ReaderError() = 0;
      return analysis.node_counts;
    };
    run.status = remove ? RemoveSecurityJob(request) : SetSecurityJob(request);
    // A cancel that came once the last file was saved changed nothing: the
    // job says whether it was cancelled.
    run.cancelled = run.status == kJobCancelled;
    return run.status;
  });
  return run;
}

}  // namespace tavrix
