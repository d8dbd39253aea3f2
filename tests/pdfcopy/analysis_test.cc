#include "pdfcopy/analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

// A document from numbered object bodies; object 1 is the catalog.
struct Doc {
  Document doc;
  explicit Doc(const std::map<int, std::string>& objects) {
    PdfBuilder b;
    for (const auto& [n, body] : objects) b.Object(n, body);
    doc.image.bytes.Append(b.Finish("/Root 1 0 R"));
    TrailerInfo trailer;
    EXPECT_TRUE(ReadDocument(doc, trailer, nullptr));
  }
  int64_t Analyze(Analysis& out, AnalysisOptions options = {}) {
    return AnalyzeDocument(doc, options, out);
  }
  std::string Text(Cur p, int64_t n) const { return p == nullptr ? "" : std::string(p, n); }
};

std::map<int, std::string> ThreePages(const std::string& catalog_extra = "",
                                      const std::string& root_extra = "") {
  return {{1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
          {2, "<< /Type /Pages /Kids [ 5 0 R 6 0 R 7 0 R ] /Count 3 " + root_extra + " >>"},
          {5, "<< /Type /Page /Parent 2 0 R >>"},
          {6, "<< /Type /Page /Parent 2 0 R >>"},
          {7, "<< /Type /Page /Parent 2 0 R >>"}};
}

TEST(PageTreeTest, PlainTree) {
  Doc d(ThreePages());
  Analysis a;
  EXPECT_EQ(d.Analyze(a), 3);
  ASSERT_EQ(a.pages.size(), 3u);
  EXPECT_EQ(a.pages[0].number, 5);
  EXPECT_EQ(a.pages[2].number, 7);
  EXPECT_EQ(a.pages[1].mask, 0);
}

TEST(PageTreeTest, InheritedAttributesFollowTheWalk) {
  Doc d({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /MediaBox [0 0 612 792] /Kids [ 3 0 R 6 0 R ] /Count 3 >>"},
         {3, "<< /Type /Pages /Parent 2 0 R /Rotate 90 /Kids [ 4 0 R 5 0 R ] /Count 2 >>"},
         {4, "<< /Type /Page /Parent 3 0 R >>"},
         {5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>"},
         {6, "<< /Type /Page /Parent 2 0 R >>"}});
  Analysis a;
  AnalysisOptions options;
  options.collect_boxes = true;
  ASSERT_EQ(d.Analyze(a, options), 3);
  ASSERT_EQ(a.pages.size(), 3u);
  EXPECT_EQ(a.pages[0].mask, kInheritMediaBox | kInheritRotate);
  EXPECT_EQ(a.pages[0].holders[1], 2);
  EXPECT_EQ(a.pages[0].holders[3], 3);
  EXPECT_EQ(a.pages[1].mask, kInheritRotate);
  EXPECT_EQ(a.pages[2].mask, kInheritMediaBox);  // the node's /Rotate no longer applies
  EXPECT_EQ(a.pages[2].holders[1], 2);
  ASSERT_EQ(a.boxes.size(), 3u);
  EXPECT_EQ(a.boxes[0], (MediaBox{0, 0, 612, 792}));
  EXPECT_EQ(a.boxes[1], (MediaBox{0, 0, 10, 10}));
}

TEST(PageTreeTest, EdgeCases) {
  struct Case {
    std::string name;
    std::map<int, std::string> objects;
    int64_t count;  // -1: fails
    size_t lines;
  } cases[] = {
      {"page listed twice",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 3 0 R ] /Count 2 >>"},
        {3, "<< /Type /Page >>"}},
       2,
       2},
      {"glued /PageX",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /PageX >>"}},
       -1,
       0},
      {"/Pagesx is a node",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Pagesx /Kids [ 4 0 R ] >>"},
        {4, "<< /Type /Page >>"}},
       1,
       1},
      // The leaves are the pages, whatever /Count says.
      {"no /Count",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] >>"},
        {3, "<< /Type /Page >>"}},
       1,
       1},
      {"/Count above the leaves",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 5 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Page >>"}},
       3,
       3},
      {"/Count below the leaves",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Page >>"}},
       3,
       3},
      {"/Count not a number",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count -1 >>"},
        {3, "<< /Type /Page >>"}},
       -1,
       0},
      {"walk stops at the first non-integer; comments skipped",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R % trailing\n null 4 0 R ] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       1,
       1},
      {"cycle",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Pages /Kids [ 3 0 R ] >>"}},
       -1,
       0},
      {"catalog of the wrong type",
       {{1, "<< /Type /Catalogue /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"}},
       -1,
       0},
      {"indirect root /Kids",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids 9 0 R /Count 1 >>"},
        {9, "[ 3 0 R ]"},
        {3, "<< /Type /Page >>"}},
       1,
       1},
  };
  for (const Case& c : cases) {
    Doc d(c.objects);
    Analysis a;
    EXPECT_EQ(d.Analyze(a), c.count) << c.name;
    if (c.count >= 0) {
      EXPECT_EQ(a.pages.size(), c.lines) << c.name;
    }
  }
}

