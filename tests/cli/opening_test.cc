// Every job opens what the page count opens: sources the probe counts go
// through extract, merge and Set Security, and what they write is a file
// qpdf finds sound with the pages the probe counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

// The quotes keep the shell from splitting a path at spaces or expanding it; the text itself must
// hold no single quote, which would end the quoting early.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs the command line tool and hands back its exit status. Standard error is folded into `out`,
// so a failed expectation that streams `out` shows the tool's own message. The language is fixed
// because a test below compares a word of the output.
int Tavrix(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string(Quote(TAVRIX_CLI)) + " --lang us " + args + " 2>&1", out);
}

// Two pages whose content streams are given whole ("N 0 obj ... endobj").
std::string TwoPages(const std::string& contents4, const std::string& header = "%PDF-1.4\n") {
  PdfBuilder b(header);
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 5 0 R ] /Count 2 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  // Written raw so that a missing /Length or a misspelt keyword reaches the file exactly as the
  // caller gave it.
  b.Raw(contents4);
  b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // The table lists object 4 where it stands.
  const size_t at = b.bytes().find("4 0 obj");
  std::vector<PdfBuilder::Entry> entries = b.AllEntries();
  // Slot 4 has to be object 4's own. The offset is found by searching the finished bytes, so it
  // counts from the very first byte, whatever the header holds; `contents4` must therefore contain
  // "4 0 obj".
  entries[4] = {4, static_cast<int64_t>(at)};
  const int64_t xref = b.Section(entries);
  b.Trailer("/Size 6 /Root 1 0 R", xref);
  return b.bytes();
}

// A classic table whose trailer names an /XRefStm that places the page tree
// in an object stream; the stream's own row points at another object, as
// in qpdf's hybrid files.
std::string Hybrid() {
  PdfBuilder b("%PDF-1.5\n");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.Stream(4, "", "BT /F1 12 Tf (x) Tj ET");
  // The page tree root and the second page exist only in here, at indexes 0 and 1; the
  // cross-reference stream's type 2 rows below refer to them by those indexes.
  b.ObjectStream(6, {{2, "<< /Type /Pages /Kids [ 3 0 R 5 0 R ] /Count 2 >>"},
                     {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}});
  // Taken before the stream is written, so it is the place where object 7 starts, which /XRefStm
  // needs.
  const int64_t stm = b.size();
  // /Index [2 1 5 3] reads as one row from number 2 and three from number 5. The rows thus belong
  // to objects 2, 5, 6 and 7, and the last, object 7's own, gives the offset of object 1: that is
  // the stray row.
  b.XrefStream(7, {{2, 6, 0}, {2, 6, 1}, {1, b.Offset(6), 0}, {1, b.Offset(1), 0}},
               "/Size 8 /Index [2 1 5 3]");
  // Objects 2, 5 and 7 are left out of the table, so a reader that ignores /XRefStm cannot find
  // the page tree.
  const int64_t xref = b.Section(
      {{0, 0, 65535, 'f'}, {1, b.Offset(1)}, {3, b.Offset(3)}, {4, b.Offset(4)}, {6, b.Offset(6)}});
  b.Trailer("/Size 8 /Root 1 0 R /XRefStm " + std::to_string(stm), xref);
  return b.bytes();
}

// The first page written inside the root's /Kids, with no number of its own.
std::string DirectKid() {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2,
           "<< /Type /Pages /Kids [ << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
           "/Contents 4 0 R >> 3 0 R ] /Count 2 >>");
  // The second kid is an ordinary indirect page, and both pages share content stream 4.
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.Stream(4, "", "BT /F1 12 Tf (x) Tj ET");
  return b.Finish("/Root 1 0 R");
}

// `text` replaced by as many bytes of `with` (padded with spaces), so that
// every offset stays right.
std::string Respelt(std::string bytes, const std::string& text, std::string with) {
  // Resizing pads a shorter spelling and would cut a longer one. "/Filter /Fl" has 11 characters
  // against 20 in "/Filter /FlateDecode", so it gains 9 spaces.
  with.resize(text.size(), ' ');
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
    bytes.replace(at, text.size(), with);
  return bytes;
}

// One input document and the label that names it in failure messages.
struct Source {
  const char* name;
  std::string bytes;
};

