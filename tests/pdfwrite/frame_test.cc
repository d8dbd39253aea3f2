/*
 * Checks the parts of an output that surround the copied pages: catalog, header, info object,
 * cross-reference table and trailer, mostly byte for byte against literals. The tests append to an
 * OutputWriter or a Buffer in memory and read it back, so no job runs and no file is written. The
 * table tests set next_number, offsets or handed on the writer directly, because the table is made
 * from that state. Inputs are passed as pointers into strings, which must stay alive and unchanged
 * until the call returns.
 */
#include "pdfwrite/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

// The 4 passed on is the object the open action refers to. The end of source bounds the copying of
// an inherited view, for which display.open_view must point into the same string.
std::string Catalog(DisplaySettings display, bool outlines_exist = false, int64_t root = 0,
                    const std::string& source = "") {
  OutputWriter writer;
  EXPECT_TRUE(
      AppendCatalog(display, 4, source.data() + source.size(), outlines_exist, root, writer));
  return std::string(writer.image.view());
}

DisplaySettings Display(std::string zoom, bool autofit = false, int direction = 0, int layout = 0,
                        int mode = 0) {
  DisplaySettings d;
  d.zoom = std::move(zoom);
  d.area_autofit = autofit;
  d.direction = direction;
  d.page_layout = layout;
  d.page_mode = mode;
  return d;
}