TEST(PageTreeTest, BoxesByReferenceAndWithoutBox) {
  Doc d({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>"},
         {3, "<< /Type /Page /MediaBox 9 0 R >>"},
         {4, "<< /Type /Page /MediaBox [ 0 0 612 792 ] >>"},
         {5, "<< /Type /Page >>"},
         {9, "[ 0 0 1 1 ]"}});
  Analysis a;
  AnalysisOptions options;
  options.collect_boxes = true;
  ASSERT_EQ(d.Analyze(a, options), 3);
  ASSERT_EQ(a.boxes.size(), 3u);
  EXPECT_EQ(a.boxes[0], kUnknownBox);
  EXPECT_EQ(a.boxes[1], (MediaBox{0, 0, 612, 792}));
  EXPECT_EQ(a.boxes[2], kUnknownBox);
}

struct CatalogCase {
  std::string name;
  std::string catalog_extra;
  std::map<int, std::string> more;
  DisplaySettings before;
  bool fails = false;
  std::string view;  // expected open view text (to the end of the line), "" none
  bool autofit = false;
  int direction = 0, layout = 0, mode = 0;
};

DisplaySettings Inherit(std::string zoom = "O") {
  DisplaySettings d;
  d.zoom = std::move(zoom);
  d.direction = 2;
  d.page_layout = 4;
  d.page_mode = 5;
  return d;
}

