#include "app/outcome.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "base/limits.h"
#include "pdfread/image.h"
#include "pdfread/scanner.h"
#include "pdfwrite/frame.h"
#include "security/handler.h"
#include "security/secure_image.h"
#include "security/security_jobs.h"

namespace tavrix {
namespace {

// The path is appended to text alone; message stays the bare catalogue text. A caller that wants
// the file named on the command line but not in the message box leaves path out and sets file
// afterwards.
Outcome Error(Msg msg, UiLanguage lang, Failure failure, const std::string& path = "") {
  Outcome o;
  o.text = std::string(Text(msg, lang)) + path;
  o.icon = MessageIcon::kError;
  o.message = Text(msg, lang);
  o.file = path;
  o.failure = failure;
  return o;
}

Outcome Information(Msg msg, UiLanguage lang) {
  Outcome o;
  o.text = Text(msg, lang);
  o.message = o.text;
  return o;
}

// A cancel: the message boxes show nothing, the command line says so.
Outcome Cancelled(UiLanguage lang) {
  Outcome o;
  o.message = Text(Msg::kCancelled, lang);
  o.failure = Failure::kCancelled;
  return o;
}

Outcome CannotSave(Msg msg, SaveOutcome save, const std::filesystem::path& output,
                   UiLanguage lang) {
  Outcome o;
  // The save reason is worked into the text itself, so reason stays empty and MessageLine does not
  // add it a second time.
  o.text = WithSaveReason(Text(msg, lang), save, lang);
  o.icon = MessageIcon::kError;
  o.message = o.text;
  o.file = PathToUtf8(output);
  o.failure = Failure::kCannotSave;
  return o;
}

// What the file system says against reading `path` as a job's input.
struct InputProblem {
  std::string reason;       // empty: none
  bool unreadable = false;  // it cannot be read at all (rather than: not as a PDF file)
};

std::string SystemReason(const std::error_code& ec, UiLanguage lang) {
  // These two errors get catalogue texts in the chosen language; others keep the system's own
  // wording, whatever lang says.
  if (ec == std::errc::no_such_file_or_directory) return Text(Reason::kNoSuchFile, lang);
  if (ec == std::errc::permission_denied) return Text(Reason::kPermissionDenied, lang);
  return ec.message();
}

InputProblem ProblemOf(const std::filesystem::path& path, UiLanguage lang) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return {SystemReason(ec, lang), true};
  if (!fs::exists(st)) return {Text(Reason::kNoSuchFile, lang), true};
  if (fs::is_directory(st)) return {Text(Reason::kIsDirectory, lang), true};
  // status follows links, so a link to a regular file passes and a link to a folder has been
  // reported as a folder. Pipes and devices stop here, before the code tries to open them.
  if (!fs::is_regular_file(st)) return {Text(Reason::kNotRegularFile, lang), true};
  if (!CanOpenForReading(path)) return {Text(Reason::kPermissionDenied, lang), true};
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return {SystemReason(ec, lang), true};
  // From here on the file can be read, so unreadable stays false and FailedOn reports kUnusable
  // instead of kNotFound. A size equal to kMaxImageBytes still passes; at the low end 19 bytes are
  // refused and 20 pass.
  if (size > static_cast<uintmax_t>(limits::kMaxImageBytes)) return {Text(Reason::kTooLarge, lang)};
  // The shortest file the reader takes.
  if (size < 20) return {Text(Reason::kNotPdf, lang)};
  return {};
}

// Whether the file starts like a PDF file: "%PDF-" within its first
// kilobyte, where readers look for it.
bool HasPdfHeader(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[1024];
  // A file shorter than the buffer puts the stream in a failed state, but gcount still tells how
  // many bytes arrived. The search is limited to those, since the rest of head is uninitialised; a
  // file that cannot be opened yields none and so false. The marker must fit whole into the 1024
  // bytes, so it can start no later than offset 1019.
  in.read(head, sizeof head);
  return std::string_view(head, static_cast<size_t>(in.gcount())).find("%PDF-") !=
         std::string_view::npos;
}

// The reader's failure points that stand for a reason of their own.
Reason ReasonOfCode(int reader_error) {
  switch (reader_error) {
    case kErrFileTooLarge:
    case kErrCopyTooManyAnnotations:
      return Reason::kTooLarge;
    case kErrTooLarge:
    case kErrSecuredTooLarge:
      return Reason::kOutputTooLarge;
    case kErrSourceChanged:
      return Reason::kSourceChanged;
    case kErrSecuredNumbersFull:
      return Reason::kObjectNumbersFull;
    case kErrEncryptedXrefStream:
      return Reason::kEncryptedXrefStreams;
    case kErrAesHandler:
      return Reason::kAesNotSupported;
    case kErrUnsupportedHandler:
      return Reason::kSecurityNotSupported;
    case kErrDamagedSecurity:
    case kErrSecuredCipher:
      return Reason::kDamagedSecurity;
    case kErrWriterAllocation:
    case kErrSecuredOutOfMemory:
      return Reason::kOutOfMemory;
    default:
      return Reason::kNone;
  }
}

// The failure of a job on an input: not found when the file cannot be read
// at all, else unusable.
Outcome FailedOn(Outcome o, int reader_error, const std::filesystem::path& path, UiLanguage lang) {
  // The failure kind set by the caller is replaced by what the file system says now. An input that
  // vanished while the job ran is thus reported as kNotFound, even if the job gave a general
  // failure.
  const InputProblem problem = ProblemOf(path, lang);
  o.failure = problem.unreadable ? Failure::kNotFound : Failure::kUnusable;
  o.reason = FailureReason(reader_error, path, lang);
  return o;
}

// The texts of one security job, each in its one-file and several-files
// forms.
struct SecurityTexts {
  // Both tables below fill these fields by position, and as all of them are Msg, a changed order
  // would still compile and swap the texts.
  Msg done;
  Msg cancelled;
  Msg mismatch_one, mismatch_some;    // Set: already encrypted; Remove: not encrypted
  Msg permitted_one, permitted_some;  // Remove only
  Msg failure_one, failure_some;
};

constexpr SecurityTexts kSetTexts = {Msg::kSetSecurityDone,         Msg::kSetSecurityCancelled,
                                     Msg::kSetSecurityEncryptedOne, Msg::kSetSecurityEncryptedSome,
                                     Msg::kSetSecurityFailureOne,   Msg::kSetSecurityFailureSome,
                                     Msg::kSetSecurityFailureOne,   Msg::kSetSecurityFailureSome};
constexpr SecurityTexts kRemoveTexts = {Msg::kRemoveSecurityDone,
                                        Msg::kRemoveSecurityCancelled,
                                        Msg::kRemoveSecurityNotEncryptedOne,
                                        Msg::kRemoveSecurityNotEncryptedSome,
                                        Msg::kRemoveSecurityNotPermittedOne,
                                        Msg::kRemoveSecurityNotPermittedSome,
                                        Msg::kRemoveSecurityFailureOne,
                                        Msg::kRemoveSecurityFailureSome};

// The message for a nonzero code; `one` picks the one-file form. Set
// Security has no "not permitted" code of its own: it is a failure there.
Msg SecurityMessage(JobKind kind, FileCode code, bool one) {
  const bool remove = kind == JobKind::kRemoveSecurity;
  const SecurityTexts& t = remove ? kRemoveTexts : kSetTexts;
  switch (code) {
    case FileCode::kEncryptionMismatch:
      return one ? t.mismatch_one : t.mismatch_some;
    case FileCode::kNotFound:
      return one ? Msg::kSecurityNotFoundOne : Msg::kSecurityNotFoundSome;
    case FileCode::kCannotSave:
      return one ? Msg::kSecurityCannotSaveOne : Msg::kSecurityCannotSaveSome;
    case FileCode::kNotPermitted:
      return one ? t.permitted_one : t.permitted_some;
    default:
      return one ? t.failure_one : t.failure_some;
  }
}

// The failure a per-file code stands for.
Failure FailureOfCode(FileCode code) {
  switch (code) {
    case FileCode::kDone:
      return Failure::kNone;
    // A record keeps this code when the job did not get to it, so it counts as cancelled and not
    // as a fault of the file.
    case FileCode::kNotHandled:
      return Failure::kCancelled;
    case FileCode::kNotFound:
      return Failure::kNotFound;
    case FileCode::kCannotSave:
      return Failure::kCannotSave;
    case FileCode::kPasswordCancelled:
      return Failure::kPassword;
    case FileCode::kNotPermitted:
      return Failure::kNotPermitted;
    default:
      return Failure::kUnusable;
  }
}

}  // namespace

