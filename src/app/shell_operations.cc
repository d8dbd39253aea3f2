// The document operations (Extract Pages, the two Merges, Set Security and
// Remove Security) as the main window starts them: the rows that take
// part, the output, the job on the worker thread, and what the job's
// result changes in the list and tells the user.
#include <algorithm>

#include "app/job_host.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "app/paths.h"
#include "app/security_dialogs.h"
#include "app/shell.h"
#include "app/utf8.h"
#include "pdfread/image.h"

namespace tavrix {
namespace {

// The most of a page-range text a proposed Extract name carries.
constexpr size_t kProposedRangeBytes = 32;

bool HasCount(FileStatus status) {
  return status == FileStatus::Counted || status == FileStatus::CountedEncrypted;
}

}  // namespace

// --- Shared by the operations ---------------------------------------------------

void Shell::Show(const Outcome& outcome) {
  if (!outcome.shown()) return;
  MessageBoxRequest request;
  request.text = MessageBoxText(outcome, language());
  request.caption = "Tavrix";
  request.icon = outcome.icon;
  platform_.ShowMessage(request);
}

std::optional<std::string> Shell::ChooseOutputFile(const std::vector<std::filesystem::path>& inputs,
                                                   const std::string& proposed) {
  if (!settings_.output_folder.empty()) platform_.SetCurrentDirectory(settings_.output_folder);
  FileDialogRequest request;
  request.initial = proposed;
  request.title = Text(Msg::kSaveDialogTitle, language());
  request.filter_name = "pdf(*.pdf)";
  request.pattern = "*.pdf";
  request.default_extension = "pdf";
  // Every job asks before it replaces a file: Merge-All too, since a merge
  // saved over another file loses that file.
  request.confirm_overwrite = true;
  request.hide_read_only = true;
  std::optional<std::string> chosen = platform_.ChooseSaveFile(request);
  if (!chosen) return std::nullopt;
  settings_.output_folder = FolderPart(*chosen);
  const int64_t input = InputReplacedBy(PathFromUtf8(*chosen), inputs);
  if (input >= 0 && Tell(Msg::kReplaceInputQuestion, MessageIcon::kQuestion,
                         PathToUtf8(inputs[static_cast<size_t>(input)]),
                         MessageButtons::kYesNoDefaultNo) != MessageAnswer::kYes) {
    return std::nullopt;
  }
  return chosen;
}

bool Shell::ConfirmSecurityOutputs(std::vector<size_t>& rows,
                                   std::vector<SecurityRecord>& records) {
  std::vector<std::filesystem::path> inputs;
  for (const SecurityRecord& record : records) inputs.push_back(record.input);
  bool replace_all = false;
  std::vector<size_t> kept_rows;
  std::vector<SecurityRecord> kept;
  for (size_t k = 0; k < records.size(); ++k) {
    const std::filesystem::path& output = records[k].output;
    MessageAnswer answer = MessageAnswer::kYes;
    const int64_t input = InputReplacedBy(output, inputs);
    std::error_code ec;
    if (input >= 0) {
      // Replacing an input is asked for by name every time.
      answer = Tell(Msg::kReplaceInputQuestion, MessageIcon::kQuestion,
                    PathToUtf8(inputs[static_cast<size_t>(input)]), MessageButtons::kYesNoCancel);
    } else if (!replace_all && std::filesystem::exists(output, ec)) {
      answer = Tell(Msg::kReplaceCopyQuestion, MessageIcon::kQuestion, PathToUtf8(output),
                    MessageButtons::kYesToAllNoCancel);
      replace_all = answer == MessageAnswer::kYesToAll;
    }
    if (answer == MessageAnswer::kCancel) return false;
    if (answer == MessageAnswer::kNo) continue;
    kept_rows.push_back(rows[k]);
    kept.push_back(std::move(records[k]));
  }
  rows = std::move(kept_rows);
  records = std::move(kept);
  return !records.empty();
}

void Shell::AddNewFile(const std::string& path, int64_t count, bool encrypted) {
  for (FileEntry& row : list_.rows()) row.focused = false;
  FileEntry row = MakeEntry(platform_, path, language(), false);
  row.icon = encrypted ? ListIcon::kEncrypted : ListIcon::kPdf;
  row.page = PageCountText(count, encrypted, language());
  row.selected = true;
  row.focused = true;
  list_.Insert(list_.size(), std::move(row));
}

void Shell::Reprobe(size_t index) {
  ProbeRow(index);
  list_[index].icon = IconFor(list_[index].status());
}

// --- Extract Pages (1250) -----------------------------------------------------

ProbeOutcome Shell::CountForRange(const std::string& path, bool& wrong) {
  wrong = false;
  const ProbeOutcome probe = ProbeFile(platform_, path);
  if (!probe.encrypted_xref_stream) return probe;
  const std::filesystem::path source = PathFromUtf8(path);
  // A password held from an earlier job is tried first, as the job would.
  if (!job_passwords_.job_password.empty()) {
    const ProbeOutcome counted = CountPages(source, job_passwords_.job_password);
    if (counted.result >= 1) return counted;
  }
  const std::string line = PasswordFileNameLine(source, PasswordForm::kExtractMerge);
  for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
    const std::optional<std::string> typed = platform_.AskPassword(
        PasswordForm::kExtractMerge,
        attempt == 0 ? line
                     : WithReason(line, Text(Reason::kWrongPassword, language()), language()),
        PasswordOwner::kMainWindow);
    if (!typed) return probe;
    const std::string bytes = PasswordBytes(platform_, *typed);
    const ProbeOutcome counted = CountPages(source, bytes);
    if (counted.result >= 1) {
      job_passwords_.job_password = bytes;
      wrong = false;
      return counted;
    }
    wrong = true;
  }
  return probe;
}

