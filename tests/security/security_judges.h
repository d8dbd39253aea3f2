// The outside judges of the security tests: qpdf's view of a file's
// encryption and its check, and poppler's renders compared page by page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace tavrix::test {

// A shell word holding `text` exactly.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct QpdfEncryption {
  bool opened = false;  // qpdf read the file with the password
  bool encrypted = false;
  int r = 0, v = 0, bits = 0;
  long long p = 0;
  std::string method;
  bool user_matched = false;
  bool owner_matched = false;
};

inline long long JsonNumber(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return -999999;
  return std::stoll(json.substr(at + key.size() + 4));
}

inline bool JsonTrue(const std::string& json, const std::string& key) {
  return json.find("\"" + key + "\": true") != std::string::npos;
}

inline QpdfEncryption ShowEncryption(const std::filesystem::path& file,
                                     const std::string& password) {
  QpdfEncryption e;
  std::string json;
  int rc = RunCommand("qpdf --json --json-key=encrypt " + Quote("--password=" + password) + " " +
                          Quote(file.string()) + " 2>/dev/null",
                      &json);
  e.opened = (rc == 0 || rc == 3) && json.find("\"encrypt\"") != std::string::npos;
  if (!e.opened) return e;
  e.encrypted = JsonTrue(json, "encrypted");
  e.user_matched = JsonTrue(json, "userpasswordmatched");
  e.owner_matched = JsonTrue(json, "ownerpasswordmatched");
  if (e.encrypted) {
    e.r = static_cast<int>(JsonNumber(json, "R"));
    e.v = static_cast<int>(JsonNumber(json, "V"));
    e.bits = static_cast<int>(JsonNumber(json, "bits"));
    e.p = JsonNumber(json, "P");
    size_t m = json.find("\"method\": \"");
    if (m != std::string::npos) {
      size_t from = m + 11;
      e.method = json.substr(from, json.find('"', from) - from);
    }
  }
  return e;
}

// qpdf --check finds neither an error nor a warning.
inline ::testing::AssertionResult QpdfCheckAccepts(const std::filesystem::path& file) {
  std::string out;
  int rc = RunCommand("qpdf --check " + Quote(file.string()) + " 2>&1", &out);
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << file << " exit " << rc << ":\n"
                                       << out.substr(0, 2000);
}

inline std::vector<std::filesystem::path> RenderedPages(const std::filesystem::path& dir,
                                                        const std::string& prefix) {
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix + "-", 0) == 0) pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Renders both files at 20 dpi and compares the pages' pixels byte for
// byte; `password` opens the source (as owner).
inline ::testing::AssertionResult RendersAlike(const std::filesystem::path& source,
                                               const std::string& password,
                                               const std::filesystem::path& output,
                                               const std::filesystem::path& work) {
  std::filesystem::path dir = work / "renders";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string pw = password.empty() ? "" : Quote("-opw") + " " + Quote(password) + " ";
  int a = RunCommand("pdftoppm -r 20 " + pw + Quote(source.string()) + " " +
                     Quote((dir / "s").string()) + " > /dev/null 2>&1");
  int b = RunCommand("pdftoppm -r 20 " + Quote(output.string()) + " " +
                     Quote((dir / "o").string()) + " > /dev/null 2>&1");
  std::vector<std::filesystem::path> s = RenderedPages(dir, "s");
  std::vector<std::filesystem::path> o = RenderedPages(dir, "o");
  if (a != b) return ::testing::AssertionFailure() << "pdftoppm exit " << a << " vs " << b;
  if (s.size() != o.size() || s.empty()) {
    return ::testing::AssertionFailure() << "pages " << s.size() << " vs " << o.size();
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (ReadFile(s[i]) != ReadFile(o[i])) {
      return ::testing::AssertionFailure() << "page " << i + 1 << " differs";
    }
  }
  std::filesystem::remove_all(dir);
  return ::testing::AssertionSuccess();
}

}  // namespace tavrix::test
