#include "shell_fixture.h"

#include "pdfread/image.h"

namespace tavrix::test {

void ShellTest::StartShell(UiLanguage lang, const std::string& settings_file) {
  if (!settings_file.empty()) temp.Write("Tavrix.ini", settings_file);
  shell = std::make_unique<Shell>(platform, LanguageChoice{lang, false}, dir());
  shell->Start();
}

std::string ShellTest::dir() const {
  return PathToUtf8(temp.path());
}

std::string ShellTest::MakePdf(const std::string& name, int pages) {
  const std::string bytes = pages > 0 ? SimpleDocument(pages) : "no PDF here, just text\n";
  return PathToUtf8(temp.Write(name, bytes));
}

std::string ShellTest::MakeFile(const std::string& name, const std::string& bytes) {
  return PathToUtf8(temp.Write(name, bytes));
}

void ShellTest::Append(const std::string& path) {
  DropGeometry geometry;
  geometry.first_row_top = 50;
  geometry.row_height = 0;  // no row is hit: the file goes to the end
  shell->DropFiles({path}, 1000, geometry);
}

void ShellTest::Drop(const std::vector<std::string>& files, int y) {
  DropGeometry geometry;
  geometry.first_row_top = 50;
  geometry.row_height = 20;
  geometry.viewport = platform.viewport;
  shell->DropFiles(files, y, geometry);
}

std::vector<std::string> ShellTest::Names() const {
  std::vector<std::string> names;
  for (const FileEntry& row : shell->list().rows()) names.emplace_back(row.name());
  return names;
}

std::vector<std::string> ShellTest::Pages() const {
  std::vector<std::string> pages;
  for (const FileEntry& row : shell->list().rows()) pages.push_back(row.page);
  return pages;
}

std::vector<ListIcon> ShellTest::Icons() const {
  std::vector<ListIcon> icons;
  for (const FileEntry& row : shell->list().rows()) icons.push_back(row.icon);
  return icons;
}

std::vector<size_t> ShellTest::Selected() const {
  return shell->list().SelectedRows();
}

void ShellTest::Select(const std::vector<size_t>& rows) {
  for (size_t i = 0; i < shell->list().size(); ++i) shell->SetRowState(i, false, false);
  for (size_t row : rows) shell->SetRowState(row, true, false);
}

}  // namespace tavrix::test