void Shell::Extract(int64_t) {
  const std::vector<size_t> taking_part = RowsTakingPart(TX_CMD_EXTRACT, list_);
  if (taking_part.empty()) return;
  const size_t index = taking_part.front();
  const int64_t known = HasCount(list_[index].status()) ? PageTextCount(list_[index].page) : 0;
  Snapshot(TX_CMD_EXTRACT);
  platform_.SetStatusText("");
  platform_.FocusList();  // at every end
  const std::vector<FileEntry> before = list_.rows();
  bool committed = false;
  auto commit = [&] {
    Commit(TX_CMD_EXTRACT);
    committed = true;
  };
  // A count the range step showed in the row is a change of this step.
  bool probed = false;
  auto finish = [&] {
    if (probed && !committed) commit();
    ListChanged();
  };

  const bool recorded = settings_.org_file_delete || settings_.new_file_record;
  OutcomeFacts facts;
  facts.source = PathFromUtf8(list_[index].path);
  facts.password = Reason::kNone;  // a dialog's Cancel gives no reason of its own
  auto source_missing = [&] {
    list_[index].icon = ListIcon::kNotFound;
    list_[index].page = Text(Msg::kPageNotFound, language());
    if (recorded) commit();
  };
  // A file gone since it was listed is said before any question.
  if (!platform_.ReadFileInfo(list_[index].path)) {
    source_missing();
    finish();
    ExtractResult missing;
    missing.status = kExtractSourceMissing;
    Show(ExtractOutcome(missing, language(), facts));
    return;
  }

  const std::optional<std::string> text = platform_.AskPageRange();
  if (!text || text->empty()) return;
  bool wrong_password = false;
  PageRangeResult range = ParsePageRange(*text, known, [&]() -> int64_t {
    facts.probe = CountForRange(list_[index].path, wrong_password);
    if (facts.probe->result >= 1) ApplyProbe(list_[index], *facts.probe, language());
    return facts.probe->result;
  });
  probed = list_.rows() != before;
  if (range.outcome != PageRangeOutcome::kSelected) {
    Outcome refused = PageRangeMessage(range, language(), facts);
    if (wrong_password) refused.reason = Text(Reason::kWrongPassword, language());
    Show(refused);
    if (range.outcome == PageRangeOutcome::kOnlyOnePage ||
        range.outcome == PageRangeOutcome::kProbeFailed) {
      // Counts the rows still showing "?", committing under Extract.
      const std::vector<FileEntry> unprobed = list_.rows();
      ViewPageForExtract(0);
      committed = list_.rows() != unprobed;
    }
    finish();
    return;
  }

  // "report-p1-5.pdf"; a long range gives its first pages only.
  std::string pages_part = range.normalized;
  if (pages_part.size() > kProposedRangeBytes) {
    pages_part.resize(kProposedRangeBytes);
    pages_part.erase(std::min(pages_part.size(), pages_part.find_last_of(',')));
  }
  const std::optional<std::string> output =
      ChooseOutputFile({PathFromUtf8(list_[index].path)},
                       SecuredName(FileNamePart(list_[index].path), "-p" + pages_part));
  if (!output) {
    finish();
    return;
  }
  const std::string source = list_[index].path;
  const int64_t pages = static_cast<int64_t>(range.selection.size());
  const ExtractRequest request =
      MakeExtractRequest(settings_, PathFromUtf8(source), PathFromUtf8(*output), range.selection);
  PlatformJobHost host(platform_, language());
  const ExtractResult result =
      ExtractOnHost(host, request, settings_.file_back_up, job_passwords_, language());

  // The message names the file and says why; a cancelled password
  // dialog gives no reason of its own.
  facts.output = request.output;
  facts.selection = request.selection;
  Outcome outcome = ExtractOutcome(result, language(), facts);
  FileEntry& row = list_[index];
  switch (result.status) {
    case kJobDone:
      if (settings_.org_file_delete) {
        list_.Erase(index);
      } else if (settings_.new_file_record) {
        list_[index].selected = false;
      }
      if (settings_.new_file_record) AddNewFile(*output, pages, result.output_encrypted);
      if (recorded) commit();
      if (settings_.new_file_open) {
        platform_.OpenWithAssociation(*output);
        outcome = Outcome{};
      }
      break;
    case kExtractSourceMissing:
      source_missing();
      break;
    case kExtractNotPermitted:
    case kExtractPageOutOfRange:
      Reprobe(index);
      commit();
      break;
    case kExtractOnePage:
      // The count, keeping the mark of an encrypted file.
      row.page = PageCountText(1, result.source_encrypted, language());
      row.icon = IconFor(row.status());
      commit();
      break;
    case kExtractFailed:
      if (result.reader_error == kErrEncryptedXrefStream) {
        row.icon = ListIcon::kEncrypted;
        row.page = Text(Msg::kPageEncrypted, language());
        commit();
      }
      break;
    default:
      break;
  }
  finish();
  Show(outcome);
}

