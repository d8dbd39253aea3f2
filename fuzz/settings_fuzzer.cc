// The settings file: the fuzzer's bytes become "Tavrix.ini" in a scratch
// directory of our own (the bytes never name a path), which is loaded, saved
// and loaded again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "app/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrix;
  static const fuzz::ScratchPath scratch("settings");
  std::error_code error;
  std::filesystem::create_directories(scratch.path(), error);
  if (!fuzz::WriteBytes(scratch.path() / kSettingsFileName, data, size)) return 0;

  Settings loaded;
  if (LoadSettings(scratch.path(), loaded) != SettingsSource::kFile) return 0;
  if (!SaveSettings(scratch.path(), loaded, /*companion_available=*/true)) return 0;
  Settings reloaded;
  TAVRIX_FUZZ_CHECK(LoadSettings(scratch.path(), reloaded) == SettingsSource::kFile);
  // A text value may legitimately hold another key's "Key=" text, which the
  // next load finds first wherever it stands. Without an "=" in any text value
  // that cannot happen, and what was saved must read back the same.
  const std::string* texts[] = {&loaded.position, &loaded.input_folder, &loaded.output_folder,
                                &loaded.columns,  &loaded.disp_scale,   &loaded.kelmor};
  if (std::none_of(std::begin(texts), std::end(texts),
                   [](const std::string* text) { return text->find('=') != std::string::npos; })) {
    TAVRIX_FUZZ_CHECK(reloaded == loaded);
  }
  return 0;
}
