// The shell's message catalogue: every message box, list and status text in
// English and Japanese, keyed by the situation in which it appears (one
// English text may stand for several Japanese ones). Also the Page column
// texts of the file list and the status they encode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ui_language.h"
#include "base/job_common.h"
#include "base/platform_files.h"

namespace tavrix {

struct ProbeOutcome;

// A text ending in "\n  " is shown with the full path of the file concerned
// appended; "%d" and "%s" are filled by the caller.
enum class Msg {
  // Document operations.
  kExtractDone,
  kMergeDone,
  kSetSecurityDone,
  kRemoveSecurityDone,
  kExtractFileNotFound,
  kExtractNotPermitted,
  kExtractEncrypted,
  kExtractFailure,
  kExtractOnePage,
  kExtractPageOutOfRange,
  kExtractRangeSyntax,  // followed by the range text and a closing quotation mark
  kExtractProbeFailed,
  kCannotSave,
  kOutOfMemory,
  kMergeInputMissing,
  kMergeInputEncrypted,
  kMergeInputUnreadable,
  kMergeFailure,
  kMergeNotPermitted,
  kMergeDifferingSecurity,
  kMergeFailingInputUnknown,
  kSamePasswordsQuestion,
  kSetSecurityEncryptedOne,
  kSetSecurityEncryptedSome,
  kSecurityNotFoundOne,
  kSecurityNotFoundSome,
  kSecurityCannotSaveOne,
  kSecurityCannotSaveSome,
  kSetSecurityFailureOne,
  kSetSecurityFailureSome,
  kSetSecurityCancelled,
  kRemoveSecurityNotEncryptedOne,
  kRemoveSecurityNotEncryptedSome,
  kRemoveSecurityNotPermittedOne,
  kRemoveSecurityNotPermittedSome,
  kRemoveSecurityFailureOne,  // also when the password prompt was cancelled
  kRemoveSecurityFailureSome,
  kRemoveSecurityCancelled,
  kSaveDialogTitle,   // empty in English: the system's own title
  kMergedNameSuffix,  // the save dialog proposes the first input's name with it
  kCancelled,         // Extract and Merge on the command line; the shell shows nothing
  // Questions before an output replaces a file, followed by its path.
  kReplaceInputQuestion,
  kReplaceCopyQuestion,

  // Why an output cannot be saved, shown after the cannot-save message.
  kSaveNotRegular,
  kSaveReadOnly,
  kSaveNoFolder,
  kSaveFolderNotWritable,
  kSaveNoSpace,
  kSaveBackupFailed,
  kSaveBackupIsInput,
  kSaveNameTaken,
  kSaveNameTooLong,
  kSaveLinkLoop,
  kSaveFolderIsFile,
  kSaveReservedName,
  kSaveHeldOpen,

  // Companion splitter.
  kKelmorNotFound,
  kKelmorNotFoundOneFile,  // command 1350 on one file
  kKelmorLaunchFailed,
  kKelmorNextLaunchFailed,
  kKelmorBatchQuestion,
  kKelmorBatchDone,
  kKelmorBatchCancelled,
  kKelmorSomeFailed,
  kKelmorEncrypted,
  kKelmorOnePage,
  kKelmorNoOutput,
  kKelmorFailed,
  kKelmorWrongName,
  kKelmorVersionTooLow,  // below 860
  kKelmorVersionBelow1700,
  kKelmorBrowseTitle,

  // File list and main window.
  kEditNameNoFile,
  kEditNameNotPdf,
  kDropNotPdf,  // followed by the file name
  kHelpNotFound,
  kListFromFolderTitle,
  kOutputFolderTitle,
  kEditNameBrowseTitle,  // empty in English: the system's own title
  kAddFilesTitle,

  // The Undo and Redo tooltips: a prefix and the step name, "X" for none.
  kUndoTipPrefix,
  kRedoTipPrefix,
  kNoStep,

  // The Edit File Name dialog.
  kEditNameTitle,
  kEditNamePrompt,
  kEditNameLabel,
  kEditNameOk,
  kEditNameCancel,
  kEditNameBrowse,

  // The list view's name for screen readers, the names of File Setting's
  // fields that have no label of their own, and the list view's column
  // titles: Name, Path, Date, Page.
  kListName,
  kZoomName,
  kPaneMergeName,
  kPaneSplitName,
  kColumnName,
  kColumnPath,
  kColumnDate,
  kColumnPage,

  // Page column.
  kPageUnknown,
  kPageCount,
  kPageCountEncrypted,
  kPageEncrypted,
  kPageNotFound,
  kPageNotPdf,
  kPageTooLarge,

  // Status bar.
  kStatusDragHint,
  kStatusAll,
  kStatusSelected,

  // Progress dialog titles.
  kTitleExtract,
  kTitleMergeAll,
  kTitleMergeSelected,
  kTitleSetSecurity,
  kTitleRemoveSecurity,

  kCount
};

// The text of `msg` in `lang` (UTF-8). Never null; empty where a language
// has no text of its own.
const char* Text(Msg msg, UiLanguage lang);

// The caption of the message box that shows `msg`: "Tavrix" or "Kelmor";
// empty for texts that are not message boxes (titles, list and status texts).
const char* Caption(Msg msg);

// The status a Page column text encodes.
enum class FileStatus { Unknown, Counted, CountedEncrypted, Encrypted, NotFound, NotPdf };

// Why an operation failed on a file, said after the message: what the system
// reported or the reader's failure point stood for. The command line shows
// them; the message boxes keep the texts above.
enum class Reason {
  kNone,
  kNoSuchFile,
  kPermissionDenied,
  kCannotBeRead,
  kIsDirectory,
  kNotRegularFile,
  kNotPdf,
  kTooLarge,
  kOutputTooLarge,
  kDamaged,
  kSourceChanged,
  kOutOfMemory,
  kPageBeyondEnd,  // the page asked for and the count: PageBeyondEndText
  kAesNotSupported,
  kSecurityNotSupported,
  kEncryptedXrefStreams,
  kWrongPassword,
  kNoPassword,
  kPasswordTooLong,
  kPasswordPromptEnded,
  kNoOwnerPassword,
  kDamagedSecurity,
  kObjectNumbersFull,
  kCount
};

// The text of `reason` in `lang`; empty for kNone. "%d" is filled by the
// caller (PageBeyondEndText).
const char* Text(Reason reason, UiLanguage lang);

// "page 185 of 184" in `lang`.
std::string PageBeyondEndText(int64_t page, int64_t count, UiLanguage lang);

// A message with its reason after it, "TEXT (REASON)" (full-width
// parentheses in Japanese); the text alone when the reason is empty.
std::string WithReason(std::string_view text, std::string_view reason, UiLanguage lang);

// A cannot-save message with the reason the save gave, when it gave one:
// "TEXT (REASON)".
std::string WithSaveReason(std::string_view text, SaveOutcome outcome, UiLanguage lang);

// The Page text for a probe's outcome, in `lang`.
std::string PageText(const ProbeOutcome& outcome, UiLanguage lang);

// The Page text of a counted file: "%d", or "%d Encrypted" in `lang`.
std::string PageCountText(int64_t count, bool encrypted, UiLanguage lang);

// Classifies a Page text of either language, whatever the current one.
FileStatus ClassifyPageText(std::string_view text);

// The page count at the start of a Page text: its leading decimal number,
// 0 when there is none (as for "?").
int64_t PageTextCount(std::string_view text);

}  // namespace tavrix
