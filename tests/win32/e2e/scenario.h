// What the end-to-end scenarios share: the language of the run, the texts
// the catalogue expects, and the steps every scenario takes the same way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/messages.h"
#include "e2e/driver.h"

namespace tavrix::e2e {

// The language of the user's Windows in this run: the harness runs the tests
// in an English and in a Japanese locale.
UiLanguage LocaleLanguage();

// The Date column text of a file, as the list shows it in `language`.
std::string DateOf(const std::filesystem::path& file, UiLanguage language);

// Waits for the next message box, checks its caption and text against the
// catalogue (`suffix` follows the text) and presses `button`.
void ExpectMessage(App& app, Msg msg, UiLanguage language, const std::string& suffix = "",
                   int button = IDOK);

// A PDF file of `pages` pages.
std::filesystem::path WritePdf(const std::filesystem::path& path, int pages);

// Adds `file` through Edit File Name and its "Ref." open dialog, with no
// row selected.
void AddThroughEditFileName(App& app, const std::filesystem::path& file);

// A PDF file of `pages` pages, each with a content stream of about
// `content_bytes`: big enough that a job on it takes a while.
std::filesystem::path WriteLargePdf(const std::filesystem::path& path, int pages,
                                    size_t content_bytes);

// qpdf on the host: what it prints and its exit status for `arguments`
// (quoted for the shell) and the file.
HostResult Qpdf(const std::string& arguments, const std::filesystem::path& file);
// The page count qpdf reads, -1 when it reads none.
int QpdfPages(const std::filesystem::path& file, const std::string& password = "");

// A file's bytes with the 14 digits of every date stamp zeroed.
std::string Undated(const std::filesystem::path& file);

// The same text quoted for the host's shell.
std::string ShellQuoted(const std::string& text);

// The Name column of every row.
std::vector<std::string> Names(App& app);

// Whether `window` stands in the middle of the desktop, as every dialog of
// the program opens: left (desktop width - width) / 2, top likewise.
bool Centred(HWND window);

// The folder of the test programs (the companion's stand-in is there).
std::filesystem::path TestProgramFolder();

// Waits until the program has asked the shell to open `file` (the test
// prefixes record it into TAVRIX_OPENED_LOG); false when it did not.
bool WaitUntilOpened(const std::filesystem::path& file);
// What the shell was asked to open so far, one path a line.
std::string OpenedFiles();

}  // namespace tavrix::e2e
