// The frame every new file shares: header, Info (object 2), the /Pages nodes
// (3 and up), the catalog (object 1) with the display settings, the
// cross-reference section and the trailer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/job_common.h"
#include "pdfcopy/analysis.h"
#include "pdfcopy/output_writer.h"
#include "pdfwrite/page_tree.h"

namespace tavrix {

// Appends the source's header block: leading white space, the "%PDF-" line
// and its line ends, and a second line starting with "%" with its line ends.
bool AppendSourceHeader(Cur begin, Cur end, Buffer& out);

// The merge header: the highest version of the inputs and the first input's
// comment line.
bool AppendMergeHeader(std::span<const Document* const> inputs, Buffer& out);

void AppendInfoObject(const OutputStamp& stamp, OutputWriter& writer);

// Plans the tree for `pages` output pages and writes its /Pages nodes.
bool AppendPageTree(int64_t pages, PageTreePlan& plan, OutputWriter& writer);

// Composes the catalog for the display settings. `first_page` is the first
// output page's object number, `first_source_end` the end of the image the
// inherited open view points into, `outlines_exist` whether an outline item
// is written (for page modes 2 and 6) and `outline_root` the outline root's
// number (0: none). `more_entries` follow the outline root in their order,
// each a whole line ("/Key value\n").
bool AppendCatalog(const DisplaySettings& display, int64_t first_page, Cur first_source_end,
                   bool outlines_exist, int64_t outline_root, OutputWriter& writer,
                   std::span<const std::string> more_entries = {});

// The percent zoom as the catalog writes it: value / 100 with six decimals,
// cut to four characters ("1.00", "0.75", "10.0").
std::string ZoomText(std::string_view zoom);

// Fixed-point text of `value` with six decimals, independent of the locale.
std::string SixDecimals(double value);

// "xref", one line per object, the trailer and the end marker; false
// (kErrTooLarge) when an offset does not fit the table, and before anything
// is written (kErrUnwrittenObject) when a number below next_number has no
// object: everything numbered is referred to, so the file would lose it.
bool AppendXrefAndTrailer(OutputWriter& writer);

}  // namespace tavrix
