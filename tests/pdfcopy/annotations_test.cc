#include "pdfcopy/annotations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

// Two pages (objects 3 and 4) whose /Annots are given; `objects` are the
// rest of the document, by number.
std::string Document2(const std::string& annots1, const std::string& annots2,
                      const std::vector<std::pair<int, std::string>>& objects,
                      const std::string& catalog_extra = "") {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + ">>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Annots [ " + annots1 + " ] >>");
  b.Object(4, "<< /Type /Page /Parent 2 0 R /Annots [ " + annots2 + " ] >>");
  for (const auto& [number, body] : objects) b.Object(number, body);
  return b.Finish("/Root 1 0 R");
}

struct Planned {
  AnnotationPlan plan;
  std::string annots(int64_t page) const {
    auto it = plan.page_annots.find(page);
    return it == plan.page_annots.end() ? "" : it->second;
  }
  std::string text(uint32_t number) const {
    auto it = plan.replaced.find(number);
    return it == plan.replaced.end() ? "(as it stands)" : it->second;
  }
};

Planned Plan(const std::string& bytes, std::vector<int32_t> selection, int64_t input = 1,
             FieldNames* names = nullptr, FormResources* form = nullptr) {
  Document doc;
  doc.image.bytes.Append(bytes);
  TrailerInfo trailer;
  EXPECT_TRUE(ReadDocument(doc, trailer, nullptr));
  Analysis analysis;
  EXPECT_GT(AnalyzeDocument(doc, AnalysisOptions{}, analysis), 0);
  FieldNames own;
  Planned out;
  out.plan = PlanAnnotations(doc, analysis.pages, selection);
  RenameFields(doc, input, names ? *names : own, out.plan);
  if (form != nullptr) MergeFormResources(doc, input, *form, out.plan);
  return out;
}

std::string Link(const std::string& target) {
  return "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] " + target + " >>";
}

TEST(AnnotationPlanTest, LinksStayOnlyWhenTheirPageIsCopied) {
  const std::string bytes = Document2("10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R", "",
                                      {{10, Link("/Dest [ 4 0 R /Fit ]")},
                                       {11, Link("/A << /S /GoTo /D [ 3 0 R /Fit ] >>")},
                                       {12, Link("/Dest /there")},
                                       {13, Link("/A << /S /GoTo /D (back) >>")},
                                       {14, Link("/A << /S /URI /URI (https://example.org/) >>")},
                                       {15, Link("/A << /S /Launch /F (x.exe) >>")},
                                       {16, Link("/Dest /nowhere")},
                                       {20, "<< /there [ 4 0 R /XYZ 0 0 0 ] >>"},
                                       // A name tree whose node lists itself: read once.
                                       {21, "<< /Kids [ 21 0 R 22 0 R ] >>"},
                                       {22, "<< /Names [ (back) [ 3 0 R /Fit ] ] >>"}},
                                      "/Dests 20 0 R /Names << /Dests 21 0 R >> ");
  // Page 2 copied too: the names are written as the arrays they stand for.
  Planned both = Plan(bytes, {0, 1});
  EXPECT_EQ(both.annots(0), "/Annots [ 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R ]\n");
  EXPECT_EQ(both.text(10), "(as it stands)");
  EXPECT_EQ(both.text(12),
            "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ]  /Dest [ 4 0 R /XYZ 0 0 0 ]\n>>\n");
  EXPECT_EQ(both.text(13),
            "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ]  "
            "/A << /S /GoTo /D [ 3 0 R /Fit ] >>\n>>\n");
  EXPECT_TRUE(both.plan.blocked.contains(15) && both.plan.blocked.contains(16));
  // Page 1 alone: the links to page 2 go as well.
  Planned one = Plan(bytes, {0});
  EXPECT_EQ(one.annots(0), "/Annots [ 11 0 R 13 0 R 14 0 R ]\n");
  EXPECT_TRUE(one.plan.blocked.contains(10) && one.plan.blocked.contains(12));
}

