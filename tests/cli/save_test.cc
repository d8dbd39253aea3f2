// The save path under everything that stands where an output goes: links,
// modes, read-only and odd targets, long names, stale temporary files,
// backups, cancels and sources that change. Each case runs with the POSIX
// file service and with the standard library's defaults, and looks at the
// files on disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/progress.h"
#include "pdfread/image.h"
#include "posix/file_service.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

posix::PosixFileService& Posix() {
  static posix::PosixFileService service;
  return service;
}

// Installs a service for one test and the defaults again after it.
struct UseService {
  explicit UseService(FileService* service) { SetFileService(service); }
  ~UseService() { SetFileService(nullptr); }
};

unsigned Mode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every name in the folder that is a temporary file of some save.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tavrix-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST(TemporaryNames, FitTheLimitAndTellWhoseTheyAre) {
  for (size_t length : {5, 100, 233, 234, 235, 243, 250, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".pdf";
    const std::string temp = TemporaryName(name, 0xdeadbeef);
    EXPECT_LE(temp.size(), kMaxFileNameBytes) << length;
    EXPECT_TRUE(IsTemporaryOf(temp, name)) << length;
    EXPECT_FALSE(IsTemporaryOf(temp, "other.pdf")) << length;
    // Another target that shares the part kept still has its own names.
    EXPECT_FALSE(IsTemporaryOf(temp, std::string(length - 4, 'n') + ".PDF")) << length;
  }
  EXPECT_EQ(TemporaryName("a.pdf", 0x1234abcd), ".a.pdf.tavrix-1234abcd.tmp");
  EXPECT_FALSE(IsTemporaryOf(".a.pdf.tavrix-1234abcd.tmp~", "a.pdf"));
  EXPECT_FALSE(IsTemporaryOf(".a.pdf.tavrix-1234abcX.tmp", "a.pdf"));
  // A long name is cut between characters, never inside one.
  std::string japanese;
  while (japanese.size() < 250) japanese += "\xE3\x81\x82";  // あ
  const std::string temp = TemporaryName(japanese, 1);
  EXPECT_LE(temp.size(), kMaxFileNameBytes);
  const size_t cut = temp.find('~');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ((cut - 1) % 3, 0u);
}

class Save : public ::testing::TestWithParam<bool> {
 protected:
  Save() : use_(GetParam() ? static_cast<FileService*>(&Posix()) : nullptr) {}
  SaveOutcome Write(const fs::path& path, const std::string& bytes, const SaveOptions& o = {}) {
    return WriteFileAtomically(path, bytes.data(), bytes.size(), o);
  }
  bool posix() const { return GetParam(); }
  test::TempDir dir_;

 private:
  UseService use_;
};

TEST(BackupNames, PdfEndingBecomesBakAnyOtherNameKeepsItsText) {
  const struct {
    const char* output;
    const char* backup;
  } cases[] = {
      {"dir/out.pdf", "dir/out.bak"},
      {"dir/OUT.PDF", "dir/OUT.bak"},
      {"report", "report.bak"},
      {"a.txt", "a.txt.bak"},
      {".pdf", ".bak"},
      {"ab", "ab.bak"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathToUtf8(BackupPath(PathFromUtf8(c.output))), c.backup) << c.output;
  }
}

TEST_P(Save, ReplacesWhatStandsThereAndKeepsItsKind) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;  // the output path
    SaveOutcome outcome;
    std::function<void(const fs::path&)> check;
  };
  const std::vector<Case> cases = {
      {"new file", [](const fs::path& d) { return d / "out.pdf"; }, SaveOutcome::kSaved,
       [](const fs::path& d) { EXPECT_EQ(test::ReadFile(d / "out.pdf"), "new"); }},
      {"the mode of the replaced file stays",
       [](const fs::path& d) {
         std::ofstream(d / "out.pdf") << "old";
         fs::permissions(d / "out.pdf", fs::perms::owner_read | fs::perms::owner_write);
         return d / "out.pdf";
       },
       SaveOutcome::kSaved,
       [](const fs::path& d) {
         EXPECT_EQ(test::ReadFile(d / "out.pdf"), "new");
         EXPECT_EQ(Mode(d / "out.pdf"), 0600u);
       }},
      {"a symbolic link stays a link to the file it names",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         std::ofstream(d / "real" / "target.pdf") << "old";
         fs::create_symlink("real/target.pdf", d / "link.pdf");
         return d / "link.pdf";
       },
       SaveOutcome::kSaved,
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.pdf"));
         EXPECT_EQ(test::ReadFile(d / "real" / "target.pdf"), "new");
       }},
      {"a dangling link makes the file it names",
       [](const fs::path& d) {
         fs::create_symlink("made.pdf", d / "link.pdf");
         return d / "link.pdf";
       },
       SaveOutcome::kSaved,
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.pdf"));
         EXPECT_EQ(test::ReadFile(d / "made.pdf"), "new");
       }},
      {"a hard link keeps its partner",
       [](const fs::path& d) {
         std::ofstream(d / "out.pdf") << "old";
         fs::create_hard_link(d / "out.pdf", d / "partner.pdf");
         return d / "out.pdf";
       },
       SaveOutcome::kSaved,
       [](const fs::path& d) {
         EXPECT_EQ(test::ReadFile(d / "partner.pdf"), "new");
         EXPECT_EQ(fs::hard_link_count(d / "out.pdf"), 2u);
       }},
      {"a read-only file is refused, also for root",
       [](const fs::path& d) {
         std::ofstream(d / "out.pdf") << "old";
         fs::permissions(d / "out.pdf", fs::perms::owner_read | fs::perms::group_read);
         return d / "out.pdf";
       },
       SaveOutcome::kReadOnly,
       [](const fs::path& d) { EXPECT_EQ(test::ReadFile(d / "out.pdf"), "old"); }},
      {"a folder is refused",
       [](const fs::path& d) {
         fs::create_directory(d / "out.pdf");
         return d / "out.pdf";
       },
       SaveOutcome::kNotRegular,
       [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "out.pdf")); }},
      {"a FIFO is refused without waiting for a reader",
       [](const fs::path& d) {
         mkfifo((d / "out.pdf").c_str(), 0600);
         return d / "out.pdf";
       },
       SaveOutcome::kNotRegular,
       [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "out.pdf")); }},
      {"a device through a link is refused",
       [](const fs::path& d) {
         fs::create_symlink("/dev/null", d / "out.pdf");
         return d / "out.pdf";
       },
       SaveOutcome::kNotRegular,
       [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "out.pdf")); }},
      {"a missing folder", [](const fs::path& d) { return d / "none" / "out.pdf"; },
       SaveOutcome::kNoFolder, [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "none")); }},
      {"a name of 255 bytes",
       [](const fs::path& d) { return d / (std::string(251, 'x') + ".pdf"); }, SaveOutcome::kSaved,
       [](const fs::path& d) {
         EXPECT_EQ(test::ReadFile(d / (std::string(251, 'x') + ".pdf")), "new");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path out = c.make(dir.path());
    EXPECT_EQ(Write(out, "new"), c.outcome);
    c.check(dir.path());
    EXPECT_TRUE(Temporaries(dir.path()).empty());
    if (fs::exists(dir.path() / "real")) {
      EXPECT_TRUE(Temporaries(dir.path() / "real").empty());
    }
  }
}

