// Every file of the corpus through the page-count probe, compared with what
// qpdf and pdfinfo said of it. The files where we differ are listed with the
// reason; any other difference fails.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/messages.h"
#include "app/operations.h"
#include "pdfcopy/probe.h"
#include "support/corpus.h"

namespace tavrix {
namespace {

const std::map<std::string, std::string>& KnownDifferences() {
  static const std::map<std::string, std::string> known = {
      // A page tree that contains itself is refused, not counted.
      {"files/openpreserve/handbuilt-T02-02_002_page-tree-kids-links-recursive.pdf",
       "page-tree loop"},
      {"files/pdfium/bug_544880.pdf", "page-tree loop"},
      {"files/pdfjs/Pages-tree-refs.pdf", "page-tree loop"},
      {"files/qpdf/deep-pages.pdf", "page-tree loop (the deepest node lists itself)"},
      {"files/qpdf/pages-loop.pdf", "page-tree loop"},
      // The judges reject these; the object scan rebuilds what the broken
      // trailer lost and finds the catalog and its page.
      {"files/openpreserve/handbuilt-T04_008_trailer-no-trailer-keyword.pdf", "repaired"},
      {"files/openpreserve/handbuilt-T04_009_trailer-no-opening-brackets.pdf", "repaired"},
      {"files/openpreserve/handbuilt-T04_011_trailer-no-root-key-value-pair.pdf", "repaired"},
      {"files/openpreserve/handbuilt-T04_012_trailer-root-no-indirect-reference.pdf", "repaired"},
      {"files/openpreserve/handbuilt-T04_013_trailer-root-invalid-indirect-reference.pdf",
       "repaired"},
      {"files/openpreserve/handbuilt-T04_014_trailer-root-indirect-reference-to-wrong-object.pdf",
       "repaired"},
      {"files/pdfium/parser_rebuildxref_error_notrailer.pdf", "repaired"},
      {"files/pdfium/trailer_as_hexstring.pdf", "repaired"},
      {"files/qpdf/bad7.pdf", "repaired"},
      // Encrypted documents with cross-reference streams cannot be opened
      // without their user password (the empty one is tried): their object
      // streams are encrypted.
      {"files/qpdf/c-r2.pdf", "encrypted, cross-reference streams, user password"},
      {"files/qpdf/c-r3.pdf", "encrypted, cross-reference streams, user password"},
      // Object streams that are not of /Type /ObjStm, or whose lengths are
      // damaged beyond the object scan, are refused.
      {"files/qpdf/bad35.pdf", "object stream of /Type /Potato"},
      {"files/qpdf/fuzz-16214.pdf", "fuzzed lengths in every stream"},
  };
  return known;
}

TEST(CorpusPages, ProbeAgreesWithTheJudges) {
  std::vector<test::CorpusFile> corpus = test::LoadCorpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found at " << test::CorpusDir();
  int compared = 0, differences = 0;
  for (const test::CorpusFile& f : corpus) {
    std::string got = PageText(CountPages(f.full_path), UiLanguage::kEnglish);
    std::vector<std::string> want;
    long long pages = -1;
    if (f.pages_qpdf.find_first_not_of("0123456789") == std::string::npos && !f.pages_qpdf.empty())
      pages = std::stoll(f.pages_qpdf);
    if (f.encrypted()) {
      if (pages >= 1 && f.rc4()) want = {std::to_string(pages) + " Encrypted"};
      if (pages >= 1 && f.aes()) want = {std::to_string(pages) + " Encrypted", "Encrypted"};
    } else if (f.agreed_pages() >= 1) {
      want = {std::to_string(f.agreed_pages())};
    } else if (f.pages_qpdf == "REJECTED" && f.pages_pdfinfo == "REJECTED") {
      want = {"X Not PDF?"};
    }
    if (want.empty()) continue;  // the judges do not agree on anything
    ++compared;
    if (std::find(want.begin(), want.end(), got) != want.end()) {
      EXPECT_EQ(KnownDifferences().count(f.path), 0u)
          << f.path << " agrees now: take it off the list of known differences";
      continue;
    }
    ++differences;
    auto known = KnownDifferences().find(f.path);
    if (known == KnownDifferences().end()) {
      ADD_FAILURE() << f.path << ": got \"" << got << "\", want \"" << want.front() << "\"";
    } else {
      std::printf("known difference: %s: got \"%s\", judges \"%s\" (%s)\n", f.path.c_str(),
                  got.c_str(), want.front().c_str(), known->second.c_str());
    }
  }
  std::printf("%d files compared, %d known differences\n", compared, differences);
  EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace tavrix
