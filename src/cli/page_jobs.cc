// tavrix extract and tavrix merge.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/job_settings.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "app/settings.h"
#include "app/terminal.h"
#include "base/platform_files.h"
#include "cli/cli.h"
#include "cli/options.h"

namespace tavrix::cli {
namespace {

namespace fs = std::filesystem;

// A setting's value by its name on the command line.
struct Named {
  const char* name;
  int code;
};

constexpr Named kLayouts[] = {{"none", 0},     {"single", 5},    {"continuous", 1},
                              {"odd-left", 2}, {"odd-right", 3}, {"inherit", 4}};
constexpr Named kDirections[] = {{"l2r", 0}, {"r2l", 1}, {"inherit", 2}};
constexpr Named kPageModes[] = {
    {"none", 0},   {"outlines", 1},           {"outlines-else-thumbs", 2},
    {"thumbs", 3}, {"outlines-else-none", 6}, {"inherit", 5}};
constexpr Named kOutlineKeeps[] = {{"none", 0}, {"keep", 1}, {"top", 2}};

bool Lookup(std::span<const Named> names, const std::string& value, int& code) {
  for (const Named& n : names) {
    if (value == n.name) {
      code = n.code;
      return true;
    }
  }
  return false;
}

// A value the settings file holds that no name stands for shows as its number.
std::string NameOf(std::span<const Named> names, int code) {
  for (const Named& n : names) {
    if (n.code == code) return n.name;
  }
  return std::to_string(code);
}

bool ValidZoom(const std::string& z) {
  if (z == "N" || z == "A" || z == "W" || z == "H" || z == "O") return true;
  if (z.empty() || !(z[0] >= '0' && z[0] <= '9')) return false;
  size_t digits = z.find_first_not_of("0123456789");
  if (digits == std::string::npos) return z.size() <= 6;
  return digits == z.size() - 1 && (z.back() == 'F' || z.back() == 'f') && digits <= 6;
}

constexpr Option kPageJobOptions[] = {
    {"--output", "-o", "OUTPUT",
     "the new file; \"-\" writes it to standard output, copied there from a\n"
     "temporary file only once it is complete, so that a failure sends nothing",
     "新しいファイル。\"-\" なら標準出力へ書き出します\n"
     "（完成した一時ファイルからコピーするので、失敗\n"
     "したときは何も出しません）"},
    {"--zoom", nullptr, "N|A|W|H|O|PERCENT[F]",
     "opening zoom: none, whole page, width, height, the first source's,\n"
     "or a percentage (F: also fit the window)",
     "開くときの倍率: なし、ページ全体、幅、高さ、\n"
     "最初の入力ファイルと同じ、またはパーセント\n"
     "（F: ウィンドウにも合わせる）"},
    {"--layout", nullptr, "none|single|continuous|odd-left|odd-right|inherit", "page layout",
     "ページレイアウト"},
    {"--direction", nullptr, "l2r|r2l|inherit", "reading direction", "とじ方（読む方向）"},
    {"--page-mode", nullptr, "MODE",
     "what the viewer shows beside the pages: none, outlines,\n"
     "outlines-else-thumbs, outlines-else-none, thumbs or inherit",
     "ページの横に表示するもの: none、outlines、\n"
     "outlines-else-thumbs、outlines-else-none、\n"
     "thumbs、inherit"},
    {"--outlines", nullptr, "none|keep|top",
     "drop the outlines, keep them, or keep them all on the top level",
     "しおりを削除、保持、またはすべて最上位にして保持"},
    {"--keep-annotations", nullptr, nullptr,
     "keep the pages' links, comments and form fields (links only to copied\n"
     "pages)",
     "ページのリンク、注釈、フォームフィールドを保持\n"
     "（リンクはコピーするページへのものだけ）"},
    {"--no-keep-annotations", nullptr, nullptr, "leave the pages' annotations out",
     "ページの注釈を含めない"},
    {"--backup", nullptr, nullptr, "keep an existing OUTPUT as its backup (x.pdf: x.bak)",
     "既存の OUTPUT をバックアップとして残す\n（x.pdf なら x.bak）"},
    {"--no-backup", nullptr, nullptr, "replace an existing OUTPUT without a backup",
     "既存の OUTPUT をバックアップなしで置き換える"},
    {"--replace-input", nullptr, nullptr, "let OUTPUT be an input, which it then replaces",
     "入力ファイルを OUTPUT にして置き換えることを許す"},
    {"--password-file", nullptr, "FILE",
     "the password of encrypted sources: the first line of FILE\n"
     "(without it, a password is asked on the " TX_CLI_TERMINAL ")",
     "暗号化された入力ファイルのパスワード: FILE の１行目\n"
     "（なければ" TX_CLI_TERMINAL_JP "で尋ねます）"},
    {"--no-settings", nullptr, nullptr, "ignore Tavrix.ini in the current folder",
     "カレントフォルダの Tavrix.ini を使わない"},
};

constexpr Option kMergeOnlyOptions[] = {
    {"--file-outlines", nullptr, nullptr, "one outline item per input, titled with its file name",
     "入力ファイルごとにファイル名のしおりを１つ作る"},
    {"--no-file-outlines", nullptr, nullptr, "no outline items for the inputs",
     "入力ファイルのしおりを作らない"},
    {"--bold", nullptr, nullptr, "those items in bold", "そのしおりを太字にする"},
    {"--italic", nullptr, nullptr, "those items in italics", "そのしおりを斜体にする"},
    {"--color", nullptr, "RRGGBB", "the colour of those items", "そのしおりの色"},
    {"--lower-outlines", nullptr, nullptr, "put each input's own outlines under its item",
     "各入力ファイルのしおりをそのしおりの下に置く"},
    {"--closed", nullptr, nullptr, "with --lower-outlines, show those items closed",
     "--lower-outlines のとき、そのしおりを閉じて表示"},
    {"--dedupe", nullptr, nullptr, "store identical images, fonts and other resources once",
     "同一の画像、フォントなどのリソースを一度だけ格納"},
    {"--no-dedupe", nullptr, nullptr, "store every input's resources as they are",
     "各入力ファイルのリソースをそのまま格納"},
};

std::vector<Option> MergeOptions() {
  std::vector<Option> options(std::begin(kPageJobOptions), std::end(kPageJobOptions));
  options.insert(options.end(), std::begin(kMergeOnlyOptions), std::end(kMergeOnlyOptions));
  return options;
}

// What a page job is set up with: the settings and the options over them.
struct PageJob {
  CommandSettings settings;
  bool settings_ignored = false;
  DisplaySettings display;
  FileOutlineStyle style;
  bool backup = false;
  bool dedupe = false;  // merge only
  bool replace_input = false;
  std::string output;
  std::optional<std::string> password_file;
};

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

std::string DefaultOf(std::string_view name, const PageJob& job) {
  const DisplaySettings& d = job.display;
  if (name == "--zoom") return d.zoom;
  if (name == "--layout") return NameOf(kLayouts, d.page_layout);
  if (name == "--direction") return NameOf(kDirections, d.direction);
  if (name == "--page-mode") return NameOf(kPageModes, d.page_mode);
  if (name == "--outlines") return NameOf(kOutlineKeeps, d.outline_keep);
  if (name == "--backup") return OnOff(job.backup);
  if (name == "--keep-annotations") return OnOff(d.keep_annotations);
  if (name == "--file-outlines") return OnOff(job.style.enabled);
  if (name == "--bold") return OnOff(job.style.bold);
  if (name == "--italic") return OnOff(job.style.italic);
  if (name == "--lower-outlines") return OnOff(job.style.lower);
  if (name == "--closed") return OnOff(!job.style.open);
  if (name == "--dedupe") return OnOff(job.dedupe);
  if (name == "--color") {
    // Settings keep colours as 0x00BBGGRR.
    const int c = job.style.colour;
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return rgb;
  }
  return {};
}

std::string SettingsLine(const PageJob& job, UiLanguage lang) {
  if (job.settings_ignored) {
    return Pick(lang,
                "Settings: Tavrix.ini is ignored (--no-settings); the defaults are the\n"
                "program's own.\n",
                "設定: Tavrix.ini を使いません（--no-settings）。既定値はプログラムの\n"
                "ものです。\n");
  }
  if (!job.settings.unreadable.empty()) {
    const std::string reason = InputReason(job.settings.unreadable, lang);
    if (lang == UiLanguage::kJapanese) {
      return "設定: " + PathToUtf8(job.settings.unreadable) + " が読み込めません（" + reason +
             "）。\n既定値はプログラムのものです。\n";
    }
    return "Settings: " + PathToUtf8(job.settings.unreadable) + " cannot be read (" + reason +
           ");\nthe defaults are the program's own.\n";
  }
  if (job.settings.file.empty()) {
    return Pick(lang,
                "Settings: there is no Tavrix.ini in the current folder; the defaults are the\n"
                "program's own.\n",
                "設定: カレントフォルダに Tavrix.ini がありません。既定値はプログラムの\n"
                "ものです。\n");
  }
  if (lang == UiLanguage::kJapanese) {
    return "設定: 既定値は " + PathToUtf8(job.settings.file) +
           " のものです\n（--no-settings で使わなくなります）。\n";
  }
  return "Settings: the defaults come from " + PathToUtf8(job.settings.file) +
         "\n(--no-settings ignores it).\n";
}

struct HelpText {
  const char* usage;
  const char* about;
  const char* about_jp;
};

void PrintHelp(const HelpText& help, std::span<const Option> options, const PageJob& job,
               UiLanguage lang) {
  const char* cancels =
      Pick(lang,
           TX_CLI_STOP_KEYS
           " cancels: no output is left behind and every file\n"
           "stays as it was. TAVRIX_PROGRESS=lines prints \"STEP<TAB>PHASE\" per report;\n"
           "TAVRIX_PROGRESS=lockstep also waits for a byte on standard input after each.\n\n",
           TX_CLI_STOP_KEYS_JP
           "でキャンセルすると、何も保存せず、\n"
           "どのファイルも元のままです。TAVRIX_PROGRESS=lines なら報告ごとに\n"
           "\"STEP<TAB>PHASE\" を表示し、TAVRIX_PROGRESS=lockstep ならさらにそのたびに\n"
           "標準入力から１バイトを待ちます。\n\n");
  PrintHelpText(std::string(help.usage) + "\n" + Pick(lang, help.about, help.about_jp) + "\n" +
                OptionsHelp(
                    options, [&](std::string_view n) { return DefaultOf(n, job); }, lang) +
                "\n" + SettingsLine(job, lang) + cancels + ExitStatusHelp(lang));
}

// A settings file that cannot be read does not stop a job, but its values
// are not used, which the user is told.
void TellUnreadableSettings(const PageJob& job, const Reporter& rep) {
  if (job.settings.unreadable.empty()) return;
  rep.Error(PathToUtf8(job.settings.unreadable),
            "cannot be read (" + InputReason(job.settings.unreadable, UiLanguage::kEnglish) +
                "); the program's defaults are used");
}

// Reads the settings, then the options over them; an error text, or empty.
std::string Configure(const Parsed& p, bool merge, PageJob& job) {
  job.settings_ignored = p.Has("--no-settings");
  std::error_code ec;
  const fs::path dir = fs::current_path(ec);
  job.settings = job.settings_ignored || ec ? CommandSettings{FirstRunSettings(), {}, {}}
                                            : SettingsWithoutWriting(dir);
  const Settings& s = job.settings.settings;
  job.display = merge ? MergeDisplay(s) : ExtractDisplay(s);
  job.style = MergeFileOutlines(s);
  job.backup = p.Flag("--backup", "--no-backup", s.file_back_up);
  job.display.keep_annotations =
      p.Flag("--keep-annotations", "--no-keep-annotations", job.display.keep_annotations);
  job.style.enabled = p.Flag("--file-outlines", "--no-file-outlines", job.style.enabled);
  job.dedupe = merge && p.Flag("--dedupe", "--no-dedupe", s.store_once_m);
  job.replace_input = p.Has("--replace-input");
  for (const auto& [name, v] : p.given) {
    if (name == "--output") {
      job.output = v;
    } else if (name == "--password-file") {
      job.password_file = v;
    } else if (name == "--zoom") {
      if (!ValidZoom(v)) return "--zoom takes N, A, W, H, O or a percentage with an optional F";
      job.display.zoom = v;
      job.display.area_autofit = AreaAutoFit(v);
    } else if (name == "--layout" && !Lookup(kLayouts, v, job.display.page_layout)) {
      return "--layout takes none, single, continuous, odd-left, odd-right or inherit";
    } else if (name == "--direction" && !Lookup(kDirections, v, job.display.direction)) {
      return "--direction takes l2r, r2l or inherit";
    } else if (name == "--page-mode" && !Lookup(kPageModes, v, job.display.page_mode)) {
      return "--page-mode takes none, outlines, outlines-else-thumbs, outlines-else-none, thumbs "
             "or inherit";
    } else if (name == "--outlines" && !Lookup(kOutlineKeeps, v, job.display.outline_keep)) {
      return "--outlines takes none, keep or top";
    } else if (name == "--bold") {
      job.style.bold = true;
    } else if (name == "--italic") {
      job.style.italic = true;
    } else if (name == "--lower-outlines") {
      job.style.lower = true;
    } else if (name == "--closed") {
      job.style.open = false;
    } else if (name == "--color") {
      if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return "--color takes RRGGBB in hexadecimal";
      }
      const int rgb = static_cast<int>(std::stoul(v, nullptr, 16));
      job.style.colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
  }
  if (job.output.empty()) return "no output file given (-o OUTPUT)";
  return {};
}

// A file on its way to standard output: the job saves it in a private
// folder, and only a complete file is copied out, so a failing job sends
// nothing. A copy that fails midway (a closed pipe) is as much as standard
// output allows.
class StdoutFile {
 public:
  bool Make(std::string& reason) {
    folder_ = MakePrivateFolder(reason);
    return !folder_.empty();
  }
  fs::path path() const { return folder_ / "output.pdf"; }
  ~StdoutFile() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

