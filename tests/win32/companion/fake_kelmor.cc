// Stands in for the companion splitter in the end-to-end tests. It splits
// nothing: it records what it was started with and, for a batch command,
// reports back to the window the command names as the companion would.
//
// Everything lives beside the program (which the tests copy to a folder of
// their own as Kelmor.exe, with the version they want patched in):
// - Kelmor.log (UTF-8) gets, per start, the line "args PARAMETERS"; when the
//   parameters name a list file, "list HEX" with the file's bytes in hex (it
//   is read from the TMP folder, or the current one without TMP, and then
//   deleted, as it is of no use once read); and after a report, "report N".
// - Kelmor.results holds the results to report, one per batch start in turn
//   (0 when it has no more).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring Folder() {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The command line after the program's own name, as the shell passed it.
std::wstring Parameters() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (*line == L' ' && !quoted) break;
  }
  while (*line == L' ') ++line;
  return line;
}

std::string ReadAll(const std::wstring& path, bool& found) {
  std::ifstream in(path.c_str(), std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

struct Command {
  wchar_t kind = 0;    // 'A': a path follows, 'B': a list file name follows
  wchar_t action = 0;  // 'u', 'p', 'c' (batch, with a window), 's' (settings), or 'A' "-Auto"
  HWND window = nullptr;
  std::wstring rest;  // the path or the list file's name
};

// "[/jp|/us]-Auto PATH", "-Autop PATH", "-AcHWND PATH", "-Bu NAME",
// "-Bp NAME", "-BcHWND NAME", "-Bs".
Command Parse(std::wstring text) {
  Command c;
  if (text.rfind(L"/jp", 0) == 0 || text.rfind(L"/us", 0) == 0) text.erase(0, 3);
  if (text.size() < 2 || text[0] != L'-') return c;
  c.kind = text[1];
  size_t at = 2;
  if (text.compare(1, 5, L"Autop") == 0) {
    c.action = L'p';
    at = 6;
  } else if (text.compare(1, 4, L"Auto") == 0) {
    c.action = L'u';
    at = 5;
  } else if (at < text.size()) {
    c.action = text[at++];
  }
  if (c.action == L'c') {
    const size_t digits = text.find(L' ', at);
    c.window =
        reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(text.substr(at, digits - at).c_str())));
    at = digits;
  }
  if (at < text.size() && text[at] == L' ') ++at;
  if (at < text.size()) c.rest = text.substr(at);
  return c;
}

std::vector<long> Results(const std::wstring& folder) {
  std::ifstream in((folder + L"Kelmor.results").c_str());
  std::vector<long> results;
  for (long r = 0; in >> r;) results.push_back(r);
  return results;
}

// How many reports earlier starts made: the log's "report" lines.
size_t ReportsSoFar(const std::wstring& log) {
  std::ifstream in(log.c_str());
  size_t reports = 0;
  for (std::string line; std::getline(in, line);) reports += line.rfind("report ", 0) == 0;
  return reports;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring folder = Folder();
  const std::wstring log = folder + L"Kelmor.log";
  const std::wstring parameters = Parameters();
  const Command command = Parse(parameters);
  std::string record = "args " + Utf8(parameters) + "\n";
  if (command.kind == L'B' && !command.rest.empty()) {
    wchar_t temp[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"TMP", temp, MAX_PATH * 4);
    std::wstring dir;
    if (n > 0 && n < MAX_PATH * 4) {
      dir = std::wstring(temp, n);
      if (dir.back() != L'\\') dir += L'\\';
    }
    bool found = false;
    const std::string bytes = ReadAll(dir + command.rest, found);
    record += found ? "list " + Hex(bytes) + "\n" : "list missing\n";
    if (found) DeleteFileW((dir + command.rest).c_str());
  }
  long result = 0;
  if (command.action == L'c') {
    const std::vector<long> results = Results(folder);
    const size_t index = ReportsSoFar(log);
    if (index < results.size()) result = results[index];
    record += "report " + std::to_string(result) + "\n";
  }
  // The record is written before the report goes, so a test that sees the
  // program's answer to the report finds the record complete.
  {
    std::ofstream out(log.c_str(), std::ios::binary | std::ios::app);
    out << record;
  }
  if (command.action == L'c' && command.window != nullptr) {
    // As a 32-bit companion's report may arrive: the result's 32 bits
    // without their sign.
    PostMessageW(command.window, WM_COMMAND, 999,
                 static_cast<LPARAM>(static_cast<uint32_t>(result)));
  }
  return 0;
}
