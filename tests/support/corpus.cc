#include "support/corpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tavrix::test {

namespace {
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
  if (!IsNumber(pages_qpdf) || pages_qpdf != pages_pdfinfo) return -1;
  return std::stoll(pages_qpdf);
}

std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("TAVRIX_CORPUS")) return env;
  return TAVRIX_CORPUS_DIR;
}

std::vector<CorpusFile> LoadCorpus() {
  std::vector<CorpusFile> files;
  std::ifstream in(CorpusDir() / "MANIFEST.tsv");
  std::string line;
  if (!std::getline(in, line)) return files;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, '\t');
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
