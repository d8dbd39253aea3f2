/*
 * Checks how UnlockDocument chooses between opening a protected PDF, asking for a password and
 * refusing. The tests write small encrypted files, load the bytes with LoadDocumentImage, let
 * ReadDocument fill the document and trailer, and only then unlock. A scripted prompt supplies the
 * typed answers and records each question, while JobPasswords carries the held password in and the
 * last one used out. The table tests share the Unlock helper and an Attempt; tests that need a
 * null prompt or a hand-made file go through the same steps themselves. Success is judged on the
 * document image in memory.
 */
#include "security/unlock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdfread/document.h"
#include "security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::Protection;
using test::ScriptedPrompt;
using Answers = std::vector<std::optional<std::string>>;

// Permission values as signed 32-bit numbers. -4 clears only the two lowest bits; -3904 also
// clears, among others, the bits worth 16 and 512 that govern copying and extraction.
constexpr int32_t kExtractionAllowed = -4;
constexpr int32_t kExtractionForbidden = -3904;

// One row of the password table: the document, the job's demand, the password held, the answers
// typed in turn, and what must come of them. asked counts the questions put, which can be fewer
// than the attempts because the held password is tried without one.
struct Case {
  const char* name;
  Protection document;
  bool owner_required;  // Remove Security
  std::string held;
  Answers answers;
  UnlockResult expected;
  size_t asked;
  std::string held_after;  // the held password after the call
};

// Keeps everything an unlock touches, so that a test can look at the prompt, the passwords and the
// document image after the call.
struct Attempt {
  UnlockResult result;
  ScriptedPrompt prompt;
  JobPasswords passwords;
  DocumentSecurity security;
  Document doc;
};

// Returns void and fills run because the ASSERT macros can only be used in a void function. If one
// fails, run.result keeps the value the caller put there. Callers start with kUnsupported, which
// none of them expects, so a file that did not load cannot pass as a result.
void Unlock(const Protection& pr, bool owner_required, const std::string& held,
            const Answers& answers, Attempt& run, const test::TempDir& dir) {
  auto path = dir.Write("in.pdf", test::EncryptedClassicDocument(pr));
  run.prompt = ScriptedPrompt(answers);
  ASSERT_TRUE(LoadDocumentImage(path, run.doc.image));
  TrailerInfo trailer;
  // ReadDocument works on the image loaded just before and fills the trailer that UnlockDocument
  // takes, so these steps cannot change places.
  ASSERT_TRUE(ReadDocument(run.doc, trailer, nullptr));
  run.passwords.job_password = held;
  run.passwords.owner_password_required = owner_required;
  run.result = UnlockDocument(path, run.doc, trailer, run.passwords, &run.prompt,
                              dir.path() / "in-r.pdf", run.security);
}

