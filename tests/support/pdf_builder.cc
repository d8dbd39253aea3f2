#include "support/pdf_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tavrix::test {

int64_t PdfBuilder::Object(int64_t number, std::string_view body, int64_t generation) {
  int64_t at = size();
  offsets_[number] = at;
  bytes_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
  bytes_ += body;
  bytes_ += "\nendobj\n";
  return at;
}

int64_t PdfBuilder::Stream(int64_t number, std::string_view dict_entries, std::string_view data) {
  std::string body = "<< " + std::string(dict_entries) + " /Length " + std::to_string(data.size()) +
                     " >>\nstream\n" + std::string(data) + "\nendstream";
  return Object(number, body);
}

int64_t PdfBuilder::HoleStream(int64_t number, std::string_view dict_entries, int64_t size) {
  int64_t at = this->size();
  offsets_[number] = at;
  bytes_ += std::to_string(number) + " 0 obj\n<< " + std::string(dict_entries) + " /Length " +
            std::to_string(size) + " >>\nstream\n";
  holes_.push_back({bytes_.size(), size});
  hole_bytes_ += size;
  bytes_ += "\nendstream\nendobj\n";
  return at;
}

void PdfBuilder::WriteSparse(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t from = 0;
  for (const Hole& hole : holes_) {
    out.write(bytes_.data() + from, static_cast<std::streamsize>(hole.at - from));
    out.seekp(hole.size, std::ios::cur);
    from = hole.at;
  }
  out.write(bytes_.data() + from, static_cast<std::streamsize>(bytes_.size() - from));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int64_t PdfBuilder::Section(const std::vector<Entry>& entries) {
  int64_t at = size();
  bytes_ += "xref\n";
  size_t i = 0;
  while (i < entries.size()) {
    size_t j = i + 1;
    while (j < entries.size() && entries[j].number == entries[j - 1].number + 1) ++j;
    bytes_ += std::to_string(entries[i].number) + " " + std::to_string(j - i) + "\n";
    for (size_t k = i; k < j; ++k) {
      char line[32];
      std::snprintf(line, sizeof line, "%010lld %05lld %c \n",
                    static_cast<long long>(entries[k].offset),
                    static_cast<long long>(entries[k].generation), entries[k].type);
      bytes_ += line;
    }
    i = j;
  }
  return at;
}

std::vector<PdfBuilder::Entry> PdfBuilder::AllEntries() const {
  std::vector<Entry> entries;
  entries.push_back({0, 0, 65535, 'f'});
  int64_t max = offsets_.empty() ? 0 : offsets_.rbegin()->first;
  for (int64_t n = 1; n <= max; ++n) {
    auto it = offsets_.find(n);
    if (it == offsets_.end()) {
      entries.push_back({n, 0, 0, 'f'});
    } else {
      entries.push_back({n, it->second, 0, 'n'});
    }
  }
  return entries;
}

void PdfBuilder::Trailer(std::string_view dict_entries, int64_t startxref) {
  bytes_ += "trailer\n<< ";
  bytes_ += dict_entries;
  bytes_ += " >>\nstartxref\n" + std::to_string(startxref) + "\n%%EOF\n";
}

std::string PdfBuilder::Finish(std::string_view extra) {
  std::vector<Entry> entries = AllEntries();
  int64_t xref = Section(entries);
  Trailer("/Size " + std::to_string(entries.size()) + " " + std::string(extra), xref);
  return bytes_;
}

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

int64_t PdfBuilder::XrefStream(int64_t number, const std::vector<Row>& rows, std::string_view extra,
                               bool compress, std::vector<int> widths) {
  std::string data;
  for (const Row& row : rows) {
    int64_t fields[3] = {row.type, row.field2, row.field3};
    for (int f = 0; f < 3; ++f) {
      for (int b = widths[f] - 1; b >= 0; --b)
        data.push_back(static_cast<char>((fields[f] >> (8 * b)) & 0xFF));
    }
  }
  std::string dict = "/Type /XRef /W [" + std::to_string(widths[0]) + " " +
                     std::to_string(widths[1]) + " " + std::to_string(widths[2]) + "] " +
                     std::string(extra);
  if (compress) {
    data = Deflate(data);
    dict += " /Filter /FlateDecode";
  }
  return Stream(number, dict, data);
}

int64_t PdfBuilder::ObjectStream(int64_t number,
                                 const std::vector<std::pair<int64_t, std::string>>& objects,
                                 bool compress) {
  std::string index, bodies;
  for (const auto& [n, body] : objects) {
    index += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
    bodies += body + "\n";
  }
  std::string data = index + bodies;
  std::string dict = "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                     std::to_string(index.size());
  if (compress) {
    data = Deflate(data);
    dict += " /Filter /FlateDecode";
  }
  return Stream(number, dict, data);
}

TempDir::TempDir() {
  std::random_device seed;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("tavrix-test-" + std::to_string(seed()) + std::to_string(seed()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not keep it from being removed.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path p = path_ / name;
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SimpleDocument(int pages, std::string_view page_extra, std::string_view catalog_extra) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + ">>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    int page = 3 + 2 * i;
    b.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(page + 1) + " 0 R " + std::string(page_extra) + ">>");
    std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    b.Stream(page + 1, "", content);
  }
  return b.Finish("/Root 1 0 R");
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  if (out != nullptr) *out = text;
#ifdef _WIN32
  return status;  // the program's exit code
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool JudgesRequired() {
#ifdef _WIN32
  // Under Wine the native system's judges and locales are not there; the
  // Windows selection of tests decides what runs.
  return false;
#else
  const char* required = std::getenv("TAVRIX_REQUIRE_JUDGES");
  return required != nullptr && std::string_view(required) == "1";
#endif
}

bool HaveTool(const std::string& name) {
  if (RunCommand("command -v " + name + " > /dev/null 2>&1") == 0) return true;
  if (JudgesRequired()) ADD_FAILURE() << "the judge " << name << " is not installed";
  return false;
}

bool UseCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    try {
      std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      continue;
    }
    std::setlocale(LC_ALL, name);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    if (std::string_view(text) == "0,5") return true;
    UseClassicLocale();
  }
  if (JudgesRequired()) ADD_FAILURE() << "no locale with a decimal comma is installed";
  return false;
}

void UseClassicLocale() {
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

}  // namespace tavrix::test
