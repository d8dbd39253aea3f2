// The shared corpus of real PDF files: its manifest rows and what a file is
// expected to show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::test {

struct CorpusFile {
  std::string path;  // relative to the corpus folder
  std::vector<std::string> features;
  std::string user_password;  // "-" not encrypted, "<empty>", "?" unknown
  std::string owner_password;
  std::string pages_qpdf;
  std::string pages_pdfinfo;
  std::filesystem::path full_path;

  bool Has(const std::string& feature) const;
  bool encrypted() const { return user_password != "-"; }
  bool rc4() const;
  bool aes() const;
  // The page count both judges agree on (for the few files whose /Count
  // disagrees with their tree, the leaves), or -1.
  long long agreed_pages() const;
};

std::filesystem::path CorpusDir();
// Empty when the corpus is not there.
std::vector<CorpusFile> LoadCorpus();

}  // namespace tavrix::test
