// Builds small PDF files for tests. Offsets, lengths and tables are computed
// here, never typed by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::test {

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
      : bytes_(std::move(header)) {}

  // Appends "N G obj\n" body "\nendobj\n" and remembers where it starts.
  int64_t Object(int64_t number, std::string_view body, int64_t generation = 0);
  // A stream object: dictionary entries (without << >>), /Length filled in.
  int64_t Stream(int64_t number, std::string_view dict_entries, std::string_view data);
  // A stream of `size` zero bytes that are not held here: WriteSparse
  // leaves them as a hole, so that a file can be far larger than the
  // memory and the disk it takes.
  int64_t HoleStream(int64_t number, std::string_view dict_entries, int64_t size);
  void Raw(std::string_view text) { bytes_ += text; }
  int64_t Offset(int64_t number) const { return offsets_.at(number); }
  // The file's size so far, holes included.
  int64_t size() const { return static_cast<int64_t>(bytes_.size()) + hole_bytes_; }

  struct Entry {
    int64_t number;
    int64_t offset;
    int64_t generation = 0;
    char type = 'n';
  };
  // A classic section: entries grouped into subsections of consecutive
  // numbers, in the order given. Returns the offset of "xref".
  int64_t Section(const std::vector<Entry>& entries);
  // Entries for every object written so far (and a free entry 0).
  std::vector<Entry> AllEntries() const;
  // "trailer\n<< dict >>\nstartxref\nN\n%%EOF\n".
  void Trailer(std::string_view dict_entries, int64_t startxref);
  // Section of every object so far plus its trailer with /Size and `extra`.
  std::string Finish(std::string_view extra);

  // A cross-reference stream object with rows (type, field2, field3) for
  // consecutive numbers from `first` (or the /Index given in `extra`).
  struct Row {
    int type;
    int64_t field2;
    int64_t field3;
  };
  int64_t XrefStream(int64_t number, const std::vector<Row>& rows, std::string_view extra,
                     bool compress = true, std::vector<int> widths = {1, 4, 2});
  // An object stream holding `objects` (number, body), Flate-compressed.
  int64_t ObjectStream(int64_t number, const std::vector<std::pair<int64_t, std::string>>& objects,
                       bool compress = true);

  // The bytes held, without the holes.
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  // Writes the file with its holes (seeked over, not written).
  void WriteSparse(const std::filesystem::path& path) const;

 private:
  struct Hole {
    size_t at;  // in bytes_
    int64_t size;
  };
  std::string bytes_;
  std::map<int64_t, int64_t> offsets_;
  std::vector<Hole> holes_;
  int64_t hole_bytes_ = 0;
};

std::string Deflate(std::string_view data);

// A fresh temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// A minimal document: catalog 1, pages 2, and `pages` page objects from 3,
// each with its own content stream.
std::string SimpleDocument(int pages, std::string_view page_extra = "",
                           std::string_view catalog_extra = "");

// Runs a shell command; returns its exit status and captures stdout.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Whether the environment says that every judge and locale the tests need
// is there (TAVRIX_REQUIRE_JUDGES, set by scripts/test and CI).
bool JudgesRequired();

// Whether the program `name` (a judge: qpdf, pdftoppm, mutool) is installed.
// A missing one makes the test skip what needs it, or fails the test when
// judges are required: a run must not look green while proving less.
bool HaveTool(const std::string& name);

// Switches the program (C and C++ locales) to one whose decimal separator is
// a comma; false when none is installed (a failure when judges are
// required). UseClassicLocale switches back.
bool UseCommaLocale();
void UseClassicLocale();

}  // namespace tavrix::test