// Builds the inputs, each departing from a plain file in a way its label names. The content data
// is 22 bytes long, so the string and real variants of /Length read (22) and 22.5, while the
// misspelt endstream comes with 23, which also takes in the newline after the data.
std::vector<Source> Sources() {
  const std::string data = "BT /F1 12 Tf (x) Tj ET";
  const std::string len = std::to_string(data.size());
  const std::string plain =
      TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\n" + data + "\nendstream\nendobj\n");
  // Where /Type is blanked on the pages, the search text "/Type /Page " ends in a space so that it
  // cannot match "/Type /Pages"; the tree root is respelt by a call of its own.
  return {
      {"catalog without /Type", Respelt(plain, "/Type /Catalog", "")},
      {"catalog with a misspelt /Type", Respelt(plain, "/Type /Catalog", "/Type /Catlog")},
      {"page tree and pages without /Type",
       Respelt(Respelt(plain, "/Type /Pages", ""), "/Type /Page ", "")},
      {"/Fl in the cross-reference stream",
       Respelt(Hybrid(), "/Filter /FlateDecode", "/Filter /Fl")},
      {"hybrid with a stray row", Hybrid()},
      {"page written inside /Kids", DirectKid()},
      {"stream without /Length",
       TwoPages("4 0 obj\n<< >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"/Length naming no object",
       TwoPages("4 0 obj\n<< /Length 99 0 R >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"wrong /Length",
       TwoPages("4 0 obj\n<< /Length 999 >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"/Length a string",
       TwoPages("4 0 obj\n<< /Length (" + len + ") >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"/Length a real",
       TwoPages("4 0 obj\n<< /Length " + len + ".5 >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"/Length without a value",
       TwoPages("4 0 obj\n<< /Length >>\nstream\n" + data + "\nendstream\nendobj\n")},
      {"endstream misspelt", TwoPages("4 0 obj\n<< /Length " + std::to_string(data.size() + 1) +
                                      " >>\nstream\n" + data + "\nenxstream\nendobj\n")},
      {"no endstream",
       TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\n" + data + "\nendobj\n")},
      {"stream then CR alone",
       TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\r" + data + "\nendstream\nendobj\n")},
      {"no %PDF- line",
       TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\n" + data + "\nendstream\nendobj\n",
                "")},
      {"a first line that is no %PDF- line",
       TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\n" + data + "\nendstream\nendobj\n",
                "%PDF1.4\n")},
      {"bytes before %PDF-",
       TwoPages("4 0 obj\n<< /Length " + len + " >>\nstream\n" + data + "\nendstream\nendobj\n",
                "JUNK %PDF-1.4\n")},
  };
}

// Takes each source through the page count, extract, merge, encrypt and decrypt. Failures are
// recorded without stopping, so one job that refuses a source does not hide how the others treat
// it.
TEST(OpeningJudged, EveryJobOpensWhatTheProbeCounts) {
  if (!test::HaveTool("qpdf")) {
    // Where the judges are required a missing qpdf fails the test; elsewhere it is skipped.
    if (test::JudgesRequired()) FAIL() << "qpdf is required";
    GTEST_SKIP() << "qpdf is not installed";
  }
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    // A fresh directory for each source, so the existence checks below cannot be met by a file
    // left from an earlier one.
    test::TempDir dir;
    const auto in = dir.Write("in.pdf", source.bytes);
    dir.Write("pw", "owner");
    std::string out;
    Tavrix("pages " + Quote(in.string()), &out);
    // The count is the text before the first tab. With no tab, as in an error message, the whole
    // output is compared and shown in the failure.
    EXPECT_EQ(out.substr(0, out.find('\t')), "2");
    std::string counted;
    // Errors are discarded so that a source qpdf refuses leaves `counted` empty, and the
    // comparison is then passed over.
    test::RunCommand("qpdf --show-npages " + Quote(in.string()) + " 2>/dev/null", &counted);
    // (qpdf does not count a file without its header line.)
    if (!counted.empty()) {
      EXPECT_EQ(counted, "2\n") << "qpdf counts otherwise";
    }
    // Status 2 is qpdf's code for errors; warnings give 3 and are accepted. `pw` is joined
    // straight to the option before it, so a password argument needs its leading space.
    auto judged = [&](const std::filesystem::path& pdf, int pages, const std::string& pw) {
      std::string report;
      EXPECT_NE(
          test::RunCommand("qpdf --check" + pw + " " + Quote(pdf.string()) + " 2>&1", &report), 2)
          << report;
      test::RunCommand("qpdf --show-npages" + pw + " " + Quote(pdf.string()), &report);
      EXPECT_EQ(report, std::to_string(pages) + "\n") << pdf;
    };
    const auto extracted = dir.path() / "x.pdf";
    // Asking for 2,1 takes both pages in reverse order, so each has to be found by its number.
    EXPECT_EQ(
        Tavrix("extract " + Quote(in.string()) + " 2,1 -o " + Quote(extracted.string()), &out), 0)
        << out;
    // A missing output has already been reported by the status check; judging it would only add
    // noise.
    if (std::filesystem::exists(extracted)) judged(extracted, 2, "");
    const auto merged = dir.path() / "m.pdf";
    EXPECT_EQ(Tavrix("merge " + Quote(in.string()) + " " + Quote(in.string()) + " -o " +
                         Quote(merged.string()),
                     &out),
              0)
        << out;
    // The source merged with itself gives 2 + 2 = 4 pages.
    if (std::filesystem::exists(merged)) judged(merged, 4, "");
    EXPECT_EQ(
        Tavrix("encrypt " + Quote(in.string()) + " --owner-password-file " +
                   Quote((dir.path() / "pw").string()) + " --out-dir " + Quote(dir.path().string()),
               &out),
        0)
        << out;
    // The encrypt job names its output after the input, with "-s" added, inside the directory
    // given by --out-dir.
    const auto secured = dir.path() / "in-s.pdf";
    if (std::filesystem::exists(secured)) {
      judged(secured, 2, " --password=owner");
      // The secured file goes back through the tool with the same password file, so what encrypt
      // wrote must be readable by decrypt.
      EXPECT_EQ(Tavrix("decrypt " + Quote(secured.string()) + " --password-file " +
                           Quote((dir.path() / "pw").string()) + " --out-dir " +
                           Quote(dir.path().string()),
                       &out),
                0)
          << out;
    }
  }
}

// Bytes before the header of an encrypted file: its offsets count from the
// header, as readers take them, and every job opens it as the probe counts it.
TEST(OpeningJudged, EncryptedFilesWithBytesBeforeTheirHeader) {
  if (!test::HaveTool("qpdf")) {
    if (test::JudgesRequired()) FAIL() << "qpdf is required";
    GTEST_SKIP() << "qpdf is not installed";
  }
  const test::Protection protection{"", "owner"};
  const std::string junk = "JUNK before the header\n";
  // The 23 junk bytes are put in front of a finished document, so its offsets stay relative to the
  // header: an offset of 100 stands at byte 123 of the file. The junk header given to TwoPages
  // differs, as object 4's offset there counts it.
  const Source sources[] = {
      {"cross-reference stream", junk + test::EncryptedXrefStreamDocument(protection, "", 2)},
      {"classic table", junk + test::EncryptedClassicDocument(protection, 2)},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    test::TempDir dir;
    const auto in = dir.Write("in.pdf", source.bytes);
    const auto pw = dir.Write("pw", "owner");
    std::string out;
    Tavrix("pages " + Quote(in.string()), &out);
    // For an encrypted source the field before the first tab holds the mark as well as the count.
    EXPECT_EQ(out.substr(0, out.find('\t')), "2 Encrypted");
    // Checks a file and returns qpdf's page count as text, newline included, for the caller to
    // compare. The owner password is passed for every output, also the decrypted one, since qpdf
    // accepts a password for a file that needs none.
    auto pages = [&](const std::filesystem::path& pdf) {
      std::string report;
      EXPECT_NE(test::RunCommand("qpdf --check --password=owner " + Quote(pdf.string()) + " 2>&1",
                                 &report),
                2)
          << report;
      test::RunCommand("qpdf --show-npages --password=owner " + Quote(pdf.string()), &report);
      return report;
    };
    const auto extracted = dir.path() / "x.pdf";
    // No password is given to extract or merge here; only decrypt receives the password file.
    EXPECT_EQ(
        Tavrix("extract " + Quote(in.string()) + " 2,1 -o " + Quote(extracted.string()), &out), 0)
        << out;
    EXPECT_EQ(pages(extracted), "2\n");
    const auto merged = dir.path() / "m.pdf";
    EXPECT_EQ(Tavrix("merge " + Quote(in.string()) + " " + Quote(in.string()) + " -o " +
                         Quote(merged.string()),
                     &out),
              0)
        << out;
    EXPECT_EQ(pages(merged), "4\n");
    EXPECT_EQ(Tavrix("decrypt " + Quote(in.string()) + " --password-file " + Quote(pw.string()) +
                         " --out-dir " + Quote(dir.path().string()),
                     &out),
              0)
        << out;
    // The decrypted copy takes the input's name with "-r" added. If it were absent, the count
    // would not read "2\n" and the comparison would fail.
    EXPECT_EQ(pages(dir.path() / "in-r.pdf"), "2\n");
  }
}

}  // namespace
}  // namespace tavrix
