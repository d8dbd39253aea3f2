#include "app/messages.h"

#include <algorithm>
#include <cstddef>

#include "pdfcopy/probe.h"

namespace tavrix {
namespace {

enum class Box { kNone, kTavrix, kKelmor };

struct Entry {
  Msg msg;
  Box box;
  const char* english;
  const char* japanese;
};

// One row per situation, in the order of Msg.
constexpr Entry kCatalogue[] = {
    {Msg::kExtractDone, Box::kTavrix, "Done", "ページ抽出操作を完了しました"},
    {Msg::kMergeDone, Box::kTavrix, "Done", "ファイル結合操作を完了しました"},
    {Msg::kSetSecurityDone, Box::kTavrix, "Done", "セキュリティ設定を完了しました"},
    {Msg::kRemoveSecurityDone, Box::kTavrix, "Done", "セキュリティ解除を完了しました"},
    {Msg::kExtractFileNotFound, Box::kTavrix, "File Not Found", "ファイルが見つかりません"},
    {Msg::kExtractNotPermitted, Box::kTavrix, "Extract is Not Permitted",
     "抽出操作が許可されていません"},
    {Msg::kExtractEncrypted, Box::kTavrix, "This File is Encrypted",
     "ファイルが暗号化されています"},
    {Msg::kExtractFailure, Box::kTavrix, "Failure - Page Extract", "ページ抽出操作に失敗しました"},
    {Msg::kExtractOnePage, Box::kTavrix, "This File has only 1 Page",
     "１ページからなるファイルです"},
    {Msg::kExtractPageOutOfRange, Box::kTavrix, "Bad Page Input",
     "ページの指定方法に誤りがあります"},
    {Msg::kExtractRangeSyntax, Box::kTavrix, "Bad Page Input\n  \"",
     "ページの指定方法に誤りがあります\n  \""},
    {Msg::kExtractProbeFailed, Box::kTavrix, "Failure", "操作できないファイル形式です"},
    {Msg::kCannotSave, Box::kTavrix, "Can't Save", "ファイルが保存できません"},
    {Msg::kOutOfMemory, Box::kTavrix, "Can't Allocate Memories", "メモリが確保できません"},
    {Msg::kMergeInputMissing, Box::kTavrix, "File Not Found\n  ", "ファイルが見つかりません\n  "},
    {Msg::kMergeInputEncrypted, Box::kTavrix, "This File is Encrypted\n  ",
     "ファイルが暗号化されています\n  "},
    {Msg::kMergeInputUnreadable, Box::kTavrix, "Failure - Merge\n  ",
     "ファイル結合操作に失敗しました\n  "},
    {Msg::kMergeFailure, Box::kTavrix, "Failure - Merge\n  ", "結合操作に失敗しました\n  "},
    {Msg::kMergeNotPermitted, Box::kTavrix, "Merge is Not Permitted\n  ",
     "結合操作が許可されていません\n  "},
    {Msg::kMergeDifferingSecurity, Box::kTavrix, "Some Files have Different Security\n  ",
     "セキュリティの異なるファイルがあります\n  "},
    {Msg::kMergeFailingInputUnknown, Box::kTavrix, "Error", "エラー"},
    {Msg::kSamePasswordsQuestion, Box::kTavrix,
     "If Owner Password is the same as User Password,\nOwner Password is Not setting.",
     "ユーザーパスワードと同じオーナーパスワードを入力すると、\n"
     "オーナーパスワード未設定とみなされます\nよろしいですか"},
    {Msg::kSetSecurityEncryptedOne, Box::kTavrix, "File is Encrypted",
     "セキュリティ設定されたファイルです"},
    {Msg::kSetSecurityEncryptedSome, Box::kTavrix, "Some Files are Encrypted",
     "セキュリティ設定されていたファイルがありました"},
    {Msg::kSecurityNotFoundOne, Box::kTavrix, "File Not Found", "ファイルが見つかりません"},
    {Msg::kSecurityNotFoundSome, Box::kTavrix, "Some Files Not Found",
     "見つからないファイルがありました"},
    {Msg::kSecurityCannotSaveOne, Box::kTavrix, "File can't be Saved", "ファイルが保存できません"},
    {Msg::kSecurityCannotSaveSome, Box::kTavrix, "Some Files can't be Saved",
     "保存できないファイルがありました"},
    {Msg::kSetSecurityFailureOne, Box::kTavrix, "Failure - Set Security",
     "セキュリティ設定に失敗しました"},
    {Msg::kSetSecurityFailureSome, Box::kTavrix, "Failure (Some Files) - Set Security",
     "セキュリティ設定に失敗したファイルがあります"},
    {Msg::kSetSecurityCancelled, Box::kTavrix, "Canceled",
     "セキュリティ設定操作がキャンセルされました"},
    {Msg::kRemoveSecurityNotEncryptedOne, Box::kTavrix, "File is Not Encrypted",
     "ファイルがセキュリティ設定されていません"},
    {Msg::kRemoveSecurityNotEncryptedSome, Box::kTavrix, "Some Files are Not Encrypted",
     "セキュリティ設定されていないファイルがありました"},
    {Msg::kRemoveSecurityNotPermittedOne, Box::kTavrix, "File is Not Permitted",
     "セキュリティ解除が許可されていません"},
    {Msg::kRemoveSecurityNotPermittedSome, Box::kTavrix, "Some Files are Not Permitted",
     "セキュリティ解除が許可されていないファイルがありました"},
    {Msg::kRemoveSecurityFailureOne, Box::kTavrix, "Failure - Remove Security",
     "セキュリティ解除に失敗しました"},
    {Msg::kRemoveSecurityFailureSome, Box::kTavrix, "Failure (Some Files) - Remove Security",
     "セキュリティ解除に失敗したファイルがあります"},
    {Msg::kRemoveSecurityCancelled, Box::kTavrix, "Canceled",
     "セキュリティ解除操作がキャンセルされました"},
    {Msg::kSaveDialogTitle, Box::kNone, "", "保存ファイル名を入力"},
    {Msg::kMergedNameSuffix, Box::kNone, "-merged", "-結合"},
    {Msg::kCancelled, Box::kNone, "Canceled", "キャンセルされました"},
    {Msg::kReplaceInputQuestion, Box::kTavrix, "The Output is an Input File. Replace it?\n  ",
     "保存先は入力ファイルです。置き換えますか？\n  "},
    {Msg::kReplaceCopyQuestion, Box::kTavrix, "The File already Exists. Replace it?\n  ",
     "同じ名前のファイルがあります。置き換えますか？\n  "},

    {Msg::kSaveNotRegular, Box::kNone, "The Output is Not a Regular File",
     "保存先が通常のファイルではありません"},
    {Msg::kSaveReadOnly, Box::kNone, "The Output File is Read-only",
     "保存先のファイルは読み取り専用です"},
    {Msg::kSaveNoFolder, Box::kNone, "The Output Folder does Not Exist",
     "保存先のフォルダがありません"},
    {Msg::kSaveFolderNotWritable, Box::kNone, "The Output Folder is Not Writable",
     "保存先のフォルダに書き込めません"},
    {Msg::kSaveNoSpace, Box::kNone, "The Disk is Full", "ディスクの空き容量が足りません"},
    {Msg::kSaveBackupFailed, Box::kNone, "The Backup can't be Made",
     "バックアップが作成できません"},
    {Msg::kSaveBackupIsInput, Box::kNone, "The Backup Name is an Input File",
     "バックアップの名前が入力ファイルと同じです"},
    {Msg::kSaveNameTaken, Box::kNone, "The Copy of Another Input has this Name",
     "別の入力ファイルのコピーと同じ名前です"},
    {Msg::kSaveNameTooLong, Box::kNone, "The Output Name is Too Long", "保存先の名前が長すぎます"},
    {Msg::kSaveLinkLoop, Box::kNone, "The Output Links Lead in a Loop",
     "保存先のリンクが循環しています"},
    {Msg::kSaveFolderIsFile, Box::kNone, "A Folder of the Output Path is a File",
     "保存先のパスのフォルダがファイルです"},
    {Msg::kSaveReservedName, Box::kNone, "The Output Name is Reserved by Windows",
     "保存先の名前はWindowsの予約名です"},
    {Msg::kSaveHeldOpen, Box::kNone, "The Output is Open in Another Program",
     "保存先のファイルは他のプログラムが開いています"},

    {Msg::kKelmorNotFound, Box::kTavrix, "Kelmor.exe Not Found", "Kelmor.exeが見つかりません"},
    {Msg::kKelmorNotFoundOneFile, Box::kTavrix, "Kelmor.exe Not Found",
     "Kelmor.exeが見つかりません."},
    {Msg::kKelmorLaunchFailed, Box::kTavrix, "Can't Find Kelmor", "Kelmorの起動に失敗しました"},
    {Msg::kKelmorNextLaunchFailed, Box::kTavrix, "Can't Find Kelmor",
     "Kelmorの連続起動に失敗しました"},
    {Msg::kKelmorBatchQuestion, Box::kTavrix, "Selected All Files are splited into Single Pages",
     "選択したすべてのファイルを\n1ページ1ファイルに分解しますか？"},
    {Msg::kKelmorBatchDone, Box::kKelmor, "Done", "分解操作完了"},
    {Msg::kKelmorBatchCancelled, Box::kKelmor, "Canceled", "分解操作がキャンセルされました"},
    {Msg::kKelmorSomeFailed, Box::kKelmor, "Failure(Some Files)",
     "分解できなかったファイルがあります"},
    {Msg::kKelmorEncrypted, Box::kKelmor, "Can't Split\nThis PDF File is Encrypted",
     "内部が暗号化されているので\n本ソフトでは分解できません"},
    {Msg::kKelmorOnePage, Box::kKelmor, "Can't Split\nThis PDF File has Only One Page",
     "これ以上分解できません"},
    {Msg::kKelmorNoOutput, Box::kKelmor, "Can't Create New Files", "分解ファイルを作成できません"},
    {Msg::kKelmorFailed, Box::kKelmor, "Failed", "分解操作に失敗しました"},
    {Msg::kKelmorWrongName, Box::kTavrix, "Not Kelmor.exe", "Kelmor.exeではありません"},
    {Msg::kKelmorVersionTooLow, Box::kTavrix, "Version is Too Low\nUse more than Ver1.00(Kelmor)",
     "Kelmorのバージョンが低すぎます\nVer1.00以上を使用してください\n\n"
     "(使用しない場合｢Kelmorの場所｣を空欄に)"},
    {Msg::kKelmorVersionBelow1700, Box::kTavrix,
     "Use more than Ver1.70(Kelmor),\nSo All Function will be Available",
     "すべての機能を利用するには\nKelmor Ver1.70以上を使用してください"},
    {Msg::kKelmorBrowseTitle, Box::kNone, "Where is Kelmor.exe?", "Kelmor.exeの位置を指定"},

    {Msg::kEditNameNoFile, Box::kTavrix, "No File\n", "ファイルが存在しません\n"},
    {Msg::kEditNameNotPdf, Box::kTavrix, "Not PDF File", "ＰＤＦファイルではありません"},
    {Msg::kDropNotPdf, Box::kTavrix, "Not PDF File!\n\n ", "ＰＤＦファイルではありません\n\n "},
    {Msg::kHelpNotFound, Box::kTavrix, "Help File Not Found", "ヘルプファイルの起動に失敗しました"},
    {Msg::kListFromFolderTitle, Box::kNone, "Select Folder",
     "PDFファイルのあるフォルダを選択してください"},
    {Msg::kOutputFolderTitle, Box::kNone, "Select Folder", "保存先フォルダの指定"},
    {Msg::kEditNameBrowseTitle, Box::kNone, "", "ファイルを参照"},
    {Msg::kAddFilesTitle, Box::kNone, "Add Files", "ファイルの追加"},

    {Msg::kUndoTipPrefix, Box::kNone, "Undo-", "元に戻す-"},
    {Msg::kRedoTipPrefix, Box::kNone, "Redo-", "やり直し-"},
    {Msg::kNoStep, Box::kNone, "X", "×"},

    {Msg::kEditNameTitle, Box::kNone, "Tavrix", "Tavrix"},
    {Msg::kEditNamePrompt, Box::kNone, "Input PDF File Name", "ファイル名を入力してください"},
    {Msg::kEditNameLabel, Box::kNone, "File Name:", "ファイル名:"},
    {Msg::kEditNameOk, Box::kNone, "Ok", "Ok"},
    {Msg::kEditNameCancel, Box::kNone, "Cancel", "キャンセル"},
    {Msg::kEditNameBrowse, Box::kNone, "Ref.", "参照"},

    {Msg::kListName, Box::kNone, "PDF Files", "PDFファイル一覧"},
    {Msg::kZoomName, Box::kNone, "Zoom (%)", "表示倍率(%)"},
    {Msg::kPaneMergeName, Box::kNone, "Merge Files: Display Outline/Thumbnail",
     "ファイル結合時：しおり/サムネイル表示"},
    {Msg::kPaneSplitName, Box::kNone, "Split File: Display Outline/Thumbnail",
     "ページ分解時：しおり/サムネイル表示"},
    {Msg::kColumnName, Box::kNone, "Name", "ファイル名"},
    {Msg::kColumnPath, Box::kNone, "Path", "パス名"},
    {Msg::kColumnDate, Box::kNone, "Date", "日付"},
    {Msg::kColumnPage, Box::kNone, "Page", "ページ数"},

    {Msg::kPageUnknown, Box::kNone, "?", "?"},
    {Msg::kPageCount, Box::kNone, "%d", "%d"},
    {Msg::kPageCountEncrypted, Box::kNone, "%d Encrypted", "%d 暗号化"},
    {Msg::kPageEncrypted, Box::kNone, "Encrypted", "暗号化"},
    {Msg::kPageNotFound, Box::kNone, "X Not Found", "X 不明"},
    {Msg::kPageNotPdf, Box::kNone, "X Not PDF?", "X 未対応"},
    {Msg::kPageTooLarge, Box::kNone, "X Too Large", "X サイズ超過"},

    {Msg::kStatusDragHint, Box::kNone, "You can drag PDF files into this window / in this window%s",
     "ウィンドウへのＰＤＦファイルドラッグ／ウィンドウ内でのドラッグ可能%s"},
    {Msg::kStatusAll, Box::kNone, "    all %d", "    全 %d"},
    {Msg::kStatusSelected, Box::kNone, "    %d / all %d", "    選 %d / 全 %d"},

    {Msg::kTitleExtract, Box::kNone, "Tavrix - Extract", "Tavrix ページ抽出"},
    {Msg::kTitleMergeAll, Box::kNone, "Tavrix - Merge", "Tavrix ファイル結合"},
    {Msg::kTitleMergeSelected, Box::kNone, "Tavrix - Merge(Selected)", "Tavrix 選択ファイル結合"},
    {Msg::kTitleSetSecurity, Box::kNone, "Tavrix - Security Setting", "Tavrix セキュリティ設定"},
    {Msg::kTitleRemoveSecurity, Box::kNone, "Tavrix - Security Removine",
     "Tavrix セキュリティ解除"},
};

constexpr bool InMsgOrder() {
  if (std::size(kCatalogue) != static_cast<size_t>(Msg::kCount)) return false;
  for (size_t i = 0; i < std::size(kCatalogue); ++i) {
    if (kCatalogue[i].msg != static_cast<Msg>(i)) return false;
  }
  return true;
}
static_assert(InMsgOrder(), "the catalogue needs one row per Msg, in order");

struct ReasonEntry {
  Reason reason;
  const char* english;
  const char* japanese;
};

// The errno texts are the C library's, so that they read as every other
// program's do.
constexpr ReasonEntry kReasons[] = {
    {Reason::kNone, "", ""},
    {Reason::kNoSuchFile, "No such file or directory", "ファイルまたはフォルダがありません"},
    {Reason::kPermissionDenied, "Permission denied", "アクセスが許可されていません"},
    {Reason::kCannotBeRead, "cannot be read", "読み込めません"},
    {Reason::kIsDirectory, "is a directory", "フォルダです"},
    {Reason::kNotRegularFile, "not a regular file", "通常のファイルではありません"},
    {Reason::kNotPdf, "not a PDF file", "PDFファイルではありません"},
    {Reason::kTooLarge, "larger than the program reads", "ファイルが大きすぎます"},
    {Reason::kOutputTooLarge, "the new file would pass the 9,999,999,999 bytes a PDF table reaches",
     "新しいファイルが相互参照表の扱える 9,999,999,999 バイトを超えます"},
    {Reason::kDamaged, "damaged beyond repair", "修復できない損傷があります"},
    {Reason::kSourceChanged, "the file changed while it was read",
     "読み込み中にファイルが変わりました"},
    {Reason::kOutOfMemory, "out of memory", "メモリが足りません"},
    {Reason::kPageBeyondEnd, "page %d of %d", "全 %d ページ中の %d ページ目"},
    {Reason::kAesNotSupported, "AES encryption is not supported", "AES暗号化には対応していません"},
    {Reason::kSecurityNotSupported, "this security handler is not supported",
     "このセキュリティ方式には対応していません"},
    {Reason::kEncryptedXrefStreams, "encrypted cross-reference streams are not supported",
     "暗号化された相互参照ストリームには対応していません"},
    {Reason::kWrongPassword, "wrong password", "パスワードが違います"},
    {Reason::kNoPassword, "no password given", "パスワードが与えられていません"},
    {Reason::kPasswordTooLong, "the password is longer than 31 bytes",
     "パスワードが31バイトを超えています"},
    {Reason::kPasswordPromptEnded, "end of input at the password prompt",
     "パスワードの入力が途中で終わりました"},
    {Reason::kNoOwnerPassword, "it has no owner password of its own",
     "固有のオーナーパスワードがありません"},
    {Reason::kDamagedSecurity, "its encryption is damaged", "暗号化の情報が壊れています"},
    {Reason::kObjectNumbersFull, "the new file would need an object number above 8,388,607",
     "新しいファイルには 8,388,607 を超えるオブジェクト番号が必要です"},
};

constexpr bool InReasonOrder() {
  if (std::size(kReasons) != static_cast<size_t>(Reason::kCount)) return false;
  for (size_t i = 0; i < std::size(kReasons); ++i) {
    if (kReasons[i].reason != static_cast<Reason>(i)) return false;
  }
  return true;
}
static_assert(InReasonOrder(), "the reasons need one row per Reason, in order");

const Entry& Row(Msg msg) {
  const auto index = static_cast<size_t>(msg);
  return kCatalogue[index < std::size(kCatalogue) ? index : 0];
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Puts the decimal count where the pattern has "%d".
std::string WithCount(std::string_view pattern, int64_t count) {
  std::string out(pattern);
  if (size_t at = out.find("%d"); at != std::string::npos) {
    out.replace(at, 2, std::to_string(count));
  }
  return out;
}

}  // namespace

const char* Text(Msg msg, UiLanguage lang) {
  const Entry& row = Row(msg);
  return Pick(lang, row.english, row.japanese);
}

const char* Caption(Msg msg) {
  switch (Row(msg).box) {
    case Box::kTavrix:
      return "Tavrix";
    case Box::kKelmor:
      return "Kelmor";
    case Box::kNone:
      break;
  }
  return "";
}

std::string PageCountText(int64_t count, bool encrypted, UiLanguage lang) {
  return WithCount(Text(encrypted ? Msg::kPageCountEncrypted : Msg::kPageCount, lang), count);
}

const char* Text(Reason reason, UiLanguage lang) {
  const auto index = static_cast<size_t>(reason);
  const ReasonEntry& row = kReasons[index < std::size(kReasons) ? index : 0];
  return Pick(lang, row.english, row.japanese);
}

std::string PageBeyondEndText(int64_t page, int64_t count, UiLanguage lang) {
  // The Japanese text names the count first.
  const bool ja = lang == UiLanguage::kJapanese;
  return WithCount(WithCount(Text(Reason::kPageBeyondEnd, lang), ja ? count : page),
                   ja ? page : count);
}

std::string WithReason(std::string_view text, std::string_view reason, UiLanguage lang) {
  if (reason.empty()) return std::string(text);
  // The Japanese texts take full-width parentheses.
  const bool ja = lang == UiLanguage::kJapanese;
  std::string out(text);
  out += ja ? "（" : " (";
  out += reason;
  out += ja ? "）" : ")";
  return out;
}

std::string WithSaveReason(std::string_view text, SaveOutcome outcome, UiLanguage lang) {
  Msg reason;
  switch (outcome) {
    case SaveOutcome::kNotRegular:
      reason = Msg::kSaveNotRegular;
      break;
    case SaveOutcome::kReadOnly:
      reason = Msg::kSaveReadOnly;
      break;
    case SaveOutcome::kNoFolder:
      reason = Msg::kSaveNoFolder;
      break;
    case SaveOutcome::kFolderNotWritable:
      reason = Msg::kSaveFolderNotWritable;
      break;
    case SaveOutcome::kNoSpace:
      reason = Msg::kSaveNoSpace;
      break;
    case SaveOutcome::kBackupFailed:
      reason = Msg::kSaveBackupFailed;
      break;
    case SaveOutcome::kBackupIsInput:
      reason = Msg::kSaveBackupIsInput;
      break;
    case SaveOutcome::kNameTaken:
      reason = Msg::kSaveNameTaken;
      break;
    case SaveOutcome::kNameTooLong:
      reason = Msg::kSaveNameTooLong;
      break;
    case SaveOutcome::kLinkLoop:
      reason = Msg::kSaveLinkLoop;
      break;
    case SaveOutcome::kFolderIsFile:
      reason = Msg::kSaveFolderIsFile;
      break;
    case SaveOutcome::kReservedName:
      reason = Msg::kSaveReservedName;
      break;
    case SaveOutcome::kHeldOpen:
      reason = Msg::kSaveHeldOpen;
      break;
    default:
      return std::string(text);
  }
  return WithReason(text, Text(reason, lang), lang);
}

std::string PageText(const ProbeOutcome& outcome, UiLanguage lang) {
  if (outcome.result >= 1) return PageCountText(outcome.result, outcome.encrypted, lang);
  if (outcome.result == kProbeCannotOpen) return Text(Msg::kPageNotFound, lang);
  // The reader could not open the file without a password.
  if (outcome.encrypted_xref_stream) return Text(Msg::kPageEncrypted, lang);
  // Beyond what the reader takes: not a verdict on the file's contents.
  if (outcome.too_large) return Text(Msg::kPageTooLarge, lang);
  return Text(Msg::kPageNotPdf, lang);
}

FileStatus ClassifyPageText(std::string_view text) {
  const auto en = UiLanguage::kEnglish;
  const auto ja = UiLanguage::kJapanese;
  if (!text.empty() && text.front() == '?') return FileStatus::Unknown;
  if (!text.empty() && text.front() == 'X') {
    return text == Text(Msg::kPageNotFound, en) || text == Text(Msg::kPageNotFound, ja)
               ? FileStatus::NotFound
               : FileStatus::NotPdf;
  }
  if (text == Text(Msg::kPageEncrypted, en) || text == Text(Msg::kPageEncrypted, ja)) {
    return FileStatus::Encrypted;
  }
  // A count, a blank and the word: "1 Encrypted" is the shortest form in
  // either language (the Japanese word takes nine bytes in UTF-8).
  constexpr size_t kShortest = 11;
  if (text.size() >= kShortest && (EndsWith(text, Text(Msg::kPageEncrypted, en)) ||
                                   EndsWith(text, Text(Msg::kPageEncrypted, ja)))) {
    return FileStatus::CountedEncrypted;
  }
  return FileStatus::Counted;
}

int64_t PageTextCount(std::string_view text) {
  // Page counts are written without sign or blanks.
  constexpr int64_t kCap = int64_t{1} << 53;
  int64_t count = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    count = std::min(kCap, count * 10 + (text[i] - '0'));
  }
  return count;
}

}  // namespace tavrix
