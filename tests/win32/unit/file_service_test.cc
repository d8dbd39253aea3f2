// The Windows file service on real files: names in any script, long names,
// replacing a file that is still mapped, and a source that fails under its
// view.
#include "win32/file_service.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "pdfread/image.h"
#include "support/pdf_builder.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> Names(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Bytes that a mapping is made for (small files are read instead).
std::string LargeContent(char fill) {
  return std::string(512 * 1024, fill) + "end";
}

// Saves with the Windows file service, which main.cc installs.
bool WriteOne(const fs::path& path, const std::string& bytes) {
  return WriteFileAtomically(path, bytes.data(), bytes.size()) == SaveOutcome::kSaved;
}

bool WritePieces(std::span<const OutputPiece> pieces, const fs::path& path) {
  return WriteFileAtomically(path, pieces) == SaveOutcome::kSaved;
}

TEST(WindowsFileServiceTest, MapsLargeFilesOfAnyNameAndReadsSmallOnes) {
  test::TempDir dir;
  WindowsFileService service;
  const fs::path large = dir.path() / PathFromUtf8("日本語 ファイル 😀.pdf");
  ASSERT_TRUE(WriteOne(large, LargeContent('a')));
  auto mapping = service.Map(large);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(std::string(mapping->data(), mapping->size()), LargeContent('a'));
  EXPECT_FALSE(MappingDamaged(*mapping));

  const fs::path small = dir.path() / PathFromUtf8("小.pdf");
  ASSERT_TRUE(WriteOne(small, "%PDF-1.4 small"));
  EXPECT_EQ(service.Map(small), nullptr);
  EXPECT_EQ(service.Map(dir.path() / "missing.pdf"), nullptr);
  EXPECT_EQ(service.Map(dir.path()), nullptr);
}

TEST(WindowsFileServiceTest, SavesNewAndReplacedFilesWithoutLeftovers) {
  test::TempDir dir;
  WindowsFileService service;
  // Names at the limit of 255 bytes leave no room for a suffix: the
  // temporary name is cut instead, never inside a character.
  std::wstring emoji;
  for (int i = 0; i < 62; ++i) emoji += L"\xD83D\xDE00";
  const std::vector<std::wstring> names = {
      L"plain.pdf", Widen("Ελληνικά και 日本語.pdf"), std::wstring(251, L'n') + L".pdf",
      std::wstring(83, L'\x65E5') + L".pdf", L"x" + emoji + L".pdf"};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Narrow(name).substr(0, 40));
    ASSERT_LE(Narrow(name).size(), 255u);
    const fs::path target = dir.path() / name;
    std::string first = "first", second = "second, longer than the first";
    const char* joined_from = second.data();
    OutputPiece pieces[] = {{joined_from, 7, nullptr},
                            {joined_from + 7, second.size() - 7, nullptr}};
    ASSERT_TRUE(WriteOne(target, first));
    ASSERT_TRUE(WritePieces(pieces, target));
    EXPECT_EQ(test::ReadFile(target), second);
    EXPECT_EQ(Names(dir.path()), std::vector<std::wstring>{name});
    fs::remove(target);
  }
}

TEST(WindowsFileServiceTest, PathsLongerThanTheOldLimit) {
  test::TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 4; ++i) {
    deep /= std::wstring(80, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW(ApiPath(deep).c_str(), nullptr));
  }
  const fs::path target = deep / L"長い.pdf";
  ASSERT_GT(target.native().size(), size_t{MAX_PATH});
  ASSERT_TRUE(WriteOne(target, LargeContent('L')));
  auto mapping = WindowsFileService().Map(target);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->size(), LargeContent('L').size());
  mapping.reset();
  EXPECT_TRUE(DeleteFileW(ApiPath(target).c_str()));
  // The standard library cannot walk these folders to remove them.
  for (; deep != dir.path(); deep = deep.parent_path()) RemoveDirectoryW(ApiPath(deep).c_str());
}

// A save's temporary file is held while the save runs and goes when it
// ends; one left by a save that was killed is removed by the next save.
TEST(WindowsFileServiceTest, TemporaryFilesOfRunningSavesAreHeldAndStaleOnesRemoved) {
  test::TempDir dir;
  WindowsFileService service;
  const fs::path running = dir.path() / Widen(TemporaryName("out.pdf", 0x1234abcd));
  SaveOutcome failure = SaveOutcome::kSaved;
  std::unique_ptr<NewFile> file = service.Create(running, failure);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(service.Held(running));
  file.reset();
  EXPECT_FALSE(fs::exists(running));

  const fs::path stale = dir.path() / Widen(TemporaryName("out.pdf", 0x00c0ffee));
  ASSERT_TRUE(WriteOne(stale, "left by a killed save"));
  EXPECT_FALSE(service.Held(stale));
  ASSERT_TRUE(WriteOne(dir.path() / "out.pdf", "new"));
  EXPECT_EQ(Names(dir.path()), std::vector<std::wstring>{L"out.pdf"});
}

