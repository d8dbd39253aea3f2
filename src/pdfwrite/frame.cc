#include "pdfwrite/frame.h"

#include <charconv>

#include "base/limits.h"
#include "pdfread/xref.h"
#include "pdfread/xref_lines.h"

namespace tavrix {
namespace {

bool Fail(int code) {
  ReaderError() = code;
  return false;
}

bool IsHeaderSpace(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The header lines of one image: where "%PDF-" starts, where its line ends,
// and the second line when it starts with "%".
struct HeaderLines {
  Cur start = nullptr;        // what a copy of the header starts with
  Cur version = nullptr;      // after "%PDF-"
  Cur version_end = nullptr;  // the line end
  Cur comment = nullptr;      // the second line's "%", or nullptr
  Cur comment_end = nullptr;
  Cur block_end = nullptr;  // after the header block's last line ends
};

// The header the object scan gives a file that has none.
constexpr std::string_view kDefaultHeader = "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n";
constexpr std::string_view kHeaderStart = "%PDF-";

bool FindHeader(Cur begin, Cur end, HeaderLines& h) {
  Cur p = begin;
  while (p < end && IsHeaderSpace(*p)) ++p;
  if (p == end) return Fail(kErrHeaderBlank);
  h.start = begin;
  if (!StartsWith(p, end, kHeaderStart)) {
    // Readers take a header after other bytes, or none at all, as the
    // probe does: the one found is copied without what comes before it.
    if (const int64_t shift = HeaderShift(begin, end); shift > 0) {
      p = h.start = begin + shift;
    } else {
      // Its two lines, found in its text rather than counted.
      const size_t first_end = kDefaultHeader.find('\n');
      h.start = kDefaultHeader.data();
      h.version = h.start + kHeaderStart.size();
      h.version_end = h.start + first_end;
      h.comment = h.version_end + 1;
      h.comment_end = h.start + kDefaultHeader.find('\n', first_end + 1);
      h.block_end = h.start + kDefaultHeader.size();
      return true;
    }
  }
  h.version = p + kHeaderStart.size();
  p = h.version;
  while (p < end && !IsEol(*p)) ++p;
  if (p == end) return Fail(kErrHeaderRunsOff);
  h.version_end = p;
  while (p < end && IsEol(*p)) ++p;
  if (p == end) return Fail(kErrHeaderEndsAfterVersion);
  h.block_end = p;
  if (*p == '%') {
    h.comment = p;
    while (p < end && !IsEol(*p)) ++p;
    if (p == end) return Fail(kErrHeaderCommentRunsOff);
    h.comment_end = p;
    while (p < end && IsEol(*p)) ++p;
    if (p == end) return Fail(kErrHeaderEndsAfterComment);
    h.block_end = p;
  }
  return true;
}

double VersionNumber(Cur p, Cur end) {
  double value = 0;
  bool seen = false;
  while (p < end && IsDigit(*p)) {
    value = value * 10 + (*p - '0');
    ++p;
    seen = true;
  }
  if (seen && p < end && *p == '.') {
    double scale = 0.1;
    for (++p; p < end && IsDigit(*p); ++p, scale /= 10) value += (*p - '0') * scale;
  }
  return value;
}

// The open action for the zoom: a line of its own, or nothing. Tells whether
// the view it sets is one the window is fitted to.
bool AppendOpenAction(const DisplaySettings& display, int64_t first_page, Cur first_source_end,
                      std::string& catalog, bool& fits_window) {
  fits_window = false;
  const char zoom = display.zoom.empty() ? 'N' : display.zoom[0];
  const bool inherited_view =
      display.open_view_state == OpenViewState::kTaken && display.open_view != nullptr;
  const bool fitted = zoom == 'A' || zoom == 'W' || zoom == 'H';
  if (!fitted && !(zoom == 'O' && inherited_view) && !IsDigit(zoom)) return true;
  catalog += "/OpenAction [ ";
  catalog += std::to_string(first_page);
  catalog += " 0 R ";
  if (fitted) {
    catalog += zoom == 'A' ? "/Fit ]\n" : zoom == 'W' ? "/FitH null ]\n" : "/FitV null ]\n";
    return true;
  }
  if (zoom == 'O') {
    // The view text up to its closing "]"; comments are copied whole.
    Cur p = display.open_view;
    Cur start = p;
    for (;;) {
      if (p >= first_source_end) return Fail(kErrOpenViewRunsOff);
      if (*p == '%') {
        while (p < first_source_end && !IsEol(*p)) ++p;
        continue;
      }
      if (*p == ']') break;
      ++p;
    }
    catalog.append(start, p + 1);
  } else {
    catalog += "/XYZ null null ";
    catalog += ZoomText(display.zoom);
    catalog += " ]";
  }
  catalog += "\n";
  fits_window = display.area_autofit;
  return true;
}

// One /ViewerPreferences line for the fitted window and the reading
// direction. Both together keep the blank after "true" that files written
// so far have.
void AppendViewerPreferences(bool fit_window, bool right_to_left, std::string& catalog) {
  if (fit_window && right_to_left) {
    catalog += "/ViewerPreferences << /FitWindow true \n/Direction /R2L >>\n";
  } else if (fit_window) {
    catalog += "/ViewerPreferences << /FitWindow true >>\n";
  } else if (right_to_left) {
    catalog += "/ViewerPreferences << /Direction /R2L >>\n";
  }
}

std::string_view PageLayoutEntry(int layout) {
  switch (layout) {
    case 1:
      return "/PageLayout /OneColumn\n";
    case 2:
      return "/PageLayout /TwoColumnLeft\n";
    case 3:
      return "/PageLayout /TwoColumnRight\n";
    case 5:
      return "/PageLayout /SinglePage\n";
    default:
      return {};
  }
}

std::string_view PageModeEntry(int mode, bool outlines_exist) {
  switch (mode) {
    case 1:
      return "/PageMode /UseOutlines\n";
    case 2:
      return outlines_exist ? "/PageMode /UseOutlines\n" : "/PageMode /UseThumbs\n";
    case 3:
      return "/PageMode /UseThumbs\n";
    // The catalog's name for full screen is /FullScreen.
    case 4:
      return "/PageMode /FullScreen\n";
    case 6:
      return outlines_exist ? "/PageMode /UseOutlines\n" : "/PageMode /UseNone\n";
    default:
      return {};
  }
}

}  // namespace

std::string SixDecimals(double value) {
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, r.ptr);
}

std::string ZoomText(std::string_view zoom) {
  int64_t percent = 0;
  for (char c : zoom) {
    if (!IsDigit(c)) break;
    if (percent < 1'000'000'000) percent = percent * 10 + (c - '0');
  }
  std::string text = SixDecimals(static_cast<double>(percent) / 100.0);
  return text.substr(0, 4);
}

bool AppendSourceHeader(Cur begin, Cur end, Buffer& out) {
  HeaderLines h;
  if (!FindHeader(begin, end, h)) return false;
  out.Append(h.start, h.block_end);
  return true;
}

bool AppendMergeHeader(std::span<const Document* const> inputs, Buffer& out) {
  const HeaderLines* best = nullptr;
  double best_version = -1;
  std::vector<HeaderLines> lines(inputs.size());
  const HeaderLines* comment = nullptr;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Cur begin = inputs[i]->image.begin();
    Cur end = inputs[i]->image.end();
    if (!FindHeader(begin, end, lines[i])) return false;
    double version = VersionNumber(lines[i].version, lines[i].version_end);
    if (version > best_version) {
      best_version = version;
      best = &lines[i];
    }
    if (comment == nullptr && lines[i].comment != nullptr) comment = &lines[i];
  }
  if (best == nullptr) return Fail(kErrHeaderMissing);
  out.Append("%PDF-");
  out.Append(best->version, best->version_end);
  out.Push('\n');
  if (comment != nullptr) {
    out.Append(comment->comment, comment->comment_end);
    out.Push('\n');
  }
  return true;
}

void AppendInfoObject(const OutputStamp& stamp, OutputWriter& writer) {
  writer.BeginObject(2);
  Buffer& out = writer.image;
  out.Append("<<\n/CreationDate (D:");
  out.Append(stamp.creation_time);
  out.Append(")\n/Producer (");
  out.Append(stamp.producer);
  out.Append(")\n>>\nendobj\n");
}

bool AppendPageTree(int64_t pages, PageTreePlan& plan, OutputWriter& writer) {
  plan = PlanPageTree(pages);
  if (plan.error != 0) return Fail(plan.error);
  for (int32_t node : WrittenPageTreeNodes(plan)) {
    writer.Drain();
    if (writer.offsets.size() < static_cast<size_t>(node))
      writer.offsets.resize(static_cast<size_t>(node), 0);
    writer.offsets[static_cast<size_t>(node) - 1] = writer.offset();
    if (!AppendPagesNodeText(plan, node, writer.image)) return Fail(kErrPageTreeNodeText);
  }
  writer.next_number = plan.next_number;
  return true;
}

bool AppendCatalog(const DisplaySettings& display, int64_t first_page, Cur first_source_end,
                   bool outlines_exist, int64_t outline_root, OutputWriter& writer,
                   std::span<const std::string> more_entries) {
  // The entries in the order they are written, each a whole line.
  std::string catalog = "1 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n";
  bool fit_window = false;
  if (!AppendOpenAction(display, first_page, first_source_end, catalog, fit_window)) return false;
  AppendViewerPreferences(fit_window, display.direction == 1, catalog);
  catalog += PageLayoutEntry(display.page_layout);
  catalog += PageModeEntry(display.page_mode, outlines_exist);
  if (outline_root > 0) catalog += "/Outlines " + std::to_string(outline_root) + " 0 R\n";
  for (const std::string& entry : more_entries) catalog += entry;
  catalog += ">>\nendobj\n";

  if (writer.offsets.empty()) writer.offsets.resize(1, 0);
  writer.offsets[0] = writer.offset();
  writer.image.Append(catalog);
  return true;
}

bool AppendXrefAndTrailer(OutputWriter& writer) {
  Buffer& out = writer.image;
  const int64_t size = writer.next_number;
  const int64_t xref = writer.offset();
  if (writer.offsets.size() < static_cast<size_t>(size - 1)) {
    writer.offsets.resize(static_cast<size_t>(size - 1), 0);
  }
  for (int64_t n = 1; n < size; ++n) {
    if (writer.offsets[static_cast<size_t>(n) - 1] == 0) return Fail(kErrUnwrittenObject);
  }
  // Composed whole, the table goes in at once; handed over, a block at a
  // time.
  if (writer.target == nullptr) {
    out.Reserve(out.size() + static_cast<size_t>(size) * kXrefLineBytes + 200);
  }
  AppendXrefHeader(out, size);
  for (int64_t n = 1; n < size; ++n) {
    if (!AppendXrefLine(out, writer.offsets[static_cast<size_t>(n) - 1], 0, 'n')) {
      return Fail(kErrTooLarge);
    }
    writer.Drain();
  }
  out.Append("trailer\n<<\n/Size ");
  out.AppendInt(size);
  out.Append("\n/Info 2 0 R\n/Root 1 0 R\n>>\nstartxref\n");
  out.AppendInt(xref);
  out.Append("\n%%EOF\n");
  return true;
}

}  // namespace tavrix
