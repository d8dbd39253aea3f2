#include "base/platform_files.h"

#include <atomic>
#include <cwctype>
#include <system_error>

namespace tavrix {
namespace {

// Plain integers of this width are lock-free everywhere the program runs,
// which a signal handler needs.
std::atomic<uint64_t> g_read_faults{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

FileService* g_file_service = nullptr;

constexpr std::string_view kTemporaryMark = ".tavrix-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kUniqueDigits = 8;
// "." before the name, the mark, the digits and the end.
constexpr size_t kTemporaryExtra = 1 + kTemporaryMark.size() + kUniqueDigits + kTemporaryEnd.size();
// "~" and eight digits of the hash that stand for the part cut off.
constexpr size_t kHashExtra = 1 + 8;

void AppendHex8(std::string& out, uint32_t value) {
  static const char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

// FNV-1a: the same digits for the same name on every system.
uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The part of a temporary name that stands for the target's name.
std::string TemporaryStem(std::string_view name) {
  if (name.size() + kTemporaryExtra <= kMaxFileNameBytes) return std::string(name);
  size_t keep = kMaxFileNameBytes - kTemporaryExtra - kHashExtra;
  // Never inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string stem(name.substr(0, keep));
  stem += '~';
  AppendHex8(stem, NameHash(name));
  return stem;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr std::string_view kPdfEnding = ".pdf";

bool HasPdfEnding(std::string_view text) {
  if (text.size() < kPdfEnding.size()) return false;
  text.remove_prefix(text.size() - kPdfEnding.size());
  for (size_t i = 0; i < kPdfEnding.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != kPdfEnding[i]) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

void ReportReadFault() {
  g_read_faults.fetch_add(1, std::memory_order_relaxed);
}
uint64_t ReadFaultCount() {
  return g_read_faults.load(std::memory_order_relaxed);
}

void ReadFaultWatch::Note(const std::filesystem::path& source) {
  FileService fallback;
  FileService* service = CurrentFileService();
  sources_.emplace_back(source, (service != nullptr ? service : &fallback)->Identity(source));
}

bool ReadFaultWatch::unchanged() const {
  FileService fallback;
  FileService* service = CurrentFileService();
  for (const auto& [path, identity] : sources_) {
    const SourceIdentity now = (service != nullptr ? service : &fallback)->Identity(path);
    // A source that could not be looked at when noted cannot be told apart.
    if (identity.known && now != identity) changed_.store(true);
  }
  return !changed_.load();
}

SourceIdentity FileService::Identity(const std::filesystem::path& path) {
  SourceIdentity id;
  std::error_code size_ec, time_ec;
  id.size = std::filesystem::file_size(path, size_ec);
  const auto time = std::filesystem::last_write_time(path, time_ec);
  if (size_ec || time_ec) return SourceIdentity{};
  id.modified = static_cast<int64_t>(time.time_since_epoch().count());
  id.known = true;
  return id;
}

void SetFileService(FileService* service) {
  g_file_service = service;
}
FileService* CurrentFileService() {
  return g_file_service;
}

std::string TemporaryName(std::string_view name, uint32_t unique) {
  std::string out = ".";
  out += TemporaryStem(name);
  out += kTemporaryMark;
  AppendHex8(out, unique);
  out += kTemporaryEnd;
  return out;
}

bool IsTemporaryOf(std::string_view candidate, std::string_view name) {
  const std::string stem = TemporaryStem(name);
  if (candidate.size() != stem.size() + kTemporaryExtra || candidate.front() != '.' ||
      candidate.substr(1, stem.size()) != stem) {
    return false;
  }
  std::string_view rest = candidate.substr(1 + stem.size());
  if (rest.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  rest.remove_prefix(kTemporaryMark.size());
  for (size_t i = 0; i < kUniqueDigits; ++i) {
    if (!IsHexDigit(rest[i])) return false;
  }
  return rest.substr(kUniqueDigits) == kTemporaryEnd;
}

std::filesystem::path BackupPath(const std::filesystem::path& output) {
  std::string text = PathToUtf8(output);
  // "x.pdf" becomes "x.bak"; any other name keeps its whole text, so that
  // "report" does not turn into "repbak" (nor "a.txt" into "a.bak", which
  // may be another output's backup).
  if (HasPdfEnding(text)) {
    text.resize(text.size() - kPdfEnding.size());
    return PathFromUtf8(text + ".bak");
  }
  return PathFromUtf8(text + ".bak");
}

bool BackupTakesAnInput(const std::filesystem::path& output,
                        std::span<const std::filesystem::path> inputs) {
  const std::filesystem::path backup = BackupPath(output);
  for (const std::filesystem::path& input : inputs) {
    std::error_code ec;
    if (std::filesystem::equivalent(backup, input, ec)) return true;
  }
  return false;
}

namespace {

// The folder with its links followed, and the name.
std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  std::filesystem::path folder = std::filesystem::weakly_canonical(full.parent_path(), ec);
  if (ec) folder = full.parent_path().lexically_normal();
  return folder / full.filename();
}

}  // namespace

bool IsReservedName([[maybe_unused]] const std::filesystem::path& name) {
#ifdef _WIN32
  std::string stem = PathToUtf8(name);
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
#else
  return false;
#endif
}

std::filesystem::path::string_type FileNameKey(const std::filesystem::path& path) {
  std::filesystem::path::string_type key = Resolved(path).native();
#ifdef _WIN32
  for (auto& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
#endif
  return key;
}

}  // namespace tavrix
