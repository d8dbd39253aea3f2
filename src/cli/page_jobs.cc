// tavrix extract and tavrix merge.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include <system_error>

#include "app/job_runner.h"
#include "app/job_settings.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "app/settings.h"
#include "cli/cli.h"
#include "cli/terminal.h"
#include "pdfcopy/probe.h"
#include "pdfread/image.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/page_range.h"
#include "security/handler.h"

namespace tavrix::cli {
namespace {

bool ParseCode(const std::string& value, const std::map<std::string, int>& names, int& out) {
  auto it = names.find(value);
  if (it != names.end()) {
    out = it->second;
    return true;
  }
  return false;
}

const std::map<std::string, int> kLayouts = {
    {"none", 0}, {"single", 5}, {"continuous", 1}, {"odd-left", 2}, {"odd-right", 3}, {"inherit", 4}};
const std::map<std::string, int> kDirections = {{"l2r", 0}, {"r2l", 1}, {"inherit", 2}};
const std::map<std::string, int> kPageModes = {{"none", 0},
                                               {"outlines", 1},
                                               {"outlines-else-thumbs", 2},
                                               {"outlines-else-none", 6},
                                               {"thumbs", 3},
                                               {"inherit", 5}};
const std::map<std::string, int> kOutlineKeeps = {{"none", 0}, {"keep", 1}, {"top", 2}};

bool ValidZoom(const std::string& z) {
  if (z == "N" || z == "A" || z == "W" || z == "H" || z == "O") return true;
  if (z.empty() || !(z[0] >= '0' && z[0] <= '9')) return false;
  size_t digits = z.find_first_not_of("0123456789");
  if (digits == std::string::npos) return z.size() <= 6;
  return digits == z.size() - 1 && (z.back() == 'F' || z.back() == 'f') && digits <= 6;
}

// The options extract and merge share; returns an error text or "".
struct CommonOptions {
  std::vector<std::string> positional;
  std::string output;
  std::optional<std::string> password_file;
  bool backup = false;
  std::string error;
};

CommonOptions ParseCommon(const Args& args, DisplaySettings& display, FileOutlineStyle* style,
                          bool& backup_setting) {
  CommonOptions o;
  const auto& items = args.items;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& a = items[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= items.size()) {
        o.error = a + " needs a value";
        return false;
      }
      out = items[++i];
      return true;
    };
    std::string v;
    if (a == "-o" || a == "--output") {
      if (!value(o.output)) return o;
    } else if (a == "--zoom") {
      if (!value(v)) return o;
      if (!ValidZoom(v)) {
        o.error = "--zoom takes N, A, W, H, O or a percentage with an optional F";
        return o;
      }
      display.zoom = v;
      display.area_autofit = AreaAutoFit(v);
    } else if (a == "--layout") {
      if (!value(v) || !ParseCode(v, kLayouts, display.page_layout)) {
        if (o.error.empty()) o.error = "--layout takes none, single, continuous, odd-left, odd-right or inherit";
        return o;
      }
    } else if (a == "--direction") {
      if (!value(v) || !ParseCode(v, kDirections, display.direction)) {
        if (o.error.empty()) o.error = "--direction takes l2r, r2l or inherit";
        return o;
      }
    } else if (a == "--page-mode") {
      if (!value(v) || !ParseCode(v, kPageModes, display.page_mode)) {
        if (o.error.empty())
          o.error = "--page-mode takes none, outlines, outlines-else-thumbs, outlines-else-none, thumbs or inherit";
        return o;
      }
    } else if (a == "--outlines") {
      if (!value(v) || !ParseCode(v, kOutlineKeeps, display.outline_keep)) {
        if (o.error.empty()) o.error = "--outlines takes none, keep or top";
        return o;
      }
    } else if (a == "--backup") {
      backup_setting = true;
    } else if (a == "--password-file") {
      if (!value(v)) return o;
      o.password_file = v;
    } else if (style != nullptr && a == "--file-outlines") {
      style->enabled = true;
    } else if (style != nullptr && a == "--bold") {
      style->bold = true;
    } else if (style != nullptr && a == "--italic") {
      style->italic = true;
    } else if (style != nullptr && a == "--lower-outlines") {
      style->lower = true;
    } else if (style != nullptr && a == "--closed") {
      style->open = false;
    } else if (style != nullptr && a == "--color") {
      if (!value(v)) return o;
      if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        o.error = "--color takes RRGGBB in hexadecimal";
        return o;
      }
      int rgb = static_cast<int>(std::stoul(v, nullptr, 16));
      // Settings keep colours as 0x00BBGGRR.
      style->colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      o.error = "unknown option " + a;
      return o;
    } else {
      o.positional.push_back(a);
    }
  }
  if (o.output.empty()) o.error = "no output file given (-o OUTPUT)";
  return o;
}

