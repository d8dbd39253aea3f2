// A Shell on a fake platform in a temporary start directory, with helpers
// that make real PDF files and put them into the list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "fake_platform.h"
#include "support/pdf_builder.h"

namespace tavrix::test {

class ShellTest : public ::testing::Test {
 protected:
  // Creates the shell and runs its start-up; `settings_file` is written as
  // "Tavrix.ini" first unless it is empty.
  void StartShell(UiLanguage lang, const std::string& settings_file = "");

  // Writes a PDF file of `pages` pages (0: a file that is no PDF) and
  // returns its path.
  std::string MakePdf(const std::string& name, int pages = 1);
  std::string MakeFile(const std::string& name, const std::string& bytes);
  // Puts a file at the end of the list as a drop below the last row would.
  void Append(const std::string& path);
  // Drops files at height `y` over a list whose rows are 20 pixels high
  // from 50 on, showing `viewport`.
  void Drop(const std::vector<std::string>& files, int y);

  // The rows' names, Page texts and icons, and the indices of the selected
  // rows.
  std::vector<std::string> Names() const;
  std::vector<std::string> Pages() const;
  std::vector<ListIcon> Icons() const;
  std::vector<size_t> Selected() const;
  void Select(const std::vector<size_t>& rows);

  UiLanguage lang() const { return shell->language(); }
  std::string dir() const;

  TempDir temp;
  FakePlatform platform;
  std::unique_ptr<Shell> shell;
};

}  // namespace tavrix::test
