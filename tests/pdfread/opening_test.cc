/*
 * Checks the order in which opening a PDF file finds, loads and accepts it, and the status given
 * when a step fails. Open runs OpenDocument with hooks that each add a letter to a string, so the
 * string shows how far the opening got. The tests use real files, folders and links in a temporary
 * directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/progress.h"
#include "pdfread/document.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

struct Opened {
  OpenStatus status;
  std::string steps;  // f: found, l: loaded, a: accepted
  int error;
};

Opened Open(const std::filesystem::path& path, bool cancel_when_found = false) {
  ProgressChannel progress;
  Opened opened{OpenStatus::kFailed, "", 0};
  OpeningHooks hooks;
  hooks.progress = &progress;
  hooks.found = [&] {
    opened.steps += 'f';
    // Requested from inside the hook, so the cancel lands after the file is found and before
    // loading is reported.
    if (cancel_when_found) progress.RequestCancel();
  };
  hooks.loaded = [&] { opened.steps += 'l'; };
  hooks.accept = [&](Document&, TrailerInfo&) {
    opened.steps += 'a';
    // Agrees to every document, so a failed opening never stems from this hook.
    return true;
  };
  Document doc;
  TrailerInfo trailer;
  opened.status = OpenDocument(path, doc, trailer, hooks).status;
  opened.error = ReaderError();
  return opened;
}

// A missing file is a status of its own, told apart from one that is there
// and cannot be loaded.
TEST(OpeningTest, FindsLoadsAndReadsTheFileInThatOrder) {
  test::TempDir dir;
  const auto pdf = dir.Write("a.pdf", test::SimpleDocument(2));
  const auto shortfile = dir.Write("short.pdf", "%PDF-1.4\n%%EOF\n");
  std::filesystem::create_directory(dir.path() / "folder.pdf");
  struct Case {
    std::filesystem::path path;
    OpenStatus status;
    std::string steps;
    int error;
  };
  // A missing file leaves the error at 0, so only the status reveals it. The short file and the
  // folder are found but never reach the loaded hook.
  const Case cases[] = {
      {pdf, OpenStatus::kOpen, "fla", 0},
      {dir.path() / "missing.pdf", OpenStatus::kNotFound, "", 0},
      {shortfile, OpenStatus::kNotLoaded, "f", kErrCannotLoadFile},
      {dir.path() / "folder.pdf", OpenStatus::kNotLoaded, "f", kErrCannotLoadFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const Opened opened = Open(c.path);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(opened.steps, c.steps);
    EXPECT_EQ(opened.error, c.error);
  }
}

TEST(OpeningTest, AFileThatCannotBeOpenedCountsAsMissing) {
  test::TempDir dir;
  // A loop of links cannot be opened by anyone, root included.
  std::filesystem::create_symlink("b.pdf", dir.path() / "a.pdf");
  // Link targets are relative to the link's own folder, so the two names point at each other.
  std::filesystem::create_symlink("a.pdf", dir.path() / "b.pdf");
  EXPECT_EQ(Open(dir.path() / "a.pdf").status, OpenStatus::kNotFound);
  // Root opens a file without permissions.
  if (geteuid() == 0) return;
  const auto pdf = dir.Write("c.pdf", test::SimpleDocument(1));
  std::filesystem::permissions(pdf, std::filesystem::perms::none);
  EXPECT_EQ(Open(pdf).status, OpenStatus::kNotFound);
}

TEST(OpeningTest, ACancelDuringTheLoadEndsBeforeTheReading) {
  test::TempDir dir;
  const Opened opened = Open(dir.Write("a.pdf", test::SimpleDocument(1)), true);
  EXPECT_EQ(opened.status, OpenStatus::kCancelled);
  // Neither the loaded nor the accept hook may run after the cancel.
  EXPECT_EQ(opened.steps, "f");
}

}  // namespace
}  // namespace tavrix