// --- Merge-All Files (1260) and Merge-Selected Files (1270) ---------------------

void Shell::MergeAll(int64_t) {
  Merge(JobKind::kMergeAll);
}
void Shell::MergeSelected(int64_t) {
  Merge(JobKind::kMergeSelected);
}

void Shell::Merge(JobKind kind) {
  const bool all = kind == JobKind::kMergeAll;
  const int step = all ? TX_CMD_MERGE_ALL : TX_CMD_MERGE_SELECTED;
  const std::vector<size_t> rows = RowsTakingPart(step, list_);
  if (rows.empty()) return;
  Snapshot(step);
  platform_.SetStatusText("");
  platform_.FocusList();
  std::vector<std::filesystem::path> inputs;
  for (size_t i : rows) inputs.push_back(PathFromUtf8(list_[i].path));
  const std::optional<std::string> output =
      ChooseOutputFile(inputs, SecuredName(FileNamePart(list_[rows.front()].path),
                                           Text(Msg::kMergedNameSuffix, language())));
  if (!output) return;

  const MergeRequest request = MakeMergeRequest(settings_, inputs, PathFromUtf8(*output));
  PlatformJobHost host(platform_, language());
  const MergeResult result =
      MergeOnHost(host, kind, request, settings_.file_back_up, job_passwords_, language());

  // The counts the job found, whatever its status.
  const std::vector<FileEntry> unfed = list_.rows();
  for (size_t k = 0; k < rows.size() && k < result.page_counts.size(); ++k) {
    FileEntry& row = list_[rows[k]];
    if (row.status() != FileStatus::Unknown || result.page_counts[k] < 1) continue;
    row.page = PageCountText(result.page_counts[k], result.output_encrypted, language());
    if (result.output_encrypted) row.icon = ListIcon::kEncrypted;
  }
  const bool fed_back = list_.rows() != unfed;

  bool committed = false;
  auto commit = [&] {
    Commit(step);
    committed = true;
  };
  const bool located =
      result.failing_input >= 0 && result.failing_input < static_cast<int64_t>(rows.size());
  const size_t failing = located ? rows[static_cast<size_t>(result.failing_input)] : 0;
  switch (result.status) {
    case kJobDone:
      if (settings_.org_file_delete) {
        for (size_t k = rows.size(); k-- > 0;) list_.Erase(rows[k]);
        // The considered rows that stay: all of them, or the selected ones.
        list_.DeselectAll();
      } else if (settings_.new_file_record) {
        list_.DeselectAll();
      }
      if (settings_.new_file_record) {
        AddNewFile(*output, result.failing_input, result.output_encrypted);
      }
      if (settings_.org_file_delete || settings_.new_file_record) commit();
      break;
    case kMergeInputMissing:
      if (!located) break;
      list_[failing].icon = ListIcon::kNotFound;
      list_[failing].page = Text(Msg::kPageNotFound, language());
      list_.SelectOnly(failing);
      commit();
      break;
    case kMergePasswordCancelled:
    case kMergeNotPermitted:
    case kMergeDifferentSecurity:
      if (!located) break;
      if (result.status != kMergeDifferentSecurity) Reprobe(failing);
      list_.SelectOnly(failing);
      commit();
      break;
    case kMergeFailed:
      if (!located) break;
      list_.DeselectAll();
      if (result.reader_error == kErrEncryptedXrefStream) {
        Reprobe(failing);
        commit();
      }
      list_.SelectOnly(failing);
      break;
    default:
      break;
  }
  // Counts the job wrote into rows are a change of this step too.
  if (fed_back && !committed) commit();
  ListChanged();
  OutcomeFacts facts;
  facts.output = request.output;
  facts.password = Reason::kNone;
  Outcome outcome = MergeOutcome(result, inputs, language(), facts);
  if (result.status == kJobDone && settings_.new_file_open) {
    platform_.OpenWithAssociation(*output);
    outcome = Outcome{};
  }
  Show(outcome);
}

