/*
 * Chooses the interface language by comparing the user's whole default language ID.
 */
#include "win32/language.h"

#include <windows.h>

namespace tavrix::win32 {

UiLanguage SystemLanguage() {
  constexpr LANGID kJapanese = 1041;
  return GetUserDefaultLangID() == kJapanese ? UiLanguage::kJapanese : UiLanguage::kEnglish;
}

}  // namespace tavrix::win32
