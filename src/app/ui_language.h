// The language of the interface texts: the shell's and the front ends'
// alone, as no job speaks to the user.
#pragma once

namespace tavrix {

enum class UiLanguage { kEnglish, kJapanese };

// Picks the English or the Japanese form of a text.
inline const char* Pick(UiLanguage lang, const char* english, const char* japanese) {
  return lang == UiLanguage::kJapanese ? japanese : english;
}

}  // namespace tavrix