// --- Set Security (1450) and Remove Security (1460) -------------------------------

void Shell::SetSecurity(int64_t) {
  platform_.FocusList();
  for (;;) {
    SecuritySettingDialog dialog(settings_, platform_, language(), held_.user, held_.owner);
    if (!platform_.ShowSecuritySetting(dialog)) return;
    held_.user = dialog.user_password;
    held_.owner = dialog.owner_password;
    if (held_.user.empty() || held_.user != held_.owner) break;
    if (Tell(Msg::kSamePasswordsQuestion, MessageIcon::kQuestion, "",
             MessageButtons::kYesNoDefaultNo) == MessageAnswer::kYes) {
      break;
    }
  }
  JobPasswords passwords;
  if (settings_.cipher_aes) {
    // AES-256 takes the passwords as UTF-8, as they are typed.
    passwords.cipher = NewCipher::kAes256;
    passwords.user_password = FirstCharacters(held_.user, kAesPasswordFieldLimit);
    passwords.job_password = FirstCharacters(held_.owner, kAesPasswordFieldLimit);
  } else {
    passwords.user_password = PasswordBytes(platform_, held_.user);
    passwords.job_password = PasswordBytes(platform_, held_.owner);
  }
  passwords.permissions = PermissionChoices(settings_);
  // The owner password just set opens its copies without a question (held
  // as the other passwords are, in the system code page).
  job_passwords_.job_password = PasswordBytes(platform_, held_.owner);
  RunSecurityCommand(JobKind::kSetSecurity, passwords);
}

void Shell::RemoveSecurity(int64_t) {
  platform_.FocusList();
  RunSecurityCommand(JobKind::kRemoveSecurity, job_passwords_);
}