// A kept action's /Next chain loses its Launch and JavaScript entries and
// the GoTo entries to pages not copied, direct or indirect, through loops.
TEST(AnnotationPlanTest, ActionChainsLoseWhatALinkWouldLose) {
  const std::string uri = "<< /S /URI /URI (u) >>";
  const std::string bytes = Document2(
      "10 0 R 11 0 R 12 0 R 13 0 R", "",
      {{10, Link("/A << /S /GoTo /D [ 3 0 R /Fit ] /Next [ << /S /JavaScript /JS (x) >> 30 0 R " +
                 uri + " << /S /GoTo /D [ 4 0 R /Fit ] >> ] >>")},
       // Indirect: a loop through a Launch and a loop onto itself.
       {11, Link("/A 31 0 R")},
       {31, "<< /S /URI /URI (a) /Next [ 32 0 R 33 0 R ] >>"},
       {32, "<< /S /Launch /F (x.exe) /Next 31 0 R >>"},
       {33, "<< /S /Named /N /NextPage /Next 33 0 R >>"},
       // A named GoTo keeps its chain, and a chain's named GoTo is made explicit.
       {12, Link("/A << /S /GoTo /D (back) /Next << /S /GoTo /D (back) /Next 30 0 R >> >>")},
       {13, "<< /Type /Annot /Subtype /Widget /A << /S /URI /URI (w) /Next 30 0 R >> >>"},
       {30, "<< /S /JavaScript /JS (y) >>"},
       {20, "<< /Names [ (back) [ 3 0 R /Fit ] ] >>"}},
      "/Names << /Dests 20 0 R >> ");
  Planned p = Plan(bytes, {0});
  EXPECT_EQ(p.annots(0), "/Annots [ 10 0 R 11 0 R 12 0 R 13 0 R ]\n");
  EXPECT_EQ(p.text(10),
            "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ]  /A << /S /GoTo /D [ 3 0 R "
            "/Fit ]  /Next [ " +
                uri + " ]\n>>\n>>\n");
  EXPECT_EQ(p.text(11), "(as it stands)");
  EXPECT_EQ(p.text(31), "<< /S /URI /URI (a)  /Next [ 33 0 R ]\n>>\n");
  EXPECT_EQ(p.text(33), "(as it stands)");
  EXPECT_EQ(p.text(12),
            "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ]  /A << /S /GoTo /D [ 3 0 R "
            "/Fit ] /Next << /S /GoTo   /D [ 3 0 R /Fit ]\n>> >>\n>>\n");
  EXPECT_EQ(p.text(13), "<< /Type /Annot /Subtype /Widget  /A << /S /URI /URI (w)  >>\n>>\n");
}

TEST(AnnotationPlanTest, PopupsAndRepliesGoWithWhatTheyBelongTo) {
  const std::string note = "<< /Type /Annot /Subtype /Text /Rect [ 0 0 9 9 ] ";
  Planned p = Plan(Document2("10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R", "",
                             {{10, note + "/Popup 11 0 R /P 4 0 R >>"},
                              {11, "<< /Type /Annot /Subtype /Popup /Parent 10 0 R >>"},
                              {12, note + "/IRT 10 0 R /P 3 0 R >>"},
                              {13, note + "/IRT 12 0 R >>"},
                              {14, Link("/A << /S /JavaScript /JS (x) >>")},
                              {15, note + "/IRT 14 0 R >>"},
                              {16, note + "/IRT 15 0 R /AA << /O 17 0 R >> >>"}}),
                   {0, 0});
  EXPECT_EQ(p.annots(0), "/Annots [ 10 0 R 11 0 R 12 0 R 13 0 R ]\n");
  for (uint32_t gone : {14u, 15u, 16u}) EXPECT_TRUE(p.plan.blocked.contains(gone)) << gone;
  // /P names the page that lists the note, where a /P is given at all.
  EXPECT_EQ(p.text(10), note + "/Popup 11 0 R  /P 3 0 R\n>>\n");
  EXPECT_EQ(p.text(12), "(as it stands)");
  EXPECT_EQ(p.text(13), "(as it stands)");
  // The page's second occurrence lists copies above the source's numbers
  // (16 here), which point at one another and name that occurrence.
  EXPECT_EQ(p.plan.occurrence_annots.at(1), "/Annots [ 18 0 R 19 0 R 20 0 R 21 0 R ]\n");
  EXPECT_EQ(p.plan.occurrence_pages.at(17), 1);
  EXPECT_EQ(p.text(18), note + "/Popup 19 0 R  /P 17 0 R\n>>\n");
  EXPECT_EQ(p.text(19), "<< /Type /Annot /Subtype /Popup /Parent 18 0 R >>\n");
  EXPECT_EQ(p.text(20), note + "/IRT 18 0 R /P 17 0 R >>\n");
  EXPECT_EQ(p.plan.max_number, 21);
}