std::string MessageLine(const Outcome& outcome, UiLanguage lang) {
  std::string line;
  // Works byte by byte, which suits UTF-8 because the bytes for a newline and a blank do not occur
  // inside a longer character. "Bad\n  input" becomes "Bad input", and a break at the very end
  // adds nothing.
  for (size_t i = 0; i < outcome.message.size(); ++i) {
    const char c = outcome.message[i];
    if (c != '\n') {
      line += c;
      continue;
    }
    // A line break and the indent of the next line become one blank.
    while (i + 1 < outcome.message.size() && outcome.message[i + 1] == ' ') ++i;
    if (i + 1 < outcome.message.size()) line += ' ';
  }
  return WithReason(line, outcome.reason, lang);
}

std::string MessageBoxText(const Outcome& outcome, UiLanguage lang) {
  std::string text = WithReason(outcome.text, outcome.reason, lang);
  if (!outcome.file.empty() && !outcome.text.ends_with(outcome.file)) {
    text += "\n  " + outcome.file;
  }
  return text;
}

std::string InputReason(const std::filesystem::path& path, UiLanguage lang) {
  return ProblemOf(path, lang).reason;
}

std::string FailureReason(int reader_error, const std::filesystem::path& path, UiLanguage lang) {
  // The order matters. The state of the file comes first, then a reader code with a meaning of its
  // own, and the header test last, as the weakest evidence: a file with the marker is called
  // damaged, one without it not a PDF.
  if (std::string problem = InputReason(path, lang); !problem.empty()) return problem;
  if (Reason reason = ReasonOfCode(reader_error); reason != Reason::kNone)
    return Text(reason, lang);
  return Text(HasPdfHeader(path) ? Reason::kDamaged : Reason::kNotPdf, lang);
}