// Walks through held and typed passwords for both kinds of job. With "user", "x", "owner" typed
// for Remove Security, the first would open the file but lacks owner rights, so it counts as wrong
// like "x", and the third question succeeds. A password that is user and owner at once gives
// kNotPermitted there, yet is good enough for extraction.
TEST(UnlockDocument, PasswordLogic) {
  // The three numbers are revision, version and key length in bytes: 3, 2, 16 means 128-bit RC4
  // and 2, 1, 5 means 40-bit. Each _open document differs from its partner only in permitting
  // extraction.
  const Protection distinct{"user", "owner", 3, 2, 16, kExtractionForbidden};
  const Protection distinct_open{"user", "owner", 3, 2, 16, kExtractionAllowed};
  const Protection no_passwords{"", "", 3, 2, 16, kExtractionForbidden};
  const Protection no_passwords_open{"", "", 3, 2, 16, kExtractionAllowed};
  const Protection same{"view", "view", 3, 2, 16, kExtractionAllowed};
  const Protection owner_only{"", "owner", 2, 1, 5, kExtractionForbidden};
  const Protection owner_only_open{"", "owner", 2, 1, 5, kExtractionAllowed};
  // held_after shows that a typed password replaces the held one even when it is wrong: three
  // wrong answers leave "y". A cancel replaces nothing, so "kept" stays, and a cancel after "x"
  // leaves "x".
  const std::vector<Case> cases = {
      // Remove Security: the owner password is always needed.
      {"held owner opens without asking",
       distinct,
       true,
       "owner",
       {},
       UnlockResult::kDone,
       0,
       "owner"},
      {"typed owner", distinct, true, "", {"owner"}, UnlockResult::kDone, 1, "owner"},
      {"user password counts as wrong",
       distinct,
       true,
       "",
       {"user", "x", "owner"},
       UnlockResult::kDone,
       3,
       "owner"},
      {"held user password is not enough",
       distinct,
       true,
       "user",
       {"owner"},
       UnlockResult::kDone,
       1,
       "owner"},
      {"three wrong", distinct, true, "", {"user", "x", "y"}, UnlockResult::kCancelled, 3, "y"},
      {"cancel", distinct, true, "kept", {std::nullopt}, UnlockResult::kCancelled, 1, "kept"},
      {"cancel after a wrong one",
       distinct,
       true,
       "",
       {"x", std::nullopt},
       UnlockResult::kCancelled,
       2,
       "x"},
      {"no owner password of its own",
       no_passwords,
       true,
       "",
       {},
       UnlockResult::kNotPermitted,
       0,
       ""},
      {"held password is user and owner",
       same,
       true,
       "view",
       {},
       UnlockResult::kNotPermitted,
       0,
       "view"},
      {"typed password is user and owner",
       same,
       true,
       "",
       {"view"},
       UnlockResult::kNotPermitted,
       1,
       "view"},
      {"empty user, typed owner", owner_only, true, "", {"owner"}, UnlockResult::kDone, 1, "owner"},
      // Extract and merge of a document that permits extraction: any
      // password will do.
      {"empty user opens", owner_only_open, false, "", {}, UnlockResult::kDone, 0, ""},
      {"empty passwords open for extract",
       no_passwords_open,
       false,
       "",
       {},
       UnlockResult::kDone,
       0,
       ""},
      {"empty passwords, extraction forbidden",
       no_passwords,
       false,
       "",
       {},
       UnlockResult::kNotPermitted,
       0,
       ""},
      {"held user opens", distinct_open, false, "user", {}, UnlockResult::kDone, 0, "user"},
      {"typed user opens", distinct_open, false, "", {"user"}, UnlockResult::kDone, 1, "user"},
      {"typed owner opens", distinct_open, false, "x", {"owner"}, UnlockResult::kDone, 1, "owner"},
      {"three wrong for extract",
       distinct_open,
       false,
       "",
       {"a", "b", "c"},
       UnlockResult::kCancelled,
       3,
       "c"},
      {"user and owner the same opens for extract",
       same,
       false,
       "",
       {"view"},
       UnlockResult::kDone,
       1,
       "view"},
      // Extract of a document that forbids it needs the owner password.
      {"extract asks for the owner",
       distinct,
       false,
       "",
       {"user", "owner"},
       UnlockResult::kDone,
       2,
       "owner"},
      {"extract with an empty user password asks for the owner",
       owner_only,
       false,
       "",
       {"owner"},
       UnlockResult::kDone,
       1,
       "owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Attempt run{UnlockResult::kUnsupported, ScriptedPrompt({}), {}, {}, {}};
    Unlock(c.document, c.owner_required, c.held, c.answers, run, dir);
    EXPECT_EQ(run.result, c.expected);
    EXPECT_EQ(run.prompt.calls.size(), c.asked);
    EXPECT_EQ(run.passwords.job_password, c.held_after);
    // The form shown depends on the job and not on the document: extraction keeps its own form
    // even when the file forbids it and the owner password is needed.
    const PasswordForm form =
        c.owner_required ? PasswordForm::kRemoveSecurity : PasswordForm::kExtractMerge;
    for (const auto& [asked_form, output] : run.prompt.calls) {
      EXPECT_EQ(asked_form, form);
      // Unlock passes a full path in the temporary directory, but the question carries the file
      // name alone.
      EXPECT_EQ(output, "in-r.pdf");
    }
    // The page text can be found only if its stream was decrypted in the image, and no /Encrypt
    // may be left anywhere in it. Refused and cancelled runs make no claim about the bytes.
    if (run.result == UnlockResult::kDone) {
      std::string out(run.doc.image.bytes.view());
      EXPECT_NE(out.find(test::PageContent(1)), std::string::npos);
      EXPECT_EQ(out.find("/Encrypt"), std::string::npos);
    }
  }
}

// Each question says whether a password was just tried and did not open
// the document: the held one before the first question, a typed one before
// the others.
TEST(UnlockDocument, QuestionsSayWhenAPasswordFailedJustBefore) {
  const Protection distinct{"user", "owner", 3, 2, 16, kExtractionForbidden};
  const Protection distinct_open{"user", "owner", 3, 2, 16, kExtractionAllowed};
  // after_wrong has one flag for each question. With "other" held and "x", "user" typed, the held
  // password fails before the first question and "x" before the second, so both flags are true. An
  // empty held password does not count as a failed try, so the first flag is then false.
  const struct {
    const char* name;
    Protection document;
    bool owner_required;
    std::string held;
    Answers answers;
    std::vector<bool> after_wrong;
  } cases[] = {
      {"nothing held", distinct, true, "", {"x", "owner"}, {false, true}},
      {"held one wrong", distinct, true, "other", {"owner"}, {true}},
      {"held user password for Remove Security", distinct, true, "user", {"owner"}, {true}},
      {"nothing held, extract", distinct_open, false, "", {"user"}, {false}},
      {"held one wrong, extract", distinct_open, false, "other", {"x", "user"}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Attempt run{UnlockResult::kUnsupported, ScriptedPrompt({}), {}, {}, {}};
    Unlock(c.document, c.owner_required, c.held, c.answers, run, dir);
    EXPECT_EQ(run.result, UnlockResult::kDone);
    // Comparing whole vectors also fixes the number of questions, since a missing or extra one
    // changes the length.
    EXPECT_EQ(run.prompt.after_wrong, c.after_wrong);
  }
}

TEST(UnlockDocument, TypedPasswordsAreCutTo31Characters) {
  // The typed text has 31 + 9 = 40 characters. RC4 security pads or cuts a password to 32 bytes,
  // so without the cut to 31 the digit 1 would take the place of the first padding byte and the
  // password would not match.
  const std::string owner(31, 'k');
  test::TempDir dir;
  Attempt run{UnlockResult::kUnsupported, ScriptedPrompt({}), {}, {}, {}};
  Unlock(Protection{"u", owner}, true, "", {owner + "123456789"}, run, dir);
  EXPECT_EQ(run.result, UnlockResult::kDone);
  // The shortened password is the one kept, not the 40 characters typed.
  EXPECT_EQ(run.passwords.job_password, owner);
}

// Neither password is empty and none is held, so the call must reach the point of asking. There a
// null prompt has to end as a cancel and must not be dereferenced.
TEST(UnlockDocument, NullPromptCountsAsCancel) {
  test::TempDir dir;
  Attempt run{UnlockResult::kUnsupported, ScriptedPrompt({}), {}, {}, {}};
  auto path = dir.Write("in.pdf", test::EncryptedClassicDocument(Protection{"u", "o"}));
  ASSERT_TRUE(LoadDocumentImage(path, run.doc.image));
  TrailerInfo trailer;
  ASSERT_TRUE(ReadDocument(run.doc, trailer, nullptr));
  run.passwords.owner_password_required = true;
  EXPECT_EQ(UnlockDocument(path, run.doc, trailer, run.passwords, nullptr, "x-r.pdf", run.security),
            UnlockResult::kCancelled);
}

// Each variant alters a valid encryption dictionary in one place and must be refused before a
// question is asked. The first two change only the numbers and keep the other entries of a
// revision 3 dictionary, so they do not show that complete revision 4 or 6 files are refused.
TEST(UnlockDocument, UnsupportedHandlersAreRefused) {
  const Protection pr{"", "o"};
  const test::ProtectionKeys k = test::MakeKeys(pr);
  const std::string good = test::EncryptDictionary(pr, k);
  struct Variant {
    const char* name;
    std::string from, to;
  };
  const std::vector<Variant> variants = {
      {"AES revision 4", "/V 2 /R 3", "/V 4 /R 4"},
      {"revision 6", "/V 2 /R 3", "/V 5 /R 6"},
      {"other filter", "/Standard", "/Other"},
      {"key above 128 bits", "/Length 128", "/Length 256"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::string bytes = test::EncryptedClassicDocument(pr);
    // The search starts at the encryption dictionary, found by its first 20 characters, so that a
    // /Length in an earlier object is not changed by mistake. If the dictionary is not found, the
    // outer search starts at npos and fails as well, and the assertion stops the test.
    size_t at = bytes.find(v.from, bytes.find(good.substr(0, 20)));
    ASSERT_NE(at, std::string::npos);
    // Same length keeps the table's offsets right.
    std::string to = v.to;
    // "/Other" is three characters shorter than "/Standard" and gets three spaces; the other
    // replacements already have the right length.
    to.resize(v.from.size(), ' ');
    bytes.replace(at, v.from.size(), to);
    test::TempDir dir;
    auto path = dir.Write("in.pdf", bytes);
    Document doc;
    ASSERT_TRUE(LoadDocumentImage(path, doc.image));
    TrailerInfo trailer;
    ASSERT_TRUE(ReadDocument(doc, trailer, nullptr));
    JobPasswords passwords;
    DocumentSecurity security;
    // The right owner password is ready as an answer, so an empty call list shows that the refusal
    // came before any question.
    ScriptedPrompt prompt({"o"});
    EXPECT_EQ(UnlockDocument(path, doc, trailer, passwords, &prompt, "in-r.pdf", security),
              UnlockResult::kUnsupported);
    EXPECT_TRUE(prompt.calls.empty());
  }
}

// A hybrid file has a classic cross-reference table and, through /XRefStm, a stream with further
// entries. Here object 5, the encryption dictionary, is listed in the stream alone, so a reader
// that used just the table could not resolve /Encrypt 5 0 R.
TEST(UnlockDocument, HybridFileWithTheEncryptObjectInItsStreamOnly) {
  const Protection pr{"u", "o"};
  const test::ProtectionKeys k = test::MakeKeys(pr);
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>");
  // RC4 keys depend on the object and generation numbers, so the content is encrypted for 4 and 0,
  // the numbers it is stored under. With others it would decrypt to noise.
  b.Stream(4, "", test::Crypt(pr, k, 4, 0, test::PageContent(1)));
  b.Object(5, test::EncryptDictionary(pr, k));
  // Rows hold type, offset and generation for objects 0 to 6, hence /Size 7. The last row is the
  // stream's own entry: b.size() is read before the stream is added and so gives the offset where
  // it will start.
  std::vector<test::PdfBuilder::Row> rows = {
      {0, 0, 65535},       {1, b.Offset(1), 0}, {1, b.Offset(2), 0}, {1, b.Offset(3), 0},
      {1, b.Offset(4), 0}, {1, b.Offset(5), 0}, {1, b.size(), 0}};
  int64_t stm = b.XrefStream(6, rows, "/Size 7");
  // The classic section leaves the Encrypt object out.
  std::vector<test::PdfBuilder::Entry> entries = {
      {0, 0, 65535, 'f'}, {1, b.Offset(1)}, {2, b.Offset(2)}, {3, b.Offset(3)}, {4, b.Offset(4)}};
  int64_t xref = b.Section(entries);
  b.Trailer(
      "/Size 7 /Root 1 0 R /XRefStm " + std::to_string(stm) + " /Encrypt 5 0 R " + test::IdArray(),
      xref);
  test::TempDir dir;
  auto path = dir.Write("hybrid.pdf", b.bytes());
  Document doc;
  ASSERT_TRUE(LoadDocumentImage(path, doc.image));
  TrailerInfo trailer;
  ASSERT_TRUE(ReadDocument(doc, trailer, nullptr));
  ASSERT_TRUE(trailer.needs_conversion);
  JobPasswords passwords;
  // The owner password is held and the prompt is null, so the unlock has to succeed without a
  // question; asking would end in kCancelled.
  passwords.job_password = "o";
  passwords.owner_password_required = true;
  DocumentSecurity security;
  ASSERT_EQ(UnlockDocument(path, doc, trailer, passwords, nullptr, "hybrid-r.pdf", security),
            UnlockResult::kDone);
  std::string out(doc.image.bytes.view());
  EXPECT_NE(out.find(test::PageContent(1)), std::string::npos);
  // Looks from the last trailer onward, where a reader starts, and not through the whole image as
  // the password table does.
  EXPECT_EQ(out.find("/Encrypt", out.rfind("trailer")), std::string::npos);
}

}  // namespace
}  // namespace tavrix