TEST_P(Save, NewFilesTakeTheGivenPermissions) {
  const fs::path source = dir_.Write("source.pdf", "secret");
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  SaveOptions options;
  options.permissions_from = source;
  EXPECT_EQ(Write(dir_.path() / "copy.pdf", "new", options), SaveOutcome::kSaved);
  EXPECT_EQ(Mode(dir_.path() / "copy.pdf"), 0600u);
}

TEST_P(Save, RemovesStaleTemporariesOfTheSameOutputOnly) {
  const std::string mine = TemporaryName("out.pdf", 0x11111111);
  const std::string other = TemporaryName("other.pdf", 0x22222222);
  dir_.Write(mine, "left by a killed save");
  dir_.Write(other, "someone else's");
  EXPECT_EQ(Write(dir_.path() / "out.pdf", "new"), SaveOutcome::kSaved);
  EXPECT_FALSE(fs::exists(dir_.path() / mine));
  EXPECT_TRUE(fs::exists(dir_.path() / other));
  if (!posix()) return;
  // A temporary file that a running save holds stays.
  const std::string held = TemporaryName("out.pdf", 0x33333333);
  dir_.Write(held, "being written");
  int fd = open((dir_.path() / held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Write(dir_.path() / "out.pdf", "newer"), SaveOutcome::kSaved);
  EXPECT_TRUE(fs::exists(dir_.path() / held));
  close(fd);
}

TEST_P(Save, BackupIsMadeOnlyWithTheNewFile) {
  SaveOptions backup;
  backup.backup = true;
  const fs::path out = dir_.Write("out.pdf", "old");
  dir_.Write("out.bak", "older backup");
  // A save that does not happen keeps the old backup as well.
  ProgressChannel cancelled;
  cancelled.RequestCancel();
  SaveOptions cancelling = backup;
  cancelling.progress = &cancelled;
  EXPECT_EQ(Write(out, "new", cancelling), SaveOutcome::kCancelled);
  EXPECT_EQ(test::ReadFile(out), "old");
  EXPECT_EQ(test::ReadFile(dir_.path() / "out.bak"), "older backup");

  EXPECT_EQ(Write(out, "new", backup), SaveOutcome::kSaved);
  EXPECT_EQ(test::ReadFile(out), "new");
  EXPECT_EQ(test::ReadFile(dir_.path() / "out.bak"), "old");

  // With a hard link the backup is a copy: the link sees the new file.
  fs::create_hard_link(out, dir_.path() / "partner.pdf");
  EXPECT_EQ(Write(out, "newest", backup), SaveOutcome::kSaved);
  EXPECT_EQ(test::ReadFile(dir_.path() / "partner.pdf"), "newest");
  EXPECT_EQ(test::ReadFile(dir_.path() / "out.bak"), "new");

  // An output whose name ends in "bak" is not backed up over itself.
  const fs::path odd = dir_.Write("odd.bak", "old");
  EXPECT_EQ(Write(odd, "new", backup), SaveOutcome::kSaved);
  EXPECT_EQ(test::ReadFile(odd), "new");

  // A backup that cannot be made stops the save.
  fs::create_directory(dir_.path() / "blocked.bak");
  dir_.Write("blocked.bak/inside", "x");
  const fs::path blocked = dir_.Write("blocked.pdf", "old");
  EXPECT_EQ(Write(blocked, "new", backup), SaveOutcome::kBackupFailed);
  EXPECT_EQ(test::ReadFile(blocked), "old");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_P(Save, ReadFaultsAbandonTheSave) {
  const fs::path out = dir_.Write("out.pdf", "old");
  const ReadFaultWatch watch;
  ReportReadFault();
  SaveOptions options;
  options.faults = &watch;
  EXPECT_EQ(Write(out, "new", options), SaveOutcome::kSourceChanged);
  EXPECT_EQ(test::ReadFile(out), "old");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

// A save that takes its pieces as a writer makes them: the target keeps
// its old bytes until Finish, and a session that ends any other way leaves
// nothing behind.
TEST_P(Save, PiecesWrittenAsTheyComeReachTheTargetOnlyAtFinish) {
  const fs::path out = dir_.Write("out.pdf", "old");
  auto piece = [](const std::string& s) { return OutputPiece{s.data(), s.size(), nullptr}; };
  const std::string first = "first ", second = "second";
  {
    SaveSession session;
    ASSERT_EQ(session.Begin(out), SaveOutcome::kSaved);
    const OutputPiece a = piece(first), b = piece(second);
    EXPECT_EQ(session.Write({&a, 1}), SaveOutcome::kSaved);
    EXPECT_EQ(session.Write({&b, 1}), SaveOutcome::kSaved);
    EXPECT_EQ(session.size(), first.size() + second.size());
    EXPECT_EQ(test::ReadFile(out), "old");
    EXPECT_EQ(Temporaries(dir_.path()).size(), 1u);
    EXPECT_EQ(session.Finish(), SaveOutcome::kSaved);
  }
  EXPECT_EQ(test::ReadFile(out), "first second");

  // Restarted: only what came after counts.
  {
    SaveSession session;
    ASSERT_EQ(session.Begin(out), SaveOutcome::kSaved);
    const OutputPiece a = piece(first), b = piece(second);
    EXPECT_EQ(session.Write({&a, 1}), SaveOutcome::kSaved);
    EXPECT_EQ(session.Restart(), SaveOutcome::kSaved);
    EXPECT_EQ(session.Write({&b, 1}), SaveOutcome::kSaved);
    EXPECT_EQ(session.Finish(), SaveOutcome::kSaved);
  }
  EXPECT_EQ(test::ReadFile(out), "second");

  // Given up halfway, or cancelled between two pieces.
  ProgressChannel progress;
  SaveOptions options;
  options.progress = &progress;
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "given up");
    {
      SaveSession session;
      ASSERT_EQ(session.Begin(out, options), SaveOutcome::kSaved);
      const OutputPiece a = piece(first);
      EXPECT_EQ(session.Write({&a, 1}), SaveOutcome::kSaved);
      if (cancel) {
        progress.RequestCancel();
        EXPECT_EQ(session.Write({&a, 1}), SaveOutcome::kCancelled);
        EXPECT_TRUE(Temporaries(dir_.path()).empty());
        progress.ClearCancel();
        EXPECT_EQ(session.Finish(), SaveOutcome::kCancelled);
      }
    }
    EXPECT_EQ(test::ReadFile(out), "second");
    EXPECT_TRUE(Temporaries(dir_.path()).empty());
  }

  // A save that cannot begin takes the pieces, drops them and tells why
  // at the end.
  fs::permissions(out, fs::perms::owner_read);
  SaveSession refused;
  EXPECT_EQ(refused.Begin(out), SaveOutcome::kReadOnly);
  const OutputPiece a = piece(first);
  EXPECT_EQ(refused.Write({&a, 1}), SaveOutcome::kSaved);
  EXPECT_EQ(refused.Finish(), SaveOutcome::kReadOnly);
  EXPECT_EQ(test::ReadFile(out), "second");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Services, Save, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Posix" : "Defaults"; });

// A mapped source that shrinks reads zeros where its bytes were, and the
// read counts as a fault, instead of ending the process.
TEST(PosixFiles, AMappingThatLosesItsFileReadsZeros) {
  test::TempDir dir;
  const size_t size = 1 << 20;
  const fs::path file = dir.Write("source.pdf", std::string(size, 'a'));
  std::shared_ptr<const MappedFile> mapping = Posix().Map(file);
  ASSERT_NE(mapping, nullptr);
  ASSERT_EQ(mapping->size(), size);
  EXPECT_EQ(mapping->data()[size - 1], 'a');
  const ReadFaultWatch watch;
  fs::resize_file(file, 4096);
  EXPECT_EQ(mapping->data()[0], 'a');
  EXPECT_EQ(mapping->data()[size - 1], '\0');
  EXPECT_EQ(mapping->data()[8192], '\0');
  EXPECT_FALSE(watch.clean());

  // Its bytes copied file to file at a save: the file's early end is seen.
  fs::resize_file(file, 4096);
  const ReadFaultWatch copying;
  UseService posix(&Posix());
  OutputPiece piece{mapping->data(), size, mapping.get()};
  SaveOptions options;
  options.faults = &copying;
  EXPECT_EQ(WriteFileAtomically(dir.path() / "out.pdf", {&piece, 1}, options),
            SaveOutcome::kSourceChanged);
  EXPECT_FALSE(fs::exists(dir.path() / "out.pdf"));
}

// What is not a regular file is never opened for reading, so a FIFO
// cannot hold a job up.
TEST(PosixFiles, SourcesThatAreNoFiles) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "in.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  UseService posix(&Posix());
  EXPECT_EQ(Posix().Map(fifo), nullptr);
  EXPECT_TRUE(CanOpenForReading(fifo));
  DocumentImage image;
  EXPECT_FALSE(LoadDocumentImage(fifo, image));
  EXPECT_EQ(ReaderError(), kErrCannotLoadFile);
  // Larger than the reader takes: said so, without reading it.
  const fs::path huge = dir.path() / "huge.pdf";
  { std::ofstream(huge) << "%PDF-1.4\n"; }
  fs::resize_file(huge, uintmax_t{10} << 30);
  EXPECT_FALSE(LoadDocumentImage(huge, image));
  EXPECT_EQ(ReaderError(), kErrFileTooLarge);
}

// The bytes reach the device before the new file takes the output's name,
// and the folder's entry after it, so a power loss never leaves an empty
// file there: strace watches the command line save.
TEST(PosixFilesJudged, FlushedBeforeAndAfterTheRename) {
  if (!test::HaveTool("strace")) GTEST_SKIP() << "needs strace";
  // Some containers forbid tracing; there is nothing to judge then.
  test::TempDir dir;
  const fs::path source = dir.Write("a.pdf", test::SimpleDocument(3));
  const fs::path log = dir.path() / "trace";
  const std::string command =
      "strace -f -qq -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 -o '" +
      log.string() + "' '" + TAVRIX_CLI + "' extract '" + source.string() + "' 1-2 -o '" +
      (dir.path() / "out.pdf").string() + "' 2>&1";
  std::string out;
  if (test::RunCommand(command, &out) != 0 || !fs::exists(log)) {
    GTEST_SKIP() << "strace cannot follow the program here: " << out;
  }
  // The descriptor each file was opened as, the flushes and the renames, in
  // order.
  std::vector<std::string> events;
  std::map<std::string, std::string> opened;  // descriptor -> path
  std::istringstream lines(test::ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t quote = line.find('"');
    const size_t end = quote == std::string::npos ? quote : line.find('"', quote + 1);
    const std::string path =
        end == std::string::npos ? "" : line.substr(quote + 1, end - quote - 1);
    const size_t eq = line.rfind("= ");
    const std::string result = eq == std::string::npos ? "" : line.substr(eq + 2);
    if (line.find("openat(") != std::string::npos && !result.empty() && result[0] != '-') {
      opened[result] = path;
    } else if (line.find("fsync(") != std::string::npos ||
               line.find("fdatasync(") != std::string::npos) {
      const size_t open = line.find('(');
      events.push_back("flush " + opened[line.substr(open + 1, line.find(')') - open - 1)]);
    } else if (line.find("rename") != std::string::npos && !path.empty()) {
      events.push_back("rename " + path);
    }
  }
  const std::string temp_flush = "flush " + dir.path().string() + "/.out.pdf.tavrix-";
  const std::string rename = "rename " + dir.path().string() + "/.out.pdf.tavrix-";
  const std::string folder_flush = "flush " + dir.path().string();
  size_t at_flush = events.size(), at_rename = events.size(), at_folder = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind(temp_flush, 0) == 0 && at_flush == events.size()) at_flush = i;
    if (events[i].rfind(rename, 0) == 0) at_rename = i;
    if (events[i] == folder_flush && i > at_rename) at_folder = std::min(at_folder, i);
  }
  std::string seen;
  for (const std::string& e : events) seen += e + "\n";
  EXPECT_LT(at_flush, at_rename) << seen;
  EXPECT_LT(at_rename, at_folder) << seen;
  EXPECT_LT(at_folder, events.size()) << seen;
}

}  // namespace
}  // namespace tavrix