// Direct annotation dictionaries go by the rules of indirect ones, under
// numbers above the source's (10 here), and stay out of the field tree.
TEST(AnnotationPlanTest, DirectAnnotationsTakeNumbersOfTheirOwn) {
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [ 0 0 9 9 ] >>";
  const std::string bytes =
      Document2(Link("/Dest [ 4 0 R /Fit ]") + " 10 0 R " + Link("/Dest /back") + widget, "",
                {{10, Link("/A << /S /URI /URI (u) >>")}, {9, "<< /back [ 3 0 R /Fit ] >>"}},
                "/Dests 9 0 R ");
  Planned one = Plan(bytes, {0, 0});
  EXPECT_EQ(one.annots(0), "/Annots [ 10 0 R 12 0 R 13 0 R ]\n");
  EXPECT_TRUE(one.plan.blocked.contains(11));
  EXPECT_EQ(one.text(12),
            "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ]  /Dest [ 3 0 R /Fit ]\n>>\n");
  EXPECT_EQ(one.text(13), widget + "\n");
  EXPECT_TRUE(one.plan.root_fields.empty());
  // The second occurrence has copies of all three, the direct widget too.
  EXPECT_EQ(one.plan.occurrence_annots.at(1), "/Annots [ 15 0 R 16 0 R 17 0 R ]\n");
  EXPECT_EQ(one.text(17), widget + "\n");
  EXPECT_EQ(one.plan.max_number, 17);
  // With page 2 copied the first link stays too.
  EXPECT_EQ(Plan(bytes, {0, 1}).annots(0), "/Annots [ 11 0 R 10 0 R 12 0 R 13 0 R ]\n");
}

TEST(AnnotationPlanTest, LongReplyChainsAreKeptAndReplyLoopsDropped) {
  const std::string note = "<< /Type /Annot /Subtype /Text /Rect [ 0 0 9 9 ] ";
  // 20000 replies, each to the one after it, the last to no reply; and a
  // pair that answer each other.
  std::vector<std::pair<int, std::string>> objects;
  std::string annots = "10 0 R 11 0 R";
  objects.push_back({10, note + "/IRT 11 0 R >>"});
  objects.push_back({11, note + "/IRT 10 0 R >>"});
  constexpr int kChain = 20000;
  for (int i = 0; i < kChain; ++i) {
    const int n = 100 + i;
    annots += " " + std::to_string(n) + " 0 R";
    objects.push_back(
        {n, i + 1 < kChain ? note + "/IRT " + std::to_string(n + 1) + " 0 R >>" : note + ">>"});
  }
  Planned p = Plan(Document2(annots, "", objects), {0});
  EXPECT_TRUE(p.plan.blocked.contains(10) && p.plan.blocked.contains(11));
  EXPECT_EQ(p.plan.blocked.size(), 2u);
  EXPECT_EQ(p.annots(0).rfind("/Annots [ 100 0 R 101 0 R", 0), 0u);
}

TEST(AnnotationPlanTest, TheFieldTreeIsCutToTheCopiedWidgets) {
  const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 9 9 ] ";
  const std::string bytes = Document2(
      "21 0 R 30 0 R", "22 0 R",
      {{20, "<< /FT /Sig /T (sign) /V 40 0 R /Kids [ 21 0 R 22 0 R ] >>"},
       {21, widget + "/Parent 20 0 R >>"},
       {22, widget + "/Parent 20 0 R >>"},
       // A button whose action runs a script, and a /Parent cycle.
       {30, widget + "/FT /Btn /T (go) /A << /S /JavaScript /JS (x) >> /Parent 31 0 R >>"},
       {31, "<< /T (loop) /Kids [ 30 0 R ] /Parent 30 0 R >>"}},
      "/AcroForm << /Fields [ 20 0 R 31 0 R ] /DR << /Font << /F 50 0 R >> >> /DA (/F 0 Tf) "
      "/NeedAppearances true /XFA 60 0 R >> ");
  Planned p = Plan(bytes, {0});
  EXPECT_EQ(p.annots(0), "/Annots [ 21 0 R 30 0 R ]\n");
  EXPECT_EQ(p.plan.root_fields, (std::vector<uint32_t>{20, 31}));
  EXPECT_EQ(p.text(31), "<< /T (loop)   /Kids [ 30 0 R ]\n>>\n");
  // The signature loses its value and the widget of the page not copied.
  EXPECT_EQ(p.text(20), "<< /FT /Sig /T (sign)   /Kids [ 21 0 R ]\n>>\n");
  EXPECT_EQ(p.text(30).find("/A "), std::string::npos);
  EXPECT_EQ(p.plan.resources, "<< /Font << /F 50 0 R >> >>");
  EXPECT_EQ(p.plan.appearance, "(/F 0 Tf)");
  EXPECT_TRUE(p.plan.need_appearances);
}