Outcome ProbeOutcomeOf(const ProbeOutcome& probe, const std::filesystem::path& path,
                       UiLanguage lang) {
  Outcome o;
  o.text = PageText(probe, lang);
  o.message = o.text;
  o.file = PathToUtf8(path);
  if (probe.result >= 1) return o;
  o.icon = MessageIcon::kError;
  if (probe.encrypted_xref_stream) {
    // Counting never asks for a password.
    o.failure = Failure::kPassword;
    o.reason = Text(Reason::kNoPassword, lang);
    return o;
  }
  if (probe.too_large) {
    o.failure = Failure::kUnusable;
    o.reason = Text(Reason::kTooLarge, lang);
    return o;
  }
  if (probe.result == kProbeOutOfMemory) {
    o.failure = Failure::kUnusable;
    o.reason = Text(Reason::kOutOfMemory, lang);
    return o;
  }
  return FailedOn(o, 0, path, lang);
}

Outcome PageRangeMessage(const PageRangeResult& range, UiLanguage lang, const OutcomeFacts& facts) {
  const std::string source = facts.source.empty() ? "" : PathToUtf8(facts.source);
  Outcome o;
  switch (range.outcome) {
    case PageRangeOutcome::kSelected:
      return Outcome{};
    case PageRangeOutcome::kBadPageInput:
      o.text = BadPageInputMessage(facts.typed_range.empty() ? range.normalized : facts.typed_range,
                                   Text(Msg::kExtractRangeSyntax, lang));
      o.icon = MessageIcon::kError;
      o.message = o.text;
      o.file = source;
      o.failure = Failure::kPages;
      if (range.beyond > 0) o.reason = PageBeyondEndText(range.beyond, range.page_count, lang);
      return o;
    case PageRangeOutcome::kOnlyOnePage:
      o = Error(Msg::kExtractOnePage, lang, Failure::kPages);
      o.file = source;
      return o;
    case PageRangeOutcome::kProbeFailed:
      o = Error(Msg::kExtractProbeFailed, lang, Failure::kUnusable);
      o.file = source;
      if (facts.probe) {
        const Outcome counted = ProbeOutcomeOf(*facts.probe, facts.source, lang);
        o.reason = counted.reason;
        o.failure = counted.failure;
      }
      return o;
    case PageRangeOutcome::kOutOfMemory:
      o = Error(Msg::kOutOfMemory, lang, Failure::kUnusable);
      o.file = source;
      return o;
  }
  return Outcome{};
}

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang, const OutcomeFacts& facts) {
  const std::string source = facts.source.empty() ? "" : PathToUtf8(facts.source);
  Outcome o;
  // Cases that break get the source as their file at the end. Those that return need no file or,
  // after a failed save, name the output.
  switch (result.status) {
    case kJobDone:
      return Information(Msg::kExtractDone, lang);
    case kExtractSourceMissing:
      o = Error(Msg::kExtractFileNotFound, lang, Failure::kNotFound);
      o.reason = InputReason(facts.source, lang);
      break;
    case kExtractCannotSave:
      return CannotSave(Msg::kCannotSave, result.save, facts.output, lang);
    case kJobCancelled:
      return Cancelled(lang);
    case kExtractPasswordCancelled:
      o = Error(Msg::kExtractFailure, lang, Failure::kPassword);
      o.reason = Text(facts.password, lang);
      break;
    case kExtractNotPermitted:
      o = Error(Msg::kExtractNotPermitted, lang, Failure::kNotPermitted);
      o.reason = Text(Reason::kNoOwnerPassword, lang);
      break;
    case kExtractPageOutOfRange:
      o = Error(Msg::kExtractPageOutOfRange, lang, Failure::kPages);
      // The selection holds indices from 0, while the message counts pages from 1. With page_count
      // 5 and indices 0, 4 and 7, the first two pass and 7 is reported as page 8; later offenders
      // are not looked at. Widening to int64_t before adding 1 keeps the largest int32_t from
      // overflowing.
      for (int32_t index : facts.selection) {
        if (index >= 0 && index < result.page_count) continue;
        o.reason = PageBeyondEndText(int64_t{index} + 1, result.page_count, lang);
        break;
      }
      break;
    case kExtractOnePage:
      o = Error(Msg::kExtractOnePage, lang, Failure::kPages);
      break;
    default: {
      // Either sign is enough to choose the encrypted text. The choice affects the wording alone:
      // FailedOn then sets the reason and may turn kUnusable into kNotFound.
      const bool encrypted =
          result.reader_error == kErrEncryptedXrefStream || result.source_encrypted;
      o = FailedOn(Error(encrypted ? Msg::kExtractEncrypted : Msg::kExtractFailure, lang,
                         Failure::kUnusable),
                   result.reader_error, facts.source, lang);
      break;
    }
  }
  o.file = source;
  return o;
}

Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang, const OutcomeFacts& facts) {
  const bool known =
      result.failing_input >= 0 && result.failing_input < static_cast<int64_t>(inputs.size());
  const std::filesystem::path failing =
      known ? inputs[static_cast<size_t>(result.failing_input)] : std::filesystem::path();
  auto with_path = [&](Msg msg, Failure failure) {
    if (!known) return Error(Msg::kMergeFailingInputUnknown, lang, failure);
    return Error(msg, lang, failure, PathToUtf8(failing));
  };
  Outcome o;
  switch (result.status) {
    case kJobDone:
      return Information(Msg::kMergeDone, lang);
    case kMergeInputMissing:
      o = with_path(Msg::kMergeInputMissing, Failure::kNotFound);
      if (known) o.reason = InputReason(failing, lang);
      return o;
    case kMergeCannotSave:
      return CannotSave(Msg::kCannotSave, result.save, facts.output, lang);
    case kJobCancelled:
      return Cancelled(lang);
    case kMergePasswordCancelled:
      o = with_path(Msg::kMergeInputUnreadable, Failure::kPassword);
      o.reason = Text(facts.password, lang);
      return o;
    case kMergeNotPermitted:
      o = with_path(Msg::kMergeNotPermitted, Failure::kNotPermitted);
      o.reason = Text(Reason::kNoOwnerPassword, lang);
      return o;
    case kMergeDifferentSecurity:
      return with_path(Msg::kMergeDifferingSecurity, Failure::kUnusable);
    case kMergeFailed:
      o = with_path(result.reader_error == kErrEncryptedXrefStream ? Msg::kMergeInputEncrypted
                                                                   : Msg::kMergeFailure,
                    Failure::kUnusable);
      if (known) return FailedOn(o, result.reader_error, failing, lang);
      // Which input failed is not known, but why may be (one that shrank).
      if (const Reason why = ReasonOfCode(result.reader_error); why != Reason::kNone) {
        o.reason = Text(why, lang);
      }
      return o;
    default:
      return Outcome{};
  }
}

Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled, size_t file_count,
                        UiLanguage lang) {
  const SecurityTexts& t = kind == JobKind::kRemoveSecurity ? kRemoveTexts : kSetTexts;
  // Unlike Cancelled, this fills text, so a message box does appear. The flag is tested first so
  // that a cancel is not looked up as a per-file code.
  if (cancelled) {
    Outcome o = Information(t.cancelled, lang);
    o.failure = Failure::kCancelled;
    return o;
  }
  if (status == kJobDone) return Information(t.done, lang);
  const FileCode code = FailingFileCode(status);
  // file_count is the number of files handed over, not of those that failed: one failure among
  // three files still uses the several-files form.
  return Error(SecurityMessage(kind, code, file_count == 1), lang, FailureOfCode(code));
}

Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled,
                        std::span<const SecurityRecord> records, UiLanguage lang) {
  Outcome o = SecurityOutcome(kind, status, cancelled, records.size(), lang);
  if (cancelled || status == kJobDone) return o;
  for (const SecurityRecord& record : records) {
    if (SecurityJobStatus(record.code) != status) continue;
    OutcomeFacts facts;
    facts.password = Reason::kNone;  // a dialog's Cancel gives no reason of its own
    const Outcome file = SecurityFileOutcome(kind, record, lang, facts);
    o.file = file.file;
    o.reason = file.reason;
    break;
  }
  if (status != SecurityJobStatus(FileCode::kCannotSave)) return o;
  for (const SecurityRecord& record : records) {
    if (record.code != FileCode::kCannotSave) continue;
    if (record.save == SaveOutcome::kBackupIsInput || record.save == SaveOutcome::kNameTaken) {
      o.text = WithSaveReason(o.text, record.save, lang);
      o.message = o.text;
    }
    break;
  }
  return o;
}

