#include "app/backup.h"

#include <gtest/gtest.h>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

TEST(BackupTest, MovesAndRestores) {
  test::TempDir dir;
  std::filesystem::path out = dir.Write("out.pdf", "old content");
  EXPECT_EQ(BackupPath(out).filename(), "out.bak");
  {
    OutputBackup backup(out, true);
    EXPECT_TRUE(backup.made());
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(test::ReadFile(BackupPath(out)), "old content");
    dir.Write("out.pdf", "half a new file");
    backup.Restore();
  }
  EXPECT_EQ(test::ReadFile(out), "old content");
  EXPECT_FALSE(std::filesystem::exists(BackupPath(out)));

  OutputBackup off(out, false);
  EXPECT_FALSE(off.made());
  OutputBackup absent(dir.path() / "none.pdf", true);
  EXPECT_FALSE(absent.made());
}

TEST(BackupTest, AnOutputThatIsAnInputIsCopied) {
  test::TempDir dir;
  std::filesystem::path file = dir.Write("same.pdf", "the source");
  std::filesystem::path inputs[] = {dir.path() / "other.pdf", file};
  OutputBackup backup(file, true, inputs);
  EXPECT_TRUE(backup.made());
  EXPECT_EQ(test::ReadFile(file), "the source");
  EXPECT_EQ(test::ReadFile(BackupPath(file)), "the source");
}

}  // namespace
}  // namespace tavrix
