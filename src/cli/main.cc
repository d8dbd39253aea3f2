// tavrix: the command-line front end. It fills a job request from its
// arguments, runs the job and maps the status to an exit code; every
// behaviour lives in the libraries.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdfcopy/probe.h"
#include "pdfread/image.h"
#include "pdfread/job_common.h"

namespace {

using tavrix::UiLanguage;

std::string PageText(const tavrix::ProbeOutcome& o, UiLanguage lang) {
  if (o.result >= 1) {
    std::string s = std::to_string(o.result);
    if (o.encrypted) s += tavrix::Pick(lang, " Encrypted", " 暗号化");
    return s;
  }
  if (o.result == -2) return tavrix::Pick(lang, "X Not Found", "X 不明");
  if (o.encrypted_xref_stream) return tavrix::Pick(lang, "Encrypted", "暗号化");
  return tavrix::Pick(lang, "X Not PDF?", "X 未対応");
}

int Pages(const std::vector<std::string>& files, UiLanguage lang) {
  int status = 0;
  for (const std::string& f : files) {
    tavrix::ProbeOutcome o = tavrix::ProbeDocument(tavrix::PathFromUtf8(f));
    if (o.result < 1) status = 1;
    std::printf("%s\t%s\n", PageText(o, lang).c_str(), f.c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  UiLanguage lang = UiLanguage::kEnglish;
  if (args.size() >= 1 && args[0] == "pages") {
    std::vector<std::string> files(args.begin() + 1, args.end());
    return Pages(files, lang);
  }
  std::fprintf(stderr, "usage: tavrix pages FILE...\n");
  return 2;
}
