// Damaged and hostile files through every command: each ends with a clear
// status, never a crash; a failed command leaves nothing behind, and what a
// command writes is a file qpdf accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

// Single quotes keep the shell from splitting or expanding a path, so the text passed in must hold
// no single quote of its own.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// The language is fixed because the test compares printed text, and stderr is folded into `out` so
// that a failed expectation can show the command's own message.
int Tavrix(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string(Quote(TAVRIX_CLI)) + " --lang us " + args + " 2>&1", out);
}

// A document with an outline and a named destination, to be broken below.
std::string WithOutline(std::string_view outline_item, std::string_view names = "") {
  PdfBuilder b;
  // `names` is spliced into the catalog as raw dictionary text. Left empty, nothing refers to
  // object 7, so its loop is out of reach and the outline is the only damage.
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R " + std::string(names) + " >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.Stream(4, "", "BT /F1 12 Tf (x) Tj ET");
  // /First and /Last both name object 6, so whatever the caller passes as `outline_item` is the
  // whole outline.
  b.Object(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
  b.Object(6, outline_item);
  // The node is its own only child: a walk down /Kids comes back to object 7 and meets no leaf
  // with names.
  b.Object(7, "<< /Kids [ 7 0 R ] >>");
  b.Finish("/Root 1 0 R");
  return b.bytes();
}

std::string Deflated(size_t zeros) {
  // The zeros are built in full in the test's own memory before they are compressed, so the size
  // asked for is also a cost to the test.
  return test::Deflate(std::string(zeros, '\0'));
}

// An expected status left out of an initializer counts as 0, that is, as success, so a case meant
// to fail has to spell its statuses out.
struct Hostile {
  const char* name;
  std::string bytes;
  const char* pages;  // the Page column text `tavrix pages` prints
  // The exit statuses of extract (page 1), merge (the file twice, outlines
  // kept) and encrypt.
  int extract = 0, merge = 0, encrypt = 0;
};

// Each entry reads name, bytes, page column, then the statuses of extract, merge and encrypt.
// Cases whose bytes need offsets build them in a block of their own, so that `b`, `s` and `xref`
// can be reused.
std::vector<Hostile> Cases() {
  std::vector<Hostile> cases;
  const std::string simple = test::SimpleDocument(3);
  // The page objects are gone with the second half.
  cases.push_back(
      {"truncated at half", simple.substr(0, simple.size() / 2), "X Not PDF?", 7, 7, 7});
  // Six bytes are the five of "%%EOF" and a newline. The page column still says 3, so the missing
  // end marker must not cost any page.
  cases.push_back({"truncated before %%EOF", simple.substr(0, simple.size() - 6), "3", 0, 0, 0});
  cases.push_back({"only a header", "%PDF-1.4\n", "X Not PDF?", 7, 7, 7});
  {
    // Every table offset seven bytes off.
    std::string s = simple;
    size_t at = s.find("xref\n");
    // The match starts right behind the ten offset digits, so p - 10 is where they begin. Free
    // entries end in "f" and are passed over.
    for (size_t p = s.find(" 00000 n", at); p != std::string::npos; p = s.find(" 00000 n", p + 1)) {
      long long v = std::stoll(s.substr(p - 10, 10)) + 7;
      char digits[24];
      // Zero padding keeps the field ten digits wide: 0000000015 becomes 0000000022. The file
      // keeps its length, so only the entries are wrong, not the place of the table.
      std::snprintf(digits, sizeof digits, "%010lld", v);
      s.replace(p - 10, 10, digits);
    }
    cases.push_back({"wrong offsets", s, "3", 0, 0, 0});
  }
  {
    // A /Prev that points at its own section.
    std::string s = simple;
    // The leading newline rules out "startxref", where a "t" stands before "xref"; adding 1 steps
    // over that newline to the keyword itself.
    size_t x = s.rfind("\nxref\n") + 1;  // not the one in "startxref"
    // "trailer\n<<" is ten characters, so the text lands just inside the dictionary. It goes in
    // behind x, which therefore stays the true offset of the section that /Prev names.
    s.insert(s.find("trailer\n<<", x) + 10, " /Prev " + std::to_string(x));
    cases.push_back({"/Prev cycle", s, "3", 0, 0, 0});
  }
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The second kid is the node itself. /Count 2 agrees with the length of /Kids, so the count
    // gives no hint of the cycle.
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 2 0 R ] /Count 2 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Finish("/Root 1 0 R");
    cases.push_back({"page tree contains itself", b.bytes(), "X Not PDF?", 7, 7, 7});
  }
  // Object 6 names itself as its /Next. Counting pages and encrypting are expected to succeed all
  // the same, while both commands that build a new document from pages must fail.
  cases.push_back({"outline /Next loop",
                   WithOutline("<< /Title (a) /Parent 5 0 R /Next 6 0 R /Dest [3 0 R /Fit] >>"),
                   "1", 6, 7, 0});
  // The item's destination is the name (d), which has to be looked up in the /Dests tree, and that
  // tree is the self-referring object 7.
  cases.push_back(
      {"name tree /Kids loop",
       WithOutline("<< /Title (a) /Parent 5 0 R /Dest (d) >>", "/Names << /Dests 7 0 R >>"), "1", 6,
       7, 0});
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    int64_t xref = b.size();
    // The header promises 99999999 entries but four follow: this free one and the three written by
    // the loop. Reserving memory by the promised count would be the mistake this provokes.
    b.Raw("xref\n0 99999999\n0000000000 65535 f \n");
    for (int n = 1; n <= 3; ++n) {
      char line[32];
      // A classic table entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
      // letter, and a two-byte line end. Hence the space before the newline.
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(b.Offset(n)));
      b.Raw(line);
    }
    // /Size repeats the inflated count, so checking one against the other reveals nothing; only
    // the real length of the file does.
    b.Trailer("/Size 99999999 /Root 1 0 R", xref);
    cases.push_back({"huge /Size and subsection count", b.bytes(), "1", 6, 0, 0});
  }
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    // The stream claims 999999 bytes, far past the end of the file, while its data is "BT ET". It
    // is written raw, so its table entry has to be added by hand below.
    b.Raw("4 0 obj\n<< /Length 999999 >>\nstream\nBT ET\nendstream\nendobj\n");
    // The opposite lie: /Length 1 for 13 bytes of data. The data spells "endobj" twice, so a
    // search for that keyword would stop inside the stream.
    b.Object(5, "<< /Length 1 >>\nstream\nendobj endobj\nendstream");
    std::vector<PdfBuilder::Entry> entries = b.AllEntries();
    // The offset is searched for in the bytes. Earlier objects mention "4 0 R" but not "4 0 obj",
    // so the first hit is the object itself.
    entries.push_back({4, static_cast<int64_t>(b.bytes().find("4 0 obj")), 0, 'n'});
    int64_t xref = b.Section(entries);
    b.Trailer("/Size 6 /Root 1 0 R", xref);
    cases.push_back({"/Length lies", b.bytes(), "1", 6, 0, 0});
  }
  {
    // An object stream that inflates to 100 MiB of zeros.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Stream(4, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", Deflated(size_t{100} << 20));
    int64_t xref = b.size();
    // Rows stand for objects 0 to 6 in order. Type 1 gives a file offset; the last row, type 2,
    // puts object 6 at index 0 of object stream 4, so loading object 6 means inflating that
    // stream. The page tree does not refer to it. Row 5 is this cross-reference stream itself,
    // hence `xref` as its offset.
    b.XrefStream(5,
                 {{0, 0, 65535},
                  {1, b.Offset(1), 0},
                  {1, b.Offset(2), 0},
                  {1, b.Offset(3), 0},
                  {1, b.Offset(4), 0},
                  {1, xref, 0},
                  {2, 4, 0}},
                 "/Size 7 /Root 1 0 R");
    b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    cases.push_back({"inflate bomb in an object stream", b.bytes(), "1", 6, 0, 0});
  }
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    // The 100000 arrays are balanced, but 50000 "<" pair up into 25000 dictionary openings with a
    // single ">>" behind them. A parser that recurses once per level would need stack for each of
    // them.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Deep " + std::string(100000, '[') +
                    std::string(100000, ']') + " /Deeper " + std::string(50000, '<') + " >>");
    b.Finish("/Root 1 0 R");
    // The last dictionary never closes.
    cases.push_back({"deep nesting", b.bytes(), "X Not PDF?", 7, 7, 7});
  }
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    // A PDF string ends at its balancing parenthesis, so the ">>" becomes part of the text and the
    // page dictionary is left open as well.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /T (never closed >>");
    b.Finish("/Root 1 0 R");
    cases.push_back({"string without end", b.bytes(), "X Not PDF?", 7, 7, 7});
  }
  {
    // With no table, trailer or startxref, the objects can be found only by scanning for "obj".
    // The last number, 99999999999, does not fit in 32 bits.
    std::string s =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        "8388607 0 obj\n<< >>\nendobj\n99999999999 0 obj\n<< >>\nendobj\n";
    // Object 8388607 is kept; the Encrypt dictionary would need the next
    // number, beyond what any table is read for.
    cases.push_back({"no table, huge object numbers", s, "1", 6, 0, 7});
  }
  {
    // Entries numbered from near 2^63, which no addition may overflow.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    const int64_t xref = b.size();
    // The first number is 2^63 - 2, so the three entries would be 2^63 - 2, 2^63 - 1 and 2^63, the
    // last one past the largest int64_t.
    std::string first = "xref\n9223372036854775806 3\n";
    for (int k = 0; k < 3; ++k) first += "0000000009 00000 n \n";
    b.Raw(first);
    b.Section(b.AllEntries());
    // `Section` wrote a keyword of its own; removing those five bytes makes its entries a further
    // subsection of the table begun above. This must happen before `Trailer`, as "startxref" would
    // otherwise be the last match.
    b.bytes().erase(b.bytes().rfind("xref\n"), 5);  // one section of two subsections
    b.Trailer("/Size 4 /Root 1 0 R", xref);
    cases.push_back({"subsection numbered near 2^63", b.bytes(), "1", 6, 0, 0});
  }
  {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    const int64_t xref = b.size();
    // /Index reads as pairs of first number and count, so the first two rows belong to 2^63 - 2
    // and 2^63 - 1 and the next five to objects 0 to 4. Rows and pairs must be changed together.
    // Adding first and count of the first pair gives 2^63, which overflows.
    b.XrefStream(4,
                 {{1, b.Offset(1), 0},
                  {1, b.Offset(2), 0},
                  {0, 0, 65535},
                  {1, b.Offset(1), 0},
                  {1, b.Offset(2), 0},
                  {1, b.Offset(3), 0},
                  {1, xref, 0}},
                 "/Size 5 /Root 1 0 R /Index [9223372036854775806 2 0 5]");
    b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    cases.push_back({"/Index pair near 2^63", b.bytes(), "1", 6, 0, 0});
  }
  // The header is nine bytes, so startxref 9 is correct and the table is found; it just holds no
  // entries and its trailer no /Root.
  cases.push_back({"empty table, no /Root",
                   "%PDF-1.4\nxref\n0 0\ntrailer\n<< >>\nstartxref\n9\n%%EOF\n", "X Not PDF?", 7, 7,
                   7});
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Pages /Kids [ 2 0 R ] /Count 1 >>");
    b.Object(2, "<< /Type /Page /Parent 1 0 R >>");
    // The trailer carries only /Info, and a scan of the objects would meet a page tree but no
    // /Type /Catalog to use in place of /Root.
    b.Finish("/Info 2 0 R");
    cases.push_back({"no catalog", b.bytes(), "X Not PDF?", 7, 7, 7});
  }
  {
    PdfBuilder b;
    b.Object(1, "<< /Type /Pages /Kids [ 2 0 R ] /Count 1 >>");
    b.Object(2, "<< /Type /Page /Parent 1 0 R >>");
    b.Finish("/Root 9 0 R");
    cases.push_back({"/Root names no object", b.bytes(), "X Not PDF?", 7, 7, 7});
  }
  return cases;
}

