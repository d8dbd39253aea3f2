#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

using Names_ = std::vector<std::string>;
using Rows = std::vector<size_t>;

class DropTest : public ShellTest {
 protected:
  void SetUp() override {
    StartShell(UiLanguage::kEnglish);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Append(MakePdf(name));
  }
};

TEST_F(DropTest, ThreePdfsDroppedOnRowTwoGoThereInNameOrderAsOneStep) {
  const int steps = shell->history().undo_count();
  // Row 2 spans 90 to 110.
  Drop({MakePdf("z.pdf"), MakePdf("x.pdf"), MakePdf("y.pdf")}, 95);
  EXPECT_EQ(Names(), (Names_{"a.pdf", "b.pdf", "x.pdf", "y.pdf", "z.pdf", "c.pdf", "d.pdf"}));
  EXPECT_EQ(Selected(), (Rows{2, 3, 4}));
  EXPECT_EQ(shell->history().undo_count(), steps + 1);
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Drop");

  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Names_{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
}

}  // namespace
}  // namespace tavrix::test
