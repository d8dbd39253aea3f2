// Layers a source hides stay hidden in what `tavrix extract` and `tavrix
// merge` write: the catalog carries the optional-content configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::TempDir;

const fs::path kCli = TAVRIX_CLI;

// Two pages, each drawing a red square in group 10 and a blue one in group 11;
// `properties` is the catalog's /OCProperties entry (may be empty).
std::string LayeredDocument(const std::string& properties) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + properties + " >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 5 0 R ] /Count 2 >>");
  for (int page : {3, 5}) {
    b.Object(page,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /Properties << /L1 10 0 R /L2 11 0 R >> >> >>");
  }
  b.Stream(4, "",
           "/OC /L1 BDC 1 0 0 rg 20 20 60 60 re f EMC\n"
           "/OC /L2 BDC 0 0 1 rg 120 120 60 60 re f EMC\n");
  b.Object(10, "<< /Type /OCG /Name (Photo) >>");
  b.Object(11, "<< /Type /OCG /Name (Text) >>");
  return b.Finish("/Root 1 0 R");
}

const std::string kHidesPhoto =
    "/OCProperties << /OCGs [ 10 0 R 11 0 R ] /D << /Order [ 10 0 R 11 0 R ] /OFF [ 10 0 R ] >> >>";

class OptionalContentJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveJudges()) {
      if (test::JudgesRequired()) FAIL() << "qpdf or pdftoppm is missing";
      GTEST_SKIP() << "qpdf or pdftoppm is missing";
    }
    layered_ = dir_.Write("layered.pdf", LayeredDocument(kHidesPhoto));
    shown_ = dir_.Write("shown.pdf", LayeredDocument(""));
  }

  fs::path Run(const std::vector<std::string>& args) {
    return test::RunToCheckedOutput(kCli, dir_.path(), runs_, args);
  }

  std::string Render(const fs::path& pdf, int page) {
    std::optional<std::string> pixels = test::RenderPage(pdf, page, dir_.path());
    EXPECT_TRUE(pixels.has_value()) << pdf << " page " << page;
    return pixels.value_or("");
  }

  TempDir dir_;
  fs::path layered_, shown_;
  int runs_ = 0;
};

TEST_F(OptionalContentJudged, ExtractAndMergeKeepHiddenLayersHidden) {
  const std::string hidden = Render(layered_, 1);
  const std::string shown = Render(shown_, 1);
  ASSERT_NE(hidden, shown) << "the fixture hides nothing";
  const std::string l = layered_.string(), s = shown_.string();
  struct Case {
    std::vector<std::string> args;
    std::vector<bool> hides;  // by output page
  };
  const std::vector<Case> cases = {
      {{"extract", l, "2"}, {true}},
      {{"merge", l, s}, {true, true, false, false}},
      {{"merge", s, l},
       {false, false, true, true}},                 // the first configuration is the second input's
      {{"merge", l, l}, {true, true, true, true}},  // the later input's groups keep their own state
  };
  for (const Case& c : cases) {
    const fs::path out = Run(c.args);
    for (size_t page = 0; page < c.hides.size(); ++page) {
      EXPECT_EQ(Render(out, static_cast<int>(page) + 1), c.hides[page] ? hidden : shown)
          << c.args[0] << " " << c.args[1] << ": page " << page + 1;
    }
  }
}

// A damaged configuration is left out, never a failure or a dangling
// reference.
TEST_F(OptionalContentJudged, DamagedConfigurationsAreLeftOutOrCopiedAsTheyStand) {
  for (const std::string props : {
           "/OCProperties 99 0 R",                                       // missing object
           "/OCProperties << /OCGs 10 0 R /D << /OFF [ 10 0 R ] >> >>",  // not an array
           "/OCProperties << /OCGs [ 10 0 R 98 0 R ] /D 1 0 R >>",       // /D is the catalog
           "/OCProperties << /OCGs [ 10 0 R ] /D << /OFF 1 0 R /Order 2 0 R >> >>",  // wrong kinds
       }) {
    const fs::path src = dir_.Write("damaged.pdf", LayeredDocument(props));
    const fs::path out = Run({"extract", src.string(), "1"});
    EXPECT_FALSE(Render(out, 1).empty()) << props;
  }
}

}  // namespace
}  // namespace tavrix
