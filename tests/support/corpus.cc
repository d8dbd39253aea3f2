/*
 * Turns the corpus manifest into CorpusFile records and answers questions about them. LoadCorpus
 * finds the folder through CorpusDir and splits each row at tabs; the encryption checks then look
 * up exact feature names, and agreed_pages weighs the two recorded page counts.
 */
#include "support/corpus.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace tavrix::test {

namespace {
// std::getline drops an empty last part, so it is put back: "a,b," gives "a", "b" and "". An empty
// string gives no parts.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!s.empty() && s.back() == sep) parts.push_back("");
  return parts;
}
bool IsNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

bool CorpusFile::Has(const std::string& feature) const {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

bool CorpusFile::rc4() const {
  return Has("enc-R2-rc4-40") || Has("enc-R3-rc4-128") || Has("enc-R3-rc4-40") || Has("enc-R4-rc4");
}

bool CorpusFile::aes() const {
  return Has("enc-R4-aes128") || Has("enc-R5-aes256") || Has("enc-R6-aes256");
}

long long CorpusFile::agreed_pages() const {
  // The judges count these by the root's /Count, which disagrees with the
  // tree; the leaves are the pages (qpdf's own page walk finds as many).
  static const std::map<std::string, long long> kLeaves = {
      {"files/openpreserve/handbuilt-T02-02_007_page-tree-wrong-count.pdf", 1},  // /Count 9
      {"files/pdfium/bug_680376.pdf", 6},                                        // /Count 4
      {"files/pdfium/named_dests_old_style.pdf", 1},                             // /Count 2
  };
  // The table goes first, since for its files the two counts may agree on the wrong number.
  if (auto it = kLeaves.find(path); it != kLeaves.end()) return it->second;
  if (!IsNumber(pages_qpdf) || pages_qpdf != pages_pdfinfo) return -1;
  return std::stoll(pages_qpdf);
}

// TAVRIX_CORPUS wins over TAVRIX_SHARED, and the built-in folder comes last.
std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("TAVRIX_CORPUS")) return env;
  if (const char* shared = std::getenv("TAVRIX_SHARED"))
    return std::filesystem::path(shared) / "corpus";
  return TAVRIX_CORPUS_DIR;
}

std::vector<CorpusFile> LoadCorpus() {
  std::vector<CorpusFile> files;
  std::ifstream in(CorpusDir() / "MANIFEST.tsv");
  std::string line;
  // Skips the header row; a missing file ends here with an empty list.
  if (!std::getline(in, line)) return files;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, '\t');
    // f[11] is the last column read, so shorter rows are passed over.
    if (f.size() < 12) continue;
    CorpusFile c;
    c.path = f[0];
    c.features = Split(f[7], ',');
    c.user_password = f[8];
    c.owner_password = f[9];
    c.pages_qpdf = f[10];
    c.pages_pdfinfo = f[11];
    c.full_path = CorpusDir() / c.path;
    files.push_back(std::move(c));
  }
  return files;
}

}  // namespace tavrix::test
