// Encrypted test documents, built here with the handler's algorithms (which
// handler_test checks against qpdf), a scripted password prompt and a
// progress channel that records what a job reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/phase_texts.h"
#include "base/platform_files.h"
#include "base/progress.h"
#include "security/handler.h"
#include "security/password_prompt.h"
#include "security/rc4.h"
#include "support/pdf_builder.h"

namespace tavrix::test {

inline constexpr FileIdentifier kFixtureId = {0x3e, 0x63, 0x4b, 0xaf, 0xf1, 0x99, 0xc5, 0x02,
                                              0x55, 0x95, 0xa6, 0x39, 0x6d, 0xc7, 0xfe, 0x21};

// The Standard security values of a fixture.
struct Protection {
  std::string user;
  std::string owner;
  int r = 3;
  int v = 2;
  int key_length = 16;
  int32_t p = -4;
};

struct ProtectionKeys {
  PasswordBlock o{};
  PasswordBlock u{};
  FileKey key{};
};

inline std::string HexOf(std::span<const unsigned char> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::string HexOf(std::string_view bytes) {
  return HexOf(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

inline ProtectionKeys MakeKeys(const Protection& pr) {
  ProtectionKeys k;
  k.o = ComputeOwnerEntry(pr.owner, pr.user, pr.r, pr.key_length);
  KeyInputs in;
  in.r = pr.r;
  in.o = k.o;
  in.p = pr.p;
  in.id = kFixtureId;
  in.key_length = pr.key_length;
  ComputeUserEntry(pr.user, in, k.key, k.u);
  return k;
}

// A document's security with the fixture's values (R 3, 128 bits, the
// fixture /ID) and its file key, as Set Security makes one.
inline DocumentSecurity SecurityFor(const Protection& pr) {
  const ProtectionKeys k = MakeKeys(pr);
  DocumentSecurity s;
  EncryptValues& v = s.values;
  v.v = pr.v;
  v.r = pr.r;
  v.key_length = pr.key_length;
  v.p = pr.p;
  std::copy(kFixtureId.begin(), kFixtureId.end(), v.id.begin());
  v.id_length = kFixtureId.size();
  std::copy(k.o.begin(), k.o.end(), v.o.begin());
  v.o_length = k.o.size();
  std::copy(k.u.begin(), k.u.end(), v.u.begin());
  v.u_length = k.u.size();
  s.file_key = k.key;
  return s;
}

inline std::string EncryptDictionary(const Protection& pr, const ProtectionKeys& k) {
  std::string dict =
      "<< /Filter /Standard /V " + std::to_string(pr.v) + " /R " + std::to_string(pr.r);
  if (pr.r == 3) dict += " /Length " + std::to_string(pr.key_length * 8);
  return dict + " /P " + std::to_string(pr.p) + " /O <" + HexOf(k.o) + "> /U <" + HexOf(k.u) +
         "> >>";
}

inline std::string Crypt(const Protection& pr, const ProtectionKeys& k, int64_t number,
                         int64_t generation, std::string data) {
  Rc4Crypt(ComputeObjectKey(k.key, pr.key_length, number, generation).span(),
           std::span<char>(data));
  return data;
}

inline std::string IdArray() {
  return "/ID [<" + HexOf(kFixtureId) + "> <" + HexOf(kFixtureId) + ">]";
}

inline std::string PageContent(int page) {
  return "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(page) + " \\(secret\\)) Tj ET";
}

// A classic document encrypted with `pr`: catalog 1, pages 2, for each page
// a page object and its encrypted content stream from 3, then the Info
// object with an encrypted title and the Encrypt dictionary (written in the
// trailer itself when `direct_encrypt`).
inline std::string EncryptedClassicDocument(const Protection& pr, int pages = 1,
                                            bool direct_encrypt = false) {
  const ProtectionKeys k = MakeKeys(pr);
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    int page = 3 + 2 * i;
    b.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(page + 1) + " 0 R >>");
    b.Stream(page + 1, "", Crypt(pr, k, page + 1, 0, PageContent(i + 1)));
  }
  const int info = 3 + 2 * pages;
  b.Object(info, "<< /Title <" + HexOf(Crypt(pr, k, info, 0, "Fixture title")) + "> >>");
  const std::string root = "/Root 1 0 R /Info " + std::to_string(info) + " 0 R /Encrypt ";
  if (direct_encrypt) return b.Finish(root + EncryptDictionary(pr, k) + " " + IdArray());
  b.Object(info + 1, EncryptDictionary(pr, k));
  return b.Finish(root + std::to_string(info + 1) + " 0 R " + IdArray());
}

// An encrypted document with a cross-reference stream: catalog 1, pages 2
// and page 3 (with `page_extra` in its dictionary) inside the encrypted
// object stream 5, the encrypted content stream 4 (with a string in its
// dictionary), the Encrypt dictionary 6 and the cross-reference stream 7.
// A second page, 8, sits in the object stream too when `pages` is 2.
inline std::string EncryptedXrefStreamDocument(const Protection& pr,
                                               std::string_view page_extra = "", int pages = 1) {
  const ProtectionKeys k = MakeKeys(pr);
  PdfBuilder b("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  const std::string kids = pages == 2 ? "3 0 R 8 0 R" : "3 0 R";
  std::vector<std::pair<int64_t, std::string>> inside = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /T (plain)" +
              std::string(page_extra) + " >>"}};
  if (pages == 2) inside.push_back({8, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"});
  std::string index, bodies;
  for (const auto& [n, body] : inside) {
    index += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
    bodies += body + "\n";
  }
  b.Stream(4, "/Note <" + HexOf(Crypt(pr, k, 4, 0, "note")) + ">",
           Crypt(pr, k, 4, 0, PageContent(1)));
  b.Stream(5,
           "/Type /ObjStm /N " + std::to_string(inside.size()) + " /First " +
               std::to_string(index.size()) + " /Filter /FlateDecode",
           Crypt(pr, k, 5, 0, Deflate(index + bodies)));
  b.Object(6, EncryptDictionary(pr, k));
  std::vector<PdfBuilder::Row> rows = {
      {0, 0, 65535},       {2, 5, 0},           {2, 5, 1},           {2, 5, 2},
      {1, b.Offset(4), 0}, {1, b.Offset(5), 0}, {1, b.Offset(6), 0}, {1, b.size(), 0}};
  if (pages == 2) rows.push_back({2, 5, 3});
  const std::string size = std::to_string(rows.size());
  int64_t xref =
      b.XrefStream(7, rows, "/Size " + size + " /Root 1 0 R /Encrypt 6 0 R " + IdArray());
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

// Answers the password prompts from a script; nullopt stands for Cancel.
class ScriptedPrompt : public PasswordPrompt {
 public:
  explicit ScriptedPrompt(std::vector<std::optional<std::string>> answers)
      : answers_(answers.begin(), answers.end()) {}

  bool Ask(PasswordForm form, const std::filesystem::path& output, bool wrong,
           std::string& password) override {
    calls.emplace_back(form, PathToUtf8(output.filename()));
    after_wrong.push_back(wrong);
    if (answers_.empty()) return false;
    std::optional<std::string> next = answers_.front();
    answers_.pop_front();
    if (!next) return false;
    password = *next;
    return true;
  }

  std::vector<std::pair<PasswordForm, std::string>> calls;
  std::vector<bool> after_wrong;  // per call

 private:
  std::deque<std::optional<std::string>> answers_;
};

// Records every report as the shell shows it in `lang`; raises Cancel when
// a phase text equals `cancel_at`.
class RecordingProgress : public ProgressChannel {
 public:
  std::vector<std::pair<std::string, int>> reports;
  std::string cancel_at;
  UiLanguage lang = UiLanguage::kEnglish;

 protected:
  void OnReport(const ProgressPhase& phase, int step) override {
    const std::string text = PhaseText(phase, lang);
    reports.emplace_back(text, step);
    if (!cancel_at.empty() && text == cancel_at) RequestCancel();
  }
};

}  // namespace tavrix::test