std::string SecurityFileText(JobKind kind, FileCode code, UiLanguage lang) {
  // SecurityMessage has no case for kDone and would give the failure text, so success has to leave
  // first.
  if (code == FileCode::kDone) return {};
  return Text(SecurityMessage(kind, code, true), lang);
}

Outcome SecurityFileOutcome(JobKind kind, const SecurityRecord& record, UiLanguage lang,
                            const OutcomeFacts& facts) {
  if (record.code == FileCode::kDone) {
    return Information(kind == JobKind::kRemoveSecurity ? kRemoveTexts.done : kSetTexts.done, lang);
  }
  if (record.code == FileCode::kNotHandled) return Cancelled(lang);
  // A failed save concerns the output, so CannotSave names that path, while the failures below
  // name the input.
  if (record.code == FileCode::kCannotSave) {
    return CannotSave(SecurityMessage(kind, record.code, true), record.save, record.output, lang);
  }
  Outcome o = Error(SecurityMessage(kind, record.code, true), lang, FailureOfCode(record.code));
  o.file = PathToUtf8(record.input);
  switch (record.code) {
    case FileCode::kNotFound:
      o.reason = InputReason(record.input, lang);
      return o;
    case FileCode::kPasswordCancelled:
      o.reason = Text(facts.password, lang);
      return o;
    case FileCode::kNotPermitted:
      o.reason = Text(Reason::kNoOwnerPassword, lang);
      return o;
    case FileCode::kEncryptionMismatch:
      // "Not encrypted" for a document whose encrypted streams cannot be read.
      if (record.reader_error == kErrEncryptedXrefStream) {
        o.reason = Text(Reason::kEncryptedXrefStreams, lang);
      }
      return o;
    default:
      return FailedOn(o, record.reader_error, record.input, lang);
  }
}

}  // namespace tavrix
