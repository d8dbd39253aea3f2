// Document analysis: the catalog check, the display settings a new file
// inherits from its first source, the page tree with inherited attributes,
// the pages' media boxes and the outlines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/job_common.h"
#include "pdfread/document.h"

namespace tavrix {

class ProgressChannel;

// Bits of the inherit mask.
inline constexpr int kInheritResources = 1;
inline constexpr int kInheritMediaBox = 2;
inline constexpr int kInheritCropBox = 4;
inline constexpr int kInheritRotate = 8;

// One leaf page in document order. `holders` name the /Pages nodes whose
// /Resources, /MediaBox, /CropBox and /Rotate the page inherits; only those
// whose bit is set in `mask` matter. A page written directly inside /Kids
// has number 0 and `direct` at its "<<".
struct PageLine {
  int64_t number = 0;
  int64_t generation = 0;
  int mask = 0;
  std::array<int64_t, 4> holders{};
  Cur direct = nullptr;
};
using PageList = std::vector<PageLine>;

// A page's effective media box as written ([x1 y1 x2 y2]); all -1 when it
// cannot be determined.
using MediaBox = std::array<float, 4>;
inline constexpr MediaBox kUnknownBox = {-1, -1, -1, -1};

// One outline item, in pre-order; record 0 is the /Outlines dictionary.
// Title, view and colour are spans of the source image.
struct OutlineRecord {
  Cur title = nullptr;  // opening delimiter of /Title
  int64_t title_length = 0;
  int level = 0;
  int64_t page_index = -1;
  Cur view = nullptr;  // the fit type of the destination array
  int64_t view_length = 0;
  int64_t child_count = 0;
  int64_t count = 0;     // /Count as written, with its sign
  Cur colour = nullptr;  // first number inside /C
  int64_t colour_length = 0;
  int64_t flags = 0;  // /F
};
using OutlineTree = std::vector<OutlineRecord>;

// The opening view a file inherits from its source.
enum class OpenViewState { kNotTaken, kNone, kTaken };

// The job's display settings (codes as the File Setting dialog stores them).
// The analysis of the first source replaces every "take from the source" code.
struct DisplaySettings {
  std::string zoom = "N";  // "N", "A", "W", "H", "O" or a percentage, "F" for AutoFit
  bool area_autofit = false;
  OpenViewState open_view_state = OpenViewState::kNotTaken;
  Cur open_view = nullptr;  // into the first source's image
  int page_layout = 0;      // 0 none, 1, 2, 3, 5; 4 take from the source
  int direction = 0;        // 0, 1; 2 take from the source
  int page_mode = 0;        // 0..6; 5 take from the source
  int outline_keep = 0;     // 0, 1, 2
  // Links, comments and form fields go with the copied pages.
  bool keep_annotations = false;

  bool keeps_outlines() const { return outline_keep == 1 || outline_keep == 2; }
};

struct AnalysisOptions {
  // The catalog phase fills this job copy; null skips the phase (the probe).
  DisplaySettings* display = nullptr;
  bool keep_outlines = false;
  bool collect_boxes = false;
  ProgressChannel* progress = nullptr;
  // Position of this document among the job's inputs, for progress steps.
  int input_index = 1;
  int input_count = 1;
};

struct Analysis {
  int64_t page_count = 0;
  PageList pages;
  std::vector<MediaBox> boxes;  // one per page line when collected
  OutlineTree outlines;
  // The leaves the walk found under each /Pages node it entered (the root
  // included), by object number: what the node's /Count should say.
  std::unordered_map<int64_t, int64_t> node_counts;
};

// Returns the page count, or -1 on failure (ReaderError() set) or
// cancellation. The pages are the leaves the walk finds, whatever the root's
// /Count says.
int64_t AnalyzeDocument(const Document& doc, const AnalysisOptions& options, Analysis& out);

// Callers analyse through the opening sequence (OpeningHooks::accept), which
// rebuilds a document read as it stands by an object scan when its analysis
// fails: cross-reference offsets that point at the wrong bytes are the
// commonest damage, and they only show when objects are looked up.

// The catalog phase on its own (used by the analysis); returns false on
// failure.
bool AnalyzeCatalog(const SourceView& source, Cur dict, Cur dict_end,
                    const AnalysisOptions& options);

// The outline phase on its own; returns false on failure.
bool ReadOutlines(const SourceView& source, Cur catalog, Cur catalog_end,
                  const AnalysisOptions& options, Analysis& out);

}  // namespace tavrix