void Shell::RunSecurityCommand(JobKind kind, JobPasswords& passwords) {
  const bool remove = kind == JobKind::kRemoveSecurity;
  const int step = remove ? TX_CMD_REMOVE_SECURITY : TX_CMD_SET_SECURITY;
  Snapshot(step);
  platform_.SetStatusText("");
  std::vector<size_t> rows = RowsTakingPart(step, list_);
  if (rows.empty()) return;
  std::vector<std::string> inputs;
  for (size_t i : rows) inputs.push_back(list_[i].path);
  std::vector<SecurityRecord> records =
      MakeSecurityRecords(inputs, SecurityOutputFolder(settings_, start_directory_), kind);
  if (!ConfirmSecurityOutputs(rows, records)) return;

  PlatformJobHost host(platform_, language());
  if (remove && passwords.job_password.empty()) {
    const std::string line =
        PasswordFileNameLine(records.front().output, PasswordForm::kRemoveSecurity);
    std::optional<std::string> typed =
        platform_.AskPassword(PasswordForm::kRemoveSecurity, line, PasswordOwner::kMainWindow);
    if (!typed) {
      Tell(Msg::kRemoveSecurityFailureOne, MessageIcon::kInformation);
      return;
    }
    passwords.job_password = PasswordBytes(platform_, *typed);
  }

  const std::vector<FileEntry> before = list_.rows();
  const SecurityRun run =
      RunSecurity(host, kind, records, settings_.file_back_up, passwords, language());
  ApplySecurityCodes(kind, rows, records);
  if (list_.rows() != before) Commit(step);
  ListChanged();
  Show(SecurityOutcome(kind, run.status, run.cancelled, records, language()));
}

void Shell::ApplySecurityCodes(JobKind kind, const std::vector<size_t>& rows,
                               const std::vector<SecurityRecord>& records) {
  const bool remove = kind == JobKind::kRemoveSecurity;
  const bool in_place = settings_.org_file_delete && settings_.new_file_record;
  // A row whose file was not written: unchanged, counted again, or marked.
  auto mark = [&](size_t i, FileCode code) {
    FileEntry& row = list_[i];
    switch (code) {
      case FileCode::kCannotSave:
      case FileCode::kNotHandled:
        return;
      case FileCode::kEncryptionMismatch:
        Reprobe(i);
        return;
      case FileCode::kNotFound:
        row.icon = ListIcon::kNotFound;
        row.page = Text(Msg::kPageNotFound, language());
        return;
      case FileCode::kPasswordCancelled:
        if (remove && in_place) return;
        [[fallthrough]];
      case FileCode::kNotPermitted:
        if (remove) {
          Reprobe(i);
          return;
        }
        [[fallthrough]];
      default:
        row.icon = ListIcon::kBad;
        row.page = Text(Msg::kPageNotPdf, language());
        return;
    }
  };
  auto becomes = [&](size_t i, const SecurityRecord& record) {
    FileEntry& row = list_[i];
    const bool selected = row.selected;
    const bool focused = row.focused;
    row = MakeEntry(platform_, PathToUtf8(record.output), language(), false);
    row.selected = selected;
    row.focused = focused;
    Reprobe(i);
  };

  if (in_place) {
    for (size_t k = 0; k < rows.size(); ++k) {
      if (records[k].code == FileCode::kDone) {
        becomes(rows[k], records[k]);
      } else {
        mark(rows[k], records[k].code);
      }
    }
    return;
  }
  if (settings_.new_file_record) {
    for (const SecurityRecord& record : records) {
      if (record.code != FileCode::kDone) continue;
      FileEntry row = MakeEntry(platform_, PathToUtf8(record.output), language(), false);
      row.selected = true;
      list_.Insert(list_.size(), std::move(row));
      Reprobe(list_.size() - 1);
    }
  }
  for (size_t k = rows.size(); k-- > 0;) {
    if (records[k].code != FileCode::kDone) {
      mark(rows[k], records[k].code);
    } else if (settings_.org_file_delete) {
      list_.Erase(rows[k]);
    } else {
      Reprobe(rows[k]);
    }
  }
}

}  // namespace tavrix