TEST(WindowsFileServiceTest, AFolderIsNeverReplaced) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "out.pdf";
  fs::create_directory(folder);
  EXPECT_EQ(WriteFileAtomically(folder, "bytes", 5), SaveOutcome::kNotRegular);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Names(dir.path()), std::vector<std::wstring>{L"out.pdf"});
}

// An output that is also a source still mapped: Windows will not replace
// such a file, so the source moves aside until its view closes.
TEST(WindowsFileServiceTest, ReplacesASourceThatIsStillMapped) {
  test::TempDir dir;
  WindowsFileService service;
  const fs::path source = dir.path() / PathFromUtf8("入力.pdf");
  ASSERT_TRUE(WriteOne(source, LargeContent('o')));
  auto mapping = service.Map(source);
  ASSERT_NE(mapping, nullptr);
  // Bytes copied from the source's own view into its replacement.
  OutputPiece pieces[] = {{"new ", 4, nullptr}, {mapping->data(), 1000, mapping.get()}};
  ASSERT_TRUE(WritePieces(pieces, source));
  EXPECT_EQ(test::ReadFile(source), "new " + std::string(1000, 'o'));
  EXPECT_EQ(std::string(mapping->data() + mapping->size() - 3, 3), "end");
  mapping.reset();
  EXPECT_EQ(Names(dir.path()), std::vector<std::wstring>{L"入力.pdf"});
}

// A file keeps its identity until it is written, even in place with bytes
// of the same length; another file of the same bytes has its own. A mapped
// source cannot be written by anyone while the job holds it.
TEST(WindowsFileServiceTest, TellsASourceRewrittenInPlace) {
  test::TempDir dir;
  WindowsFileService service;
  const fs::path source = dir.Write("source.pdf", "%PDF-1.4 first bytes");
  const fs::path twin = dir.Write("twin.pdf", "%PDF-1.4 first bytes");
  // Older than the rewrite, however coarse the clock.
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
  const SourceIdentity before = service.Identity(source);
  ASSERT_TRUE(before.known);
  EXPECT_EQ(before.size, 20u);
  EXPECT_EQ(service.Identity(source), before);
  EXPECT_NE(service.Identity(twin), before);
  EXPECT_FALSE(service.Identity(dir.path() / "missing.pdf").known);
  {
    std::fstream out(source, std::ios::binary | std::ios::in | std::ios::out);
    out.write("%PDF-1.4 other bytes", 20);
  }
  const SourceIdentity after = service.Identity(source);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.file, before.file);
  EXPECT_NE(after, before);

  const fs::path large = dir.path() / "large.pdf";
  ASSERT_TRUE(WriteOne(large, LargeContent('l')));
  auto mapping = service.Map(large);
  ASSERT_NE(mapping, nullptr);
  HANDLE writer = CreateFileW(large.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Cuts the file to `size` bytes behind Windows' back, as another machine
// would on a network drive; Wine lets a Unix program do it.
bool TruncateFromUnix(const fs::path& file, uint64_t size) {
  using UnixName = char* (*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  char* name = unix_name(file.c_str());
  if (name == nullptr) return false;
  std::wstring command =
      L"Z:\\bin\\sh -c \"truncate -s " + std::to_wstring(size) + L" '" + Widen(name) + L"'\"";
  HeapFree(GetProcessHeap(), 0, name);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A Unix program started this way gives no handle to wait on: the size
  // tells when it has run.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::file_size(file, ec) == size) return true;
    Sleep(10);
  }
  return false;
}

TEST(WindowsFileServiceTest, ASourceThatFailsUnderItsViewStopsTheSave) {
  if (!UnderWine()) GTEST_SKIP() << "needs a file shortened behind the view's back";
  test::TempDir dir;
  WindowsFileService service;
  const fs::path source = dir.path() / "source.pdf";
  ASSERT_TRUE(WriteOne(source, LargeContent('s')));
  auto mapping = service.Map(source);
  ASSERT_NE(mapping, nullptr);
  const ReadFaultWatch watch;
  ASSERT_TRUE(TruncateFromUnix(source, 4096));
  // The bytes past the new end read as zeros instead of ending the program.
  const volatile char* last = mapping->data() + mapping->size() - 1;
  EXPECT_EQ(*last, '\0');
  EXPECT_TRUE(MappingDamaged(*mapping));
  EXPECT_FALSE(watch.clean());

  const fs::path output = dir.path() / "output.pdf";
  OutputPiece pieces[] = {{mapping->data(), 10, mapping.get()}};
  // A job watching for faults from before the read abandons its save; no
  // save takes a target's name while the damaged mapping is alive either.
  SaveOptions watched;
  watched.faults = &watch;
  EXPECT_EQ(WriteFileAtomically(output, pieces, watched), SaveOutcome::kSourceChanged);
  EXPECT_FALSE(WritePieces(pieces, output));
  mapping.reset();
  EXPECT_EQ(Names(dir.path()), std::vector<std::wstring>{L"source.pdf"});
  // Another mapping of the same file is sound again.
  EXPECT_TRUE(WriteOne(output, "fine"));
}

}  // namespace
}  // namespace tavrix::win32