 private:
  fs::path folder_;
};

// Where the job writes: OUTPUT, or the file for standard output. Refuses an
// OUTPUT that is an input unless --replace-input; returns the exit status
// when the command ends here, -1 otherwise.
int PrepareOutput(const PageJob& job, std::span<const fs::path> inputs, const Reporter& rep,
                  StdoutFile& to_stdout, fs::path& output, OutcomeFacts& facts) {
  facts.output = PathFromUtf8(job.output);
  if (job.output == "-") {
    std::string reason;
    if (!to_stdout.Make(reason)) {
      rep.Error("-", WithReason(Text(Msg::kCannotSave, rep.lang()), reason, rep.lang()));
      return kExitCannotSave;
    }
    output = to_stdout.path();
    return -1;
  }
  output = facts.output;
  if (!job.replace_input && InputReplacedBy(output, inputs) >= 0) {
    rep.Error(job.output, "is an input file; --replace-input lets it be replaced");
    return kExitUsage;
  }
  return -1;
}

// The password from --password-file; returns the exit status when it
// cannot be read, -1 otherwise.
int LoadPassword(const PageJob& job, const Reporter& rep, JobPasswords& passwords) {
  passwords.refuse_long_password = true;
  if (!job.password_file) return -1;
  std::string password;
  if (!ReadPasswordFileFor(rep, *job.password_file, "", password, kLongestAesPassword)) {
    return kExitPassword;
  }
  passwords.job_password = password;
  return -1;
}

// The end of a job: "Done" (after the copy to standard output) or the
// failure.
int Finish(const Outcome& outcome, const PageJob& job, const StdoutFile& to_stdout,
           const Reporter& rep) {
  if (outcome.failure != Failure::kNone) return rep.Failed(outcome);
  if (job.output == "-") {
    std::string reason;
    if (!CopyToStandardOutput(to_stdout.path(), reason)) {
      rep.Error("-", WithReason(Text(Msg::kCannotSave, rep.lang()), reason, rep.lang()));
      return kExitCannotSave;
    }
  }
  rep.Done(outcome);
  return kExitOk;
}

// The longest line an input list may hold: more than any path takes.
constexpr size_t kLongestListLine = 32768;

// Reads the paths of an input list, one a line (LF or CR LF, empty lines
// skipped), from `in`; false when a line is too long or the reading fails.
bool ReadListLines(std::istream& in, std::vector<std::string>& paths, std::string& why) {
  std::string line;
  for (char c; in.get(c);) {
    if (c != '\n') {
      line.push_back(c);
      if (line.size() <= kLongestListLine) continue;
      why = "a line is longer than " + std::to_string(kLongestListLine) + " bytes";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
    line.clear();
  }
  if (in.bad()) {
    why = "the reading failed";
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) paths.push_back(line);
  return true;
}

// The inputs of merge in order: each INPUT, and for "@FILE" the paths FILE
// holds ("@-": standard input), so that more inputs than a command line
// takes can be given. Returns the exit status when a list cannot be read
// (told), -1 otherwise.
int ExpandInputLists(const std::vector<std::string>& items, const Reporter& rep,
                     std::vector<fs::path>& inputs) {
  for (const std::string& item : items) {
    if (item.size() < 2 || item[0] != '@') {
      inputs.push_back(PathFromUtf8(item));
      continue;
    }
    const std::string list = item.substr(1);
    std::vector<std::string> paths;
    std::string why;
    bool read = false;
    if (list == "-") {
      read = ReadListLines(std::cin, paths, why);
    } else {
      std::error_code ec;
      std::ifstream file;
      if (!fs::is_directory(PathFromUtf8(list), ec))
        file.open(PathFromUtf8(list), std::ios::binary);
      if (file.is_open()) {
        read = ReadListLines(file, paths, why);
      } else {
        why = InputReason(PathFromUtf8(list), UiLanguage::kEnglish);
      }
    }
    if (!read) {
      rep.Error(list, "cannot read the input list" + (why.empty() ? "" : " (" + why + ")"));
      return kExitNotFound;
    }
    for (const std::string& path : paths) inputs.push_back(PathFromUtf8(path));
  }
  return -1;
}

}  // namespace

int ExtractCommand(const Args& args) {
  Reporter rep("extract", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, kPageJobOptions, rep, p); end >= 0) return end;
  PageJob job;
  const std::string error = Configure(p, false, job);
  if (p.Has("--help")) {
    const HelpText help = {
        "usage: tavrix extract SOURCE RANGE -o OUTPUT [options]\n",
        "Copies the pages RANGE names, in that order, into a new file. RANGE is a\n"
        "list such as \"1,3-5,12-9,20-\": single pages, ranges (descending ones too),\n"
        "repeats; \"-5\" starts at page 1 and \"20-\" runs to the last page.\n",
        "RANGE で指定したページを、その順に新しいファイルへコピーします。RANGE は\n"
        "\"1,3-5,12-9,20-\" のような並びです: 単独のページ、範囲（降順も可）、\n"
        "繰り返し。\"-5\" は１ページ目から、\"20-\" は最後のページまでです。\n"};
    PrintHelp(help, kPageJobOptions, job, rep.lang());
    return kExitOk;
  }
  if (!error.empty()) return rep.Usage(error);
  TellUnreadableSettings(job, rep);
  if (p.positional.size() != 2) return rep.Usage("needs SOURCE and RANGE");
  if (job.output == "-") rep.set_stdout_taken();
  const UiLanguage lang = rep.lang();
  OutcomeFacts facts;
  facts.source = PathFromUtf8(p.positional[0]);
  facts.typed_range = p.positional[1];