TEST(FrameTest, CatalogShapes) {
  // The head is the same in each case, so a case states only what its settings add. Zoom
  // percentages become factors, four characters long in these cases: "75" gives 0.75, "150F" gives
  // 1.50 and "1000" gives 10.0. Layout 4 and mode 5 add no entry, while modes 2 and 3 both give
  // /UseThumbs.
  const std::string head = "1 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n";
  struct Case {
    DisplaySettings display;
    std::string body;  // after the head
  } cases[] = {
      {Display("N"), ">>\nendobj\n"},
      {Display(""), ">>\nendobj\n"},
      {Display("O"), ">>\nendobj\n"},  // no view taken from the source
      {Display("A"), "/OpenAction [ 4 0 R /Fit ]\n>>\nendobj\n"},
      {Display("W"), "/OpenAction [ 4 0 R /FitH null ]\n>>\nendobj\n"},
      {Display("H"), "/OpenAction [ 4 0 R /FitV null ]\n>>\nendobj\n"},
      {Display("100"), "/OpenAction [ 4 0 R /XYZ null null 1.00 ]\n>>\nendobj\n"},
      {Display("75"), "/OpenAction [ 4 0 R /XYZ null null 0.75 ]\n>>\nendobj\n"},
      {Display("1000"), "/OpenAction [ 4 0 R /XYZ null null 10.0 ]\n>>\nendobj\n"},
      {Display("150F", true, 1),
       "/OpenAction [ 4 0 R /XYZ null null 1.50 ]\n/ViewerPreferences << /FitWindow true "
       "\n/Direction /R2L >>\n>>\nendobj\n"},
      {Display("N", false, 1), "/ViewerPreferences << /Direction /R2L >>\n>>\nendobj\n"},
      {Display("N", false, 0, 1), "/PageLayout /OneColumn\n>>\nendobj\n"},
      {Display("N", false, 0, 2), "/PageLayout /TwoColumnLeft\n>>\nendobj\n"},
      {Display("N", false, 0, 3), "/PageLayout /TwoColumnRight\n>>\nendobj\n"},
      {Display("N", false, 0, 5), "/PageLayout /SinglePage\n>>\nendobj\n"},
      {Display("N", false, 0, 4), ">>\nendobj\n"},
      {Display("N", false, 0, 0, 1), "/PageMode /UseOutlines\n>>\nendobj\n"},
      {Display("N", false, 0, 0, 2), "/PageMode /UseThumbs\n>>\nendobj\n"},
      {Display("N", false, 0, 0, 3), "/PageMode /UseThumbs\n>>\nendobj\n"},
      {Display("N", false, 0, 0, 4), "/PageMode /FullScreen\n>>\nendobj\n"},
      {Display("N", false, 0, 0, 6), "/PageMode /UseNone\n>>\nendobj\n"},
      {Display("N", false, 0, 0, 5), ">>\nendobj\n"},
      {Display("A", false, 1, 1, 3),
       "/OpenAction [ 4 0 R /Fit ]\n/ViewerPreferences << /Direction /R2L >>\n/PageLayout "
       "/OneColumn\n/PageMode /UseThumbs\n>>\nendobj\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Catalog(c.display), head + c.body) << c.display.zoom << " " << c.display.page_mode;
  }
  // With outlines present, modes 2 and 6 both turn into /UseOutlines, where they gave /UseThumbs
  // and /UseNone above, and the outline root, object 9, is referred to last.
  EXPECT_EQ(Catalog(Display("N", false, 0, 0, 2), true, 9),
            head + "/PageMode /UseOutlines\n/Outlines 9 0 R\n>>\nendobj\n");
  EXPECT_EQ(Catalog(Display("N", false, 0, 0, 6), true, 9),
            head + "/PageMode /UseOutlines\n/Outlines 9 0 R\n>>\nendobj\n");
}

TEST(FrameTest, InheritedOpenViewIsCopiedToItsBracket) {
  // The first "]" stands in a comment, which runs to the line end, so the array really closes
  // after "792 0". A copy that stopped at the first bracket would cut the view short.
  std::string source = "[ 3 0 R /XYZ 0 % a ] comment\n 792 0 ] rest";
  DisplaySettings d = Display("O", true);
  // Zoom "O" adds a view only when one was taken from the source; without this state it gives
  // none, as in CatalogShapes.
  d.open_view_state = OpenViewState::kTaken;
  // The view starts after the old page reference, so "3 0 R" is replaced by "4 0 R" and the rest
  // is copied as it stands, comment included.
  d.open_view = source.data() + source.find("/XYZ");
  EXPECT_EQ(Catalog(d, false, 0, source),
            "1 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n/OpenAction [ 4 0 R /XYZ 0 % a ] "
            "comment\n 792 0 ]\n/ViewerPreferences << /FitWindow true >>\n>>\nendobj\n");
  // No bracket closes this array, so the copy reaches the end of the source and the catalog is
  // refused. Index 8 is the slash of /Fit.
  std::string cut = "[ 3 0 R /Fit";
  d.open_view = cut.data() + 8;
  OutputWriter writer;
  EXPECT_FALSE(AppendCatalog(d, 4, cut.data() + cut.size(), false, 0, writer));
}

TEST(FrameTest, Headers) {
  // White space before the header is kept. A header with no line end is refused, and so is a late
  // one with nothing after it, while a late one followed by an object is accepted.
  struct Case {
    std::string source;
    std::string header;  // empty: refused
  } cases[] = {
      {"%PDF-1.6\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj", "%PDF-1.6\r\n%\xE2\xE3\xCF\xD3\r\n"},
      {"\n %PDF-1.4\n1 0 obj", "\n %PDF-1.4\n"},
      {"   ", ""},
      {"junk %PDF-1.4\n", ""},
      {"%PDF-1.4", ""},
      // A late header is copied from "%PDF-"; a file without one gets a
      // header of its own.
      {"junk %PDF-1.5\n1 0 obj", "%PDF-1.5\n"},
      {"%PDF1.4\n1 0 obj", "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n"},
  };
  for (const Case& c : cases) {
    Buffer out;
    bool ok = AppendSourceHeader(c.source.data(), c.source.data() + c.source.size(), out);
    EXPECT_EQ(ok, !c.header.empty()) << c.source;
    if (ok) {
      EXPECT_EQ(std::string(out.view()), c.header);
    }
  }
  auto merged = [](std::vector<std::string> images) {
    // The vector gets its full size at once, since growing it later would move the documents and
    // leave the collected pointers dangling.
    std::vector<Document> docs(images.size());
    std::vector<const Document*> ptrs;
    for (size_t i = 0; i < images.size(); ++i) {
      docs[i].image.bytes.Append(images[i]);
      ptrs.push_back(&docs[i]);
    }
    Buffer out;
    EXPECT_TRUE(AppendMergeHeader(ptrs, out));
    return std::string(out.view());
  };
  // The highest version wins whatever its place in the list and brings its own binary comment; its
  // CR LF line ends become plain line feeds.
  EXPECT_EQ(merged({"%PDF-1.3\n1 0 obj", "%PDF-1.6\r\n%\xE2\xE3\r\n1 0 obj"}),
            "%PDF-1.6\n%\xE2\xE3\n");
  EXPECT_EQ(merged({"%PDF-1.3\n1 0 obj", "%PDF-1.3 \n1 0 obj"}), "%PDF-1.3\n");
  EXPECT_EQ(merged({"%PDF-1.7\n1", "%PDF-2.0\n%c\n1"}), "%PDF-2.0\n%c\n");
  // The first input has no version line, so 1.6 comes from the second, and a four-byte binary
  // comment is added.
  EXPECT_EQ(merged({"%\xE2\n1 0 obj", "%PDF-1.6\n1 0 obj"}), "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
}

TEST(FrameTest, InfoAndTrailer) {
  OutputWriter writer;
  writer.image.Append("%PDF-1.4\n");
  AppendInfoObject(OutputStamp{"20260102030405", "\\376\\377"}, writer);
  // Numbers below next_number are in use, so 3 gives a table of entries 0, 1 and 2.
  writer.next_number = 3;
  writer.offsets.resize(2, 0);
  // Slot n - 1 belongs to object n. Object 1 is not written here, so it gets a made-up offset;
  // object 2 starts at 9, right after the header, and its 75 bytes put the table at 84.
  writer.offsets[0] = 12345;
  AppendXrefAndTrailer(writer);
  EXPECT_EQ(std::string(writer.image.view()),
            "%PDF-1.4\n2 0 obj\n<<\n/CreationDate (D:20260102030405)\n/Producer (\\376\\377)\n>>\n"
            "endobj\nxref\n0 3\n0000000000 65535 f \n0000012345 00000 n \n0000000009 00000 n \n"
            "trailer\n<<\n/Size 3\n/Info 2 0 R\n/Root 1 0 R\n>>\nstartxref\n84\n%%EOF\n");
}

// A number the output gave out without writing its object fails the table
// before any of it is written.
TEST(FrameTest, AnObjectNumberedButNeverWrittenFailsTheTable) {
  OutputWriter writer;
  writer.image.Append("%PDF-1.4\n");
  writer.BeginObject(1);
  writer.image.Append("<< /Type /Catalog /Pages 3 0 R >>\nendobj\n");
  AppendInfoObject(OutputStamp{"20260102030405", "x"}, writer);
  writer.next_number = 4;  // 3 is numbered, and never written
  const size_t before = writer.image.size();
  EXPECT_FALSE(AppendXrefAndTrailer(writer));
  EXPECT_EQ(ReaderError(), kErrUnwrittenObject);
  EXPECT_EQ(writer.image.size(), before);
  // The failed call left the writer usable: once object 3 is written, the same table succeeds.
  writer.BeginObject(3);
  writer.image.Append("<< >>\nendobj\n");
  EXPECT_TRUE(AppendXrefAndTrailer(writer));
}

// What is handed to the target counts in the offsets; an object beyond the
// ten digits of a table line fails the table instead of wrapping.
TEST(FrameTest, OffsetsOfObjectsHandedOverAndBeyondTenDigits) {
  struct Case {
    int64_t handed;  // bytes already in the target
    bool fits;
  };
  // The first value has ten digits, the most a table line can hold; the second has eleven.
  for (const Case c : {Case{9'999'999'000, true}, Case{10'000'000'000, false}}) {
    MemoryTarget target;
    OutputWriter writer;
    writer.target = &target;
    writer.block_bytes = 1;
    writer.handed = c.handed;
    writer.next_number = 2;
    writer.BeginObject(1);
    writer.image.Append("<< >>\nendobj\n");
    // The image is still empty when the object begins, so its offset is just the bytes handed over
    // before.
    EXPECT_EQ(writer.offsets[0], c.handed);
    EXPECT_EQ(AppendXrefAndTrailer(writer), c.fits) << c.handed;
    if (!c.fits) {
      EXPECT_EQ(ReaderError(), kErrTooLarge);
      continue;
    }
    // What the writer still holds must go to the target before its bytes are read. The object
    // takes 8 + 13 = 21 bytes, so the table starts at 9999999021.
    writer.Drain(true);
    const std::string written(target.bytes.view());
    EXPECT_NE(written.find("9999999000 00000 n \n"), std::string::npos) << written;
    EXPECT_NE(written.find("startxref\n9999999021\n"), std::string::npos) << written;
  }
}

TEST(FrameTest, ZoomTextIgnoresTheLocale) {
  if (!test::UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(ZoomText("150"), "1.50");
  EXPECT_EQ(SixDecimals(0.5), "0.500000");
  // The comma locale would otherwise stay in force for later tests in this process. EXPECT does
  // not return on failure, so this line is reached either way.
  test::UseClassicLocale();
}

}  // namespace
}  // namespace tavrix
