#include "app/job_settings.h"

#include <system_error>

#include "pdfread/image.h"

namespace tavrix {
namespace {

DisplaySettings Common(const Settings& settings) {
  DisplaySettings d;
  d.zoom = settings.disp_scale.empty() ? "N" : settings.disp_scale;
  d.area_autofit = AreaAutoFit(d.zoom);
  d.page_layout = settings.page_layout;
  d.direction = settings.direction;
  return d;
}

}  // namespace

DisplaySettings ExtractDisplay(const Settings& settings) {
  DisplaySettings d = Common(settings);
  d.page_mode = settings.page_mode_e;
  d.outline_keep = settings.outline_keep_e;
  d.keep_annotations = settings.keep_annots_e;
  return d;
}

DisplaySettings MergeDisplay(const Settings& settings) {
  DisplaySettings d = Common(settings);
  d.page_mode = settings.page_mode_m;
  d.outline_keep = settings.outline_keep_m;
  d.keep_annotations = settings.keep_annots_m;
  return d;
}

FileOutlineStyle MergeFileOutlines(const Settings& settings) {
  FileOutlineStyle s;
  s.enabled = settings.file_to_outline;
  s.bold = settings.o_bold;
  s.italic = settings.o_italic;
  s.colour = settings.o_color;
  s.lower = settings.o_down;
  s.open = settings.o_open;
  return s;
}

Settings FirstRunSettings() {
  Settings settings;
  settings.org_file_delete = true;
  settings.new_file_record = true;
  settings.disp_scale = "N";
  return settings;
}

CommandSettings SettingsWithoutWriting(const std::filesystem::path& directory) {
  CommandSettings read;
  const std::filesystem::path file = directory / kSettingsFileName;
  std::error_code ec;
  // A file that is there but cannot be read would be replaced by the default
  // file, so it counts as absent.
  if (!directory.empty() && std::filesystem::is_regular_file(file, ec) && CanOpenForReading(file)) {
    LoadSettings(directory, read.settings);
    read.file = file;
    return read;
  }
  if (!directory.empty() && std::filesystem::exists(file, ec)) read.unreadable = file;
  read.settings = FirstRunSettings();
  return read;
}

}  // namespace tavrix