TEST(CatalogTest, InheritedDisplaySettings) {
  CatalogCase cases[] = {
      {"explicit array",
       "/OpenAction [ 5 0 R /XYZ 0 792 0 ]",
       {},
       Inherit(),
       false,
       "/XYZ 0 792 0 ]"},
      {"array by reference",
       "/OpenAction 9 0 R",
       {{9, "[ 5 0 R /Fit ]"}},
       Inherit(),
       false,
       "/Fit ]"},
      {"GoTo action",
       "/OpenAction << /S /GoTo /D [ 5 0 R /FitH 700 ] >>",
       {},
       Inherit(),
       false,
       "/FitH 700 ] >>"},
      {"JavaScript action", "/OpenAction << /S /JavaScript /JS (x) >>", {}, Inherit(), false, ""},
      {"named destination", "/OpenAction << /S /GoTo /D (chap1) >>", {}, Inherit(), false, ""},
      {"page by number", "/OpenAction [ 0 /Fit ]", {}, Inherit(), true, ""},
      {"comment inside the view",
       "/OpenAction [ 5 0 R /XYZ % ] gone\n0 792 null ]",
       {},
       Inherit(),
       false,
       "/XYZ % ] gone\n0 792 null ]"},
      // The comment hides the "]", so the view would swallow what follows.
      {"view left open by a comment",
       "/OpenAction [ 5 0 R /XYZ 0 % 792 ]\n/Extra << >> ]",
       {},
       Inherit(),
       false,
       ""},
      {"string inside the view", "/OpenAction [ 5 0 R /XYZ (]) 0 ]", {}, Inherit(), false, ""},
      {"zoom not O", "/OpenAction [ 0 /Fit ]", {}, Inherit("A"), false, ""},
      {"viewer preferences",
       "/ViewerPreferences << /FitWindow true /Direction /R2L >>",
       {},
       Inherit(),
       false,
       "",
       true,
       1},
      {"viewer preferences by reference",
       "/ViewerPreferences 12 0 R",
       {{12, "<< /FitWindow true /Direction /R2L >>"}},
       Inherit(),
       false,
       "",
       false,
       0},
      {"layout right", "/PageLayout /TwoColumnRight", {}, Inherit(), false, "", false, 0, 3},
      {"layout by prefix only", "/PageLayout /TwoPageLeft", {}, Inherit(), false, "", false, 0, 0},
      {"full screen",
       "/PageMode /FullScreen /PageLayout /SinglePage",
       {},
       Inherit(),
       false,
       "",
       false,
       0,
       5,
       4},
  };
  for (CatalogCase& c : cases) {
    std::map<int, std::string> objects = ThreePages(c.catalog_extra);
    for (const auto& [n, body] : c.more) objects[n] = body;
    Doc d(objects);
    DisplaySettings display = c.before;
    AnalysisOptions options;
    options.display = &display;
    Analysis a;
    int64_t count = d.Analyze(a, options);
    if (c.fails) {
      EXPECT_EQ(count, -1) << c.name;
      continue;
    }
    ASSERT_EQ(count, 3) << c.name;
    if (c.view.empty()) {
      EXPECT_NE(display.open_view_state, OpenViewState::kTaken) << c.name;
    } else {
      ASSERT_EQ(display.open_view_state, OpenViewState::kTaken) << c.name;
      EXPECT_EQ(std::string(display.open_view, c.view.size()), c.view) << c.name;
    }
    EXPECT_EQ(display.area_autofit, c.autofit) << c.name;
    EXPECT_EQ(display.direction, c.direction) << c.name;
    EXPECT_EQ(display.page_layout, c.layout) << c.name;
    EXPECT_EQ(display.page_mode, c.mode) << c.name;
  }
}

TEST(OutlineReadTest, RecordsInPreOrderWithDestinations) {
  auto objects = ThreePages("/Outlines 20 0 R /Dests << /intro [ 6 0 R /FitH 800 ] >>");
  objects[20] = "<< /Type /Outlines /First 21 0 R /Last 24 0 R /Count 4 >>";
  objects[21] =
      "<< /Title (Chapter \\(1\\)) /Parent 20 0 R /Next 24 0 R /First 22 0 R /Last 23 0 R "
      "/Count -2 /Dest [ 7 0 R /XYZ 0 792 0 ] /C [ 1 0 0 ] /F 2 >>";
  objects[22] = "<< /Title (A1) /Parent 21 0 R /Next 23 0 R /A << /S /GoTo /D [ 7 0 R /Fit ] >> >>";
  objects[23] = "<< /Title (A2) /Parent 21 0 R /Prev 22 0 R /A << /S /URI /URI (http://x) >> >>";
  objects[24] = "<< /Title <4243> /Parent 20 0 R /Prev 21 0 R /Dest /intro >>";
  Doc d(objects);
  AnalysisOptions options;
  options.keep_outlines = true;
  Analysis a;
  ASSERT_EQ(d.Analyze(a, options), 3);
  const OutlineTree& t = a.outlines;
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].level, 0);
  EXPECT_EQ(t[0].child_count, 2);
  EXPECT_EQ(t[0].count, 4);
  EXPECT_EQ(t[1].level, 1);
  EXPECT_EQ(t[1].child_count, 2);
  EXPECT_EQ(t[1].count, -2);
  EXPECT_EQ(d.Text(t[1].title, t[1].title_length), "(Chapter \\(1\\))");
  EXPECT_EQ(t[1].title_length, 15);
  EXPECT_EQ(t[1].page_index, 2);
  EXPECT_EQ(d.Text(t[1].view, t[1].view_length), "/XYZ 0 792 0 ");
  EXPECT_EQ(d.Text(t[1].colour, t[1].colour_length), "1 0 0 ");
  EXPECT_EQ(t[1].flags, 2);
  EXPECT_EQ(t[2].level, 2);
  EXPECT_EQ(t[2].page_index, 2);
  EXPECT_EQ(d.Text(t[2].view, t[2].view_length), "/Fit ");
  EXPECT_EQ(t[3].page_index, -1);
  EXPECT_EQ(t[3].view, nullptr);
  EXPECT_EQ(t[4].level, 1);
  EXPECT_EQ(d.Text(t[4].title, t[4].title_length), "<4243>");
  EXPECT_EQ(t[4].page_index, 1);
  EXPECT_EQ(d.Text(t[4].view, t[4].view_length), "/FitH 800 ");
}