  // The range text: an open end asks the file for its page count, opened
  // with the password given (a count without it may need one).
  JobPasswords passwords;
  if (int end = LoadPassword(job, rep, passwords); end >= 0) return end;
  PageRangeResult range = ParsePageRange(p.positional[1], 0, [&] {
    facts.probe = job.password_file ? CountPages(facts.source, passwords.job_password)
                                    : CountPages(facts.source);
    return facts.probe->result;
  });
  if (range.outcome != PageRangeOutcome::kSelected) {
    return rep.Failed(PageRangeMessage(range, lang, facts));
  }

  StdoutFile to_stdout;
  fs::path output;
  if (int end = PrepareOutput(job, {&facts.source, 1}, rep, to_stdout, output, facts); end >= 0) {
    return end;
  }
  ExtractRequest request =
      MakeExtractRequest(job.settings.settings, facts.source, output, std::move(range.selection));
  request.display = job.display;
  facts.selection = request.selection;
  TerminalJobHost host(!job.password_file, lang, rep.quiet());
  const ExtractResult result = ExtractOnHost(host, request, job.backup, passwords, lang);
  facts.password = host.PasswordReason(job.password_file.has_value(), passwords);
  return Finish(ExtractOutcome(result, lang, facts), job, to_stdout, rep);
}

int MergeCommand(const Args& args) {
  Reporter rep("merge", args.lang);
  const std::vector<Option> options = MergeOptions();
  Parsed p;
  if (int end = ParseCommand(args, options, rep, p); end >= 0) return end;
  PageJob job;
  const std::string error = Configure(p, true, job);
  if (p.Has("--help")) {
    const HelpText help = {
        "usage: tavrix merge INPUT... -o OUTPUT [options]\n",
        "Joins every page of the inputs, in order, into a new file. An INPUT\n"
        "@FILE stands for the paths FILE holds, one a line (@- reads them from\n"
        "standard input), for more inputs than a command line takes; a path that\n"
        "starts with @ is given as ./@NAME.\n",
        "入力ファイルの全ページを順に新しいファイルへ結合します。INPUT の @FILE は\n"
        "FILE に１行に１つずつ書かれたパスを表します（@- なら標準入力から読む）。\n"
        "コマンド行に収まらない数の入力ファイルに使います。@ で始まるパスは\n"
        "./@NAME と書きます。\n"};
    PrintHelp(help, options, job, rep.lang());
    return kExitOk;
  }
  if (!error.empty()) return rep.Usage(error);
  TellUnreadableSettings(job, rep);
  std::vector<fs::path> inputs;
  if (int end = ExpandInputLists(p.positional, rep, inputs); end >= 0) return end;
  if (inputs.size() < 2) return rep.Usage("needs at least two INPUT files");
  if (job.output == "-") rep.set_stdout_taken();
  const UiLanguage lang = rep.lang();

  OutcomeFacts facts;
  StdoutFile to_stdout;
  fs::path output;
  if (int end = PrepareOutput(job, inputs, rep, to_stdout, output, facts); end >= 0) return end;
  JobPasswords passwords;
  if (int end = LoadPassword(job, rep, passwords); end >= 0) return end;
  MergeRequest request = MakeMergeRequest(job.settings.settings, std::move(inputs), output);
  request.display = job.display;
  request.file_outlines = job.style;
  request.dedupe = job.dedupe;
  TerminalJobHost host(!job.password_file, lang, rep.quiet());
  const MergeResult result =
      MergeOnHost(host, JobKind::kMergeAll, request, job.backup, passwords, lang);
  facts.password = host.PasswordReason(job.password_file.has_value(), passwords);
  return Finish(MergeOutcome(result, request.inputs, lang, facts), job, to_stdout, rep);
}

}  // namespace tavrix::cli