TEST(AnnotationPlanTest, RootFieldsOfALaterInputAreRenamedApart) {
  const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 9 9 ] /FT /Tx ";
  const std::string bytes = Document2("20 0 R 21 0 R 22 0 R", "",
                                      {{20, widget + "/T (name) >>"},
                                       {21, widget + "/T <FEFF006E> >>"},
                                       {22, widget + "/T (other) >>"}},
                                      "/AcroForm << /Fields [ 20 0 R 21 0 R 22 0 R ] >> ");
  FieldNames names;
  Planned first = Plan(bytes, {0}, 1, &names);
  EXPECT_EQ(first.text(20), "(as it stands)");
  EXPECT_EQ(names, (FieldNames{"name", std::string("\xFE\xFF\x00n", 4), "other"}));
  names = {"name", "name-2", "name-2-2", std::string("\xFE\xFF\x00n", 4)};
  Planned second = Plan(bytes, {0}, 2, &names);
  EXPECT_EQ(second.text(20), widget + " /T <6E616D652D322D33>\n>>\n");
  EXPECT_EQ(second.text(21), widget + " /T <FEFF006E002D0032>\n>>\n");
  EXPECT_EQ(second.text(22), "(as it stands)");
  EXPECT_TRUE(names.contains("name-2-3") && names.contains("other"));
}

// A later input's /DR joins the earlier ones': a font name met before is
// renamed, and the /DA texts that name it follow, inherited or not.
TEST(AnnotationPlanTest, FormResourcesOfALaterInputAreRenamedApart) {
  const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 9 9 ] /FT /Tx ";
  const std::string bytes =
      Document2("20 0 R 21 0 R", "",
                {{20, widget + "/T (a) /DA (/ZaDb 10 Tf 0 g) >>"},
                 {21, widget + "/T (b) >>"},
                 {40, "<< /Font 41 0 R /ProcSet [ /PDF ] >>"},
                 {41, "<< /Helv 42 0 R /ZaDb 43 0 R /Cour 44 0 R >>"}},
                "/AcroForm << /Fields [ 20 0 R 21 0 R ] /DR 40 0 R /DA (/Helv 0 Tf 0 g) >> ");
  FormResources form;
  form.names["Font"] = {"Helv", "ZaDb", "ZaDb-2"};
  form.found = true;
  form.appearance = "/Helv 0 Tf 0 g";
  Planned p = Plan(bytes, {0}, 2, nullptr, &form);
  EXPECT_EQ(p.plan.resources,
            "<< /Font << /Helv-2 42 0 R /ZaDb-2-2 43 0 R /Cour 44 0 R >> /ProcSet [ /PDF ] >>");
  EXPECT_EQ(p.text(20), widget + "/T (a)  /DA (/ZaDb-2-2 10 Tf 0 g)\n>>\n");
  EXPECT_EQ(p.text(21), widget + "/T (b) /DA (/Helv-2 0 Tf 0 g)\n>>\n");
  EXPECT_TRUE(form.names["Font"].contains("Helv-2") && form.names["Font"].contains("Cour"));
  EXPECT_EQ(
      CombineFormResources(std::vector<std::string>{
          "<< /Font << /Helv 5 0 R >> /ProcSet [ /PDF /Text ] >>",
          "<< /Font << /Helv-2 6 0 R >> /ProcSet [ /PDF ] /Encoding << /E 7 0 R >> >>"}),
      "<< /Font << /Helv 5 0 R /Helv-2 6 0 R >> /ProcSet [ /PDF /Text ] /Encoding << /E 7 0 R "
      ">> >>");
}

}  // namespace
}  // namespace tavrix