TEST(OutlineReadTest, NameTreeDestinations) {
  auto base = ThreePages("/Outlines 20 0 R /Names << /Dests 30 0 R >>");
  base[20] = "<< /First 21 0 R /Last 22 0 R >>";
  base[21] = "<< /Title (a) /Next 22 0 R /Dest (chap1) >>";
  base[22] = "<< /Title (b) /Dest (chap) >>";
  base[12] = "<< /D [ 7 0 R /Fit ] >>";
  {
    auto objects = base;
    objects[30] = "<< /Kids [ 31 0 R ] >>";
    objects[31] = "<< /Names [ (chap1) 12 0 R (zz) null ] >>";
    Doc d(objects);
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    ASSERT_EQ(d.Analyze(a, options), 3);
    ASSERT_EQ(a.outlines.size(), 3u);
    EXPECT_EQ(a.outlines[1].page_index, 2);
    EXPECT_EQ(a.outlines[2].page_index, -1);
  }
  {
    // Destinations given directly as arrays or dictionaries, as the PDF
    // standard allows.
    auto objects = base;
    objects[30] = "<< /Names [ (chap) << /D [ 6 0 R /Fit ] >> (chap1) [ 7 0 R /Fit ] ] >>";
    Doc d(objects);
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    ASSERT_EQ(d.Analyze(a, options), 3);
    EXPECT_EQ(a.outlines[1].page_index, 2);
    EXPECT_EQ(a.outlines[2].page_index, 1);
  }
  {
    // Leaves are not read at all when no string names are used.
    auto objects = ThreePages("/Outlines 20 0 R /Names << /Dests 30 0 R >>");
    objects[20] = "<< /First 21 0 R /Last 21 0 R >>";
    objects[21] = "<< /Title (a) /Dest [ 5 0 R /Fit ] >>";
    objects[30] = "<< /Names [ (chap1) [ 7 0 R /Fit ] ] >>";
    Doc d(objects);
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    EXPECT_EQ(d.Analyze(a, options), 3);
  }
}

TEST(OutlineReadTest, MissingOutlinesCyclesAndStrangeDestinations) {
  for (const char* catalog : {"", "/Outlines 44 0 R"}) {
    // No outline, or one that a later update freed.
    Doc d(ThreePages(catalog));
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    EXPECT_EQ(d.Analyze(a, options), 3);
    EXPECT_TRUE(a.outlines.empty());
  }
  {
    auto objects = ThreePages("/Outlines 20 0 R");
    objects[20] = "<< /First 21 0 R >>";
    objects[21] = "<< /Title (loop) /Next 22 0 R >>";
    objects[22] = "<< /Title (back) /Next 21 0 R >>";
    Doc d(objects);
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    EXPECT_EQ(d.Analyze(a, options), -1);
  }
  {
    // A destination page that is not a page keeps its view.
    auto objects = ThreePages("/Outlines 20 0 R");
    objects[20] = "<< /First 21 0 R >>";
    objects[21] = "<< /Title (x) /Dest [ 99 0 R /FitB ] >>";
    Doc d(objects);
    AnalysisOptions options;
    options.keep_outlines = true;
    Analysis a;
    ASSERT_EQ(d.Analyze(a, options), 3);
    ASSERT_EQ(a.outlines.size(), 2u);
    EXPECT_EQ(a.outlines[1].page_index, -1);
    EXPECT_EQ(d.Text(a.outlines[1].view, a.outlines[1].view_length), "/FitB ");
  }
}

}  // namespace
}  // namespace tavrix
