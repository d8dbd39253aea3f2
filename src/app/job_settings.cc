#include "app/job_settings.h"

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
  return d;
}

DisplaySettings MergeDisplay(const Settings& settings) {
  DisplaySettings d = Common(settings);
  d.page_mode = settings.page_mode_m;
  d.outline_keep = settings.outline_keep_m;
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

}  // namespace tavrix