// What may stay in the folder after a command: the input, and the outputs of
// commands that succeeded.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  // Directory order is unspecified; sorting makes the names come out the same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileJudged, EveryCommandEndsCleanly) {
  // Without qpdf the test still runs, checking statuses, page text and leftover files but not the
  // content of what was written.
  const bool judge = test::HaveTool("qpdf");
  for (const Hostile& c : Cases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path in = dir.Write("in.pdf", c.bytes);
    dir.Write("pw", "owner");
    std::string out;

    Tavrix("pages " + Quote(in.string()), &out);
    // Only the text before the first tab is compared. If there is no tab, find gives npos and the
    // whole output is compared, so an unexpected message shows up in the failure.
    EXPECT_EQ(out.substr(0, out.find('\t')), c.pages);

    // A failed command must have left no output, and a successful one must satisfy qpdf with
    // status 0, which rules out warnings too, since qpdf reports those with a status of their own.
    auto judged = [&](int status, const std::filesystem::path& written) {
      if (status != 0) {
        EXPECT_FALSE(std::filesystem::exists(written)) << written;
      } else if (judge) {
        std::string report;
        EXPECT_EQ(test::RunCommand("qpdf --check " + Quote(written.string()) + " 2>&1", &report), 0)
            << report;
      }
    };
    const auto extracted = dir.path() / "x.pdf";
    const int extract =
        Tavrix("extract " + Quote(in.string()) + " 1 -o " + Quote(extracted.string()), &out);
    EXPECT_EQ(extract, c.extract) << out;
    judged(extract, extracted);
    const auto merged = dir.path() / "m.pdf";
    const int merge = Tavrix("merge --outlines keep " + Quote(in.string()) + " " +
                                 Quote(in.string()) + " -o " + Quote(merged.string()),
                             &out);
    EXPECT_EQ(merge, c.merge) << out;
    judged(merge, merged);
    // Set Security keeps the document as it is, damage and all: what it
    // writes must at least come back through Remove Security.
    const auto secured = dir.path() / "in-s.pdf";
    const int encrypt =
        Tavrix("encrypt " + Quote(in.string()) + " --owner-password-file " +
                   Quote((dir.path() / "pw").string()) + " --out-dir " + Quote(dir.path().string()),
               &out);
    EXPECT_EQ(encrypt, c.encrypt) << out;
    // The comparison works both ways: success without a file fails the test, and so does a file
    // left behind by a failure.
    EXPECT_EQ(encrypt == 0, std::filesystem::exists(secured));
    if (encrypt == 0 && judge) {
      // Damage is kept, but what is written has a catalog.
      std::string report;
      test::RunCommand("qpdf --check " + Quote(secured.string()) + " 2>&1", &report);
      // The exit status of qpdf is ignored on purpose here, since kept damage may make it
      // complain; only a complaint that mentions /Root counts.
      EXPECT_EQ(report.find("/Root"), std::string::npos) << report;
    }
    // The round trip does not depend on qpdf, so it runs wherever encrypting succeeded, with the
    // same password file for both directions.
    if (encrypt == 0) {
      EXPECT_EQ(Tavrix("decrypt " + Quote(secured.string()) + " --password-file " +
                           Quote((dir.path() / "pw").string()) + " --out-dir " +
                           Quote(dir.path().string()),
                       &out),
                0)
          << out;
    }
    std::printf("| %s | %s | %d | %d | %d |\n", c.name, c.pages, extract, merge, encrypt);

    // No temporary or partial file is left.
    for (const std::string& name : Listing(dir.path())) {
      // These are the names that may be there, not ones that must be. A command added to this test
      // needs its output listed here.
      EXPECT_TRUE(name == "in.pdf" || name == "pw" || name == "x.pdf" || name == "m.pdf" ||
                  name == "in-s.pdf" || name == "in-s-r.pdf")
          << name;
    }
  }
}

}  // namespace
}  // namespace tavrix