int ExitFor(JobStatus status) {
  if (status >= 0) return status;
  return 64 - status;  // -1 -> 65, -2 -> 66, -3 -> 67
}

void Report(const Outcome& outcome) {
  if (outcome.shown()) std::fprintf(outcome.error() ? stderr : stdout, "%s\n", outcome.text.c_str());
}

Settings CurrentSettings() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? SettingsWithoutWriting({}) : SettingsWithoutWriting(dir);
}

bool LoadPassword(const CommonOptions& o, JobPasswords& passwords, const char* command) {
  if (!o.password_file) return true;
  std::string password;
  switch (ReadPasswordFile(*o.password_file, kMaxJobPassword, password)) {
    case PasswordFileRead::kRead:
      passwords.job_password = password;
      return true;
    case PasswordFileRead::kTooLong:
      std::fprintf(stderr, "tavrix %s: the password in %s is longer than %zu characters\n", command,
                   o.password_file->c_str(), kMaxJobPassword);
      return false;
    case PasswordFileRead::kUnreadable:
      break;
  }
  std::fprintf(stderr, "tavrix %s: cannot read the password file %s\n", command,
               o.password_file->c_str());
  return false;
}

}  // namespace

int RunExtract(const Args& args) {
  Settings settings = CurrentSettings();
  DisplaySettings display = ExtractDisplay(settings);
  bool backup = settings.file_back_up;
  CommonOptions o = ParseCommon(args, display, nullptr, backup);
  if (!o.error.empty()) return UsageError("extract", o.error);
  if (o.positional.size() != 2) return UsageError("extract", "needs SOURCE and RANGE");
  const std::filesystem::path source = PathFromUtf8(o.positional[0]);
  const UiLanguage lang = args.lang;

  // The range text: an open end asks the file for its page count.
  PageRangeResult range = ParsePageRange(o.positional[1], 0, [&] {
    ProbeOutcome p = CountPages(source);
    return p.result;
  });
  if (range.outcome != PageRangeOutcome::kSelected) {
    Report(PageRangeMessage(range, lang));
    return ExitFor(range.outcome == PageRangeOutcome::kBadPageInput ? kExtractPageOutOfRange
                   : range.outcome == PageRangeOutcome::kOnlyOnePage ? kExtractOnePage
                                                                    : kExtractFailed);
  }

  JobPasswords passwords;
  if (!LoadPassword(o, passwords, "extract")) return kExitUsage;
  ExtractRequest request =
      MakeExtractRequest(settings, source, PathFromUtf8(o.output), std::move(range.selection));
  request.display = display;
  TerminalJobHost host(true, lang);
  ExtractResult result = RunExtract(host, request, backup, passwords, lang);
  Report(ExtractOutcome(result, lang));
  return ExitFor(result.status);
}

int RunMerge(const Args& args) {
  Settings settings = CurrentSettings();
  DisplaySettings display = MergeDisplay(settings);
  FileOutlineStyle style = MergeFileOutlines(settings);
  bool backup = settings.file_back_up;
  CommonOptions o = ParseCommon(args, display, &style, backup);
  if (!o.error.empty()) return UsageError("merge", o.error);
  if (o.positional.size() < 2) return UsageError("merge", "needs at least two INPUT files");
  const UiLanguage lang = args.lang;

  JobPasswords passwords;
  if (!LoadPassword(o, passwords, "merge")) return kExitUsage;
  std::vector<std::filesystem::path> inputs;
  for (const std::string& input : o.positional) inputs.push_back(PathFromUtf8(input));
  MergeRequest request = MakeMergeRequest(settings, std::move(inputs), PathFromUtf8(o.output));
  request.display = display;
  request.file_outlines = style;
  TerminalJobHost host(true, lang);
  MergeResult result = RunMerge(host, JobKind::kMergeAll, request, backup, passwords, lang);
  Report(MergeOutcome(result, request.inputs, lang));
  return ExitFor(result.status);
}

}  // namespace tavrix::cli
