// The file list of the real program: rows added through Edit File Name and
// its open dialog, List from Folder and files dropped from Explorer, read
// back as the list shows them; sorting by the headers, dragging rows, undo
// and redo.
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

TEST(ListTest, EditFileNameAddsTheFileChosenInItsOpenDialog) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto file = WritePdf(dir.path() / "first.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  AddThroughEditFileName(*app, file);
  const auto rows = app->Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"first.pdf", Utf8(file.native()), DateOf(file, lang),
                                               Text(Msg::kPageUnknown, lang)}));
  EXPECT_EQ(app->RowIcon(0), 0);
}

}  // namespace
}  // namespace tavrix::e2e
