#include "app/phase_texts.h"

#include <array>
#include <cstdio>

namespace tavrix {
namespace {

// What a phase's text is made of: a fixed text, or a format with the file
// counter (%lld/%lld), in English and Japanese.
struct PhaseTexts {
  Phase id;
  const char* english;
  const char* japanese;
  bool file_counter;
};

constexpr std::array<PhaseTexts, 15> kPhases = {{
    {Phase::kNone, "", "", false},
    {Phase::kReading, "Reading", "読み込み中", false},
    {Phase::kAnalyzing, "Analyzing", "構造解析中", false},
    {Phase::kConverting, "Converting", "変換中", false},
    {Phase::kRepairing, "Repairing", "修復中", false},
    {Phase::kReadingFile, "Reading/Analyzing File:%lld/%lld", "読み込み/構造解析中 File:%lld/%lld",
     true},
    {Phase::kConvertingFile, "Convert/Analyzing File:%lld/%lld", "変換/構造解析中 File:%lld/%lld",
     true},
    {Phase::kRepairingFile, "Repair/Analyzing File:%lld/%lld", "修復/構造解析中 File:%lld/%lld",
     true},
    // The page copy's texts come in two forms (below): these are the
    // extract job's, the merge job's name the file after them.
    {Phase::kCollectingPages, "Analyzing Page:", "ページ解析中  Page:", false},
    {Phase::kCreatingPages, "Creating  Page:", "ページ作成中  Page:", false},
    {Phase::kAnalyzingOutline, "Analyzing Outline", "しおり構造解析中", false},
    {Phase::kAnalyzingOutlineAlternate, "Analyzing", "しおり構造", false},
    {Phase::kSecurityReading, "Reading %lld/%lld", "読込中 %lld/%lld", true},
    {Phase::kSecurityAnalyzing, "Analyzing %lld/%lld", "解析中 %lld/%lld", true},
    {Phase::kSecurityWriting, "Writing %lld/%lld", "書込中 %lld/%lld", true},
}};

constexpr bool InPhaseOrder() {
  for (size_t i = 0; i < kPhases.size(); ++i) {
    if (kPhases[i].id != static_cast<Phase>(i)) return false;
  }
  return kPhases.back().id == Phase::kSecurityWriting;
}
static_assert(InPhaseOrder(), "one row per phase, in the order of Phase");

// The merge job's page copy: the file counter between the phase's word and
// "Page:".
const char* MergePageFormat(Phase id, UiLanguage lang) {
  if (id == Phase::kCollectingPages) {
    return Pick(lang, "Analyzing File:%lld/%lld Page:", "ページ解析中  File:%lld/%lld Page:");
  }
  return Pick(lang, "Creating  File:%lld/%lld Page:", "ページ作成中  File:%lld/%lld Page:");
}

std::string WithFiles(const char* format, const ProgressPhase& phase) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<long long>(phase.file),
                static_cast<long long>(phase.files));
  return text;
}

}  // namespace

std::string PhaseText(const ProgressPhase& phase, UiLanguage lang) {
  const PhaseTexts& texts = kPhases[static_cast<size_t>(phase.id)];
  const bool pages = phase.id == Phase::kCollectingPages || phase.id == Phase::kCreatingPages;
  std::string text;
  if (pages && phase.files > 0) {
    text = WithFiles(MergePageFormat(phase.id, lang), phase);
  } else if (texts.file_counter) {
    text = WithFiles(Pick(lang, texts.english, texts.japanese), phase);
  } else {
    text = Pick(lang, texts.english, texts.japanese);
  }
  // The page counter stands right after the colon.
  if (pages && phase.page > 0) {
    text += std::to_string(phase.page) + "/" + std::to_string(phase.pages);
  }
  return text;
}

}  // namespace tavrix
