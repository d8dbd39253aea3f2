#include "win32/windows_platform.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "app/paths.h"
#include "win32/dialogs.h"
#include "win32/handles.h"
#include "win32/main_window.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

// The longest path the common dialogs hand back, in UTF-16 units.
constexpr size_t kPathUnits = 32768;

UINT MessageFlags(const MessageBoxRequest& request) {
  UINT flags = 0;
  switch (request.icon) {
    case MessageIcon::kError:
      flags |= MB_ICONERROR;
      break;
    case MessageIcon::kInformation:
      flags |= MB_ICONINFORMATION;
      break;
    case MessageIcon::kQuestion:
      flags |= MB_ICONQUESTION;
      break;
  }
  switch (request.buttons) {
    case MessageButtons::kOk:
      flags |= MB_OK;
      break;
    case MessageButtons::kOkCancel:
      flags |= MB_OKCANCEL;
      break;
    case MessageButtons::kYesNo:
      flags |= MB_YESNO;
      break;
    case MessageButtons::kYesNoDefaultNo:
      flags |= MB_YESNO | MB_DEFBUTTON2;
      break;
    case MessageButtons::kYesNoCancel:
      flags |= MB_YESNOCANCEL | MB_DEFBUTTON2;
      break;
    case MessageButtons::kYesToAllNoCancel:
      break;  // a dialog of its own
  }
  if (request.topmost) flags |= MB_TOPMOST;
  return flags;
}

MessageAnswer AnswerOf(int pressed) {
  switch (pressed) {
    case IDOK:
      return MessageAnswer::kOk;
    case IDYES:
      return MessageAnswer::kYes;
    case IDNO:
      return MessageAnswer::kNo;
    default:
      return MessageAnswer::kCancel;
  }
}

// The open-file and save-file dialogs share everything but the call. The
// buffer the dialog filled: a path, or with several files the folder and
// each name, each ended by a zero, and an empty name at the end.
std::optional<std::wstring> RunFileDialog(HWND owner, const FileDialogRequest& request,
                                          BOOL(WINAPI* run)(OPENFILENAMEW*), DWORD flags = 0,
                                          size_t units = kPathUnits) {
  std::wstring filter = Widen(request.filter_name);
  filter.push_back(L'\0');
  filter += Widen(request.pattern);
  filter.push_back(L'\0');
  const std::wstring title = Widen(request.title);
  const std::wstring extension = Widen(request.default_extension);
  const std::wstring folder = Widen(request.folder);
  std::wstring file = Widen(request.initial);
  file.resize(units, L'\0');
  file.back() = L'\0';

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | flags;
  if (request.must_exist) dialog.Flags |= OFN_FILEMUSTEXIST;
  if (request.confirm_overwrite) dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (request.hide_read_only) dialog.Flags |= OFN_HIDEREADONLY;
  if (!run(&dialog)) return std::nullopt;
  return file;
}

std::optional<std::string> PathOf(const std::optional<std::wstring>& buffer) {
  if (!buffer) return std::nullopt;
  return Narrow(buffer->c_str());
}

int CALLBACK FolderBrowserEvent(HWND browser, UINT event, LPARAM, LPARAM initial) {
  const auto* folder = reinterpret_cast<const wchar_t*>(initial);
  if (event == BFFM_INITIALIZED && *folder != L'\0') {
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, initial);
  }
  return 0;
}

std::wstring Fetched(DWORD (*fetch)(wchar_t* buffer, DWORD size)) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = fetch(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n);
  }
}

}  // namespace

HWND WindowsPlatform::main() const {
  return window_.hwnd();
}

DialogContext WindowsPlatform::Context() const {
  return DialogContext{instance_, language_, DialogOwner(main())};
}

// --- Messages and dialogs ------------------------------------------------------

MessageAnswer WindowsPlatform::ShowMessage(const MessageBoxRequest& request) {
  // A message that comes while a dialog is open belongs to that dialog, so
  // that the dialog cannot be used behind it.
  HWND owner = DialogOwner(main());
  if (!request.topmost) SetForegroundWindow(owner);
  if (request.buttons == MessageButtons::kYesToAllNoCancel) {
    return AskReplace(DialogContext{instance_, language_, owner}, request.text);
  }
  return AnswerOf(MessageBoxW(owner, Widen(request.text).c_str(), Widen(request.caption).c_str(),
                              MessageFlags(request)));
}

std::optional<std::string> WindowsPlatform::ChooseOpenFile(const FileDialogRequest& request) {
  return PathOf(RunFileDialog(DialogOwner(main()), request, &GetOpenFileNameW));
}

std::vector<std::string> WindowsPlatform::ChooseOpenFiles(const FileDialogRequest& request) {
  // Room for some thousands of names.
  constexpr size_t kUnits = 1 << 20;
  const std::optional<std::wstring> buffer =
      RunFileDialog(DialogOwner(main()), request, &GetOpenFileNameW, OFN_ALLOWMULTISELECT, kUnits);
  if (!buffer) return {};
  std::vector<std::wstring> parts;
  for (size_t at = 0; at < buffer->size() && (*buffer)[at] != L'\0';) {
    const size_t end = buffer->find(L'\0', at);
    parts.push_back(buffer->substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> files;
  if (parts.size() == 1) files.push_back(Narrow(parts.front()));
  for (size_t i = 1; i < parts.size(); ++i) {
    std::wstring path = parts.front();
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    files.push_back(Narrow(path + parts[i]));
  }
  return files;
}

std::optional<std::string> WindowsPlatform::ChooseSaveFile(const FileDialogRequest& request) {
  return PathOf(RunFileDialog(DialogOwner(main()), request, &GetSaveFileNameW));
}

std::optional<std::string> WindowsPlatform::ChooseFolder(const FolderDialogRequest& request) {
  const std::wstring title = Widen(request.title);
  const std::wstring initial = Widen(request.initial);
  wchar_t name[MAX_PATH] = {};
  BROWSEINFOW browse{};
  browse.hwndOwner = DialogOwner(main());
  browse.pszDisplayName = name;
  browse.lpszTitle = title.c_str();
  browse.ulFlags =
      BIF_RETURNONLYFSDIRS | (request.no_network_below_domain ? BIF_DONTGOBELOWDOMAIN : 0);
  browse.lpfn = &FolderBrowserEvent;
  browse.lParam = reinterpret_cast<LPARAM>(initial.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return std::nullopt;
  // The folder may be deeper than MAX_PATH: the older call fails there.
  std::wstring folder(kPathUnits, L'\0');
  const BOOL found = SHGetPathFromIDListEx(chosen, folder.data(), static_cast<DWORD>(folder.size()),
                                           GPFIDL_DEFAULT);
  CoTaskMemFree(chosen);
  if (!found) return std::nullopt;
  return Narrow(folder.c_str());
}

std::optional<int> WindowsPlatform::ChooseColour(int colour, std::array<int, 16>& custom) {
  COLORREF customs[16];
  for (size_t i = 0; i < 16; ++i) customs[i] = static_cast<COLORREF>(custom[i]);
  CHOOSECOLORW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = DialogOwner(main());
  chooser.rgbResult = static_cast<COLORREF>(colour);
  chooser.lpCustColors = customs;
  chooser.Flags = CC_RGBINIT;
  const BOOL chosen = ChooseColorW(&chooser);
  // The chooser keeps the custom colours up to date itself, OK or Cancel.
  for (size_t i = 0; i < 16; ++i) custom[i] = static_cast<int>(customs[i]);
  if (!chosen) return std::nullopt;
  return static_cast<int>(chooser.rgbResult);
}

void WindowsPlatform::ShowGeneralSetting(GeneralSettingDialog& dialog) {
  win32::ShowGeneralSetting(Context(), dialog);
}

void WindowsPlatform::ShowFileSetting(FileSettingDialog& dialog) {
  win32::ShowFileSetting(Context(), dialog);
}

bool WindowsPlatform::ShowEditFileName(EditFileNameDialog& dialog) {
  return win32::ShowEditFileName(Context(), dialog);
}

bool WindowsPlatform::ShowSecuritySetting(SecuritySettingDialog& dialog) {
  return win32::ShowSecuritySetting(Context(), dialog);
}

std::optional<std::string> WindowsPlatform::AskPageRange() {
  return win32::AskPageRange(Context());
}

std::optional<std::string> WindowsPlatform::AskPassword(PasswordForm form,
                                                        const std::string& file_name_line,
                                                        PasswordOwner owner) {
  DialogContext context = Context();
  // Asked by a running job from its worker thread: the progress dialog owns it.
  if (owner == PasswordOwner::kProgressDialog && progress_.load() != nullptr) {
    context.owner = progress_.load();
  }
  return win32::AskPassword(context, form, file_name_line);
}

void WindowsPlatform::ShowAbout(const std::string& text) {
  win32::ShowAbout(Context(), text);
}

// --- Jobs ----------------------------------------------------------------------

JobStatus WindowsPlatform::RunWithProgress(const std::string& title,
                                           const std::function<JobStatus(ProgressChannel&)>& job) {
  return RunProgressDialog(Context(), title, job, [this](HWND dialog) { progress_ = dialog; });
}

// --- The shell and other programs ------------------------------------------------

bool WindowsPlatform::OpenWithAssociation(const std::string& path) {
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(main(), nullptr, Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return started > 32;
}

bool WindowsPlatform::StartProgram(const std::string& program, const std::string& parameters) {
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(
      main(), nullptr, Widen(program).c_str(), Widen(parameters).c_str(), nullptr, SW_SHOWNORMAL));
  return started > 32;
}

std::optional<ProgramVersion> WindowsPlatform::ReadProgramVersion(const std::string& program) {
  const std::wstring file = Widen(program);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof *info) {
    return std::nullopt;
  }
  return ProgramVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS)};
}

// --- Files and folders -----------------------------------------------------------

std::optional<FileInfo> WindowsPlatform::ReadFileInfo(const std::string& path) {
  UniqueHandle file = Own(CreateFileW(ApiPath(Widen(path)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME written{};
  LARGE_INTEGER size{};
  if (!file || !GetFileTime(file.get(), nullptr, nullptr, &written) ||
      !GetFileSizeEx(file.get(), &size)) {
    return std::nullopt;
  }
  FILETIME local{};
  SYSTEMTIME time{};
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &time)) {
    return std::nullopt;
  }
  FileInfo info;
  info.last_write = {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
  info.size = static_cast<uint64_t>(size.QuadPart);
  return info;
}

std::vector<std::string> WindowsPlatform::ListPdfFiles(const std::string& folder) {
  std::vector<std::string> files;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(ApiPath(Widen(folder + "*.pdf")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    const std::string name = Narrow(found.cFileName);
    // "*.pdf" also matches longer endings through their short names.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && HasPdfName(name)) {
      files.push_back(folder + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

std::string WindowsPlatform::CurrentDirectory() {
  return Narrow(
      Fetched([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); }));
}

bool WindowsPlatform::SetCurrentDirectory(const std::string& folder) {
  // SetCurrentDirectory is a macro of windows.h: this member is named by it too.
  return !folder.empty() && ::SetCurrentDirectoryW(Widen(folder).c_str());
}

std::optional<std::string> WindowsPlatform::TempFolder() {
  const std::wstring folder = Fetched(
      [](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"TMP", buffer, size); });
  if (folder.empty()) return std::nullopt;
  return Narrow(folder);
}

std::optional<std::string> WindowsPlatform::CreateUniqueFile(const std::string& folder,
                                                             const std::string& prefix) {
  wchar_t path[MAX_PATH] = {};
  if (GetTempFileNameW(Widen(folder).c_str(), Widen(prefix).c_str(), 0, path) == 0) {
    return std::nullopt;
  }
  return Narrow(path);
}

std::string WindowsPlatform::ToSystemCodePage(const std::string& text, bool& lossless) {
  lossless = true;
  const std::wstring wide = Widen(text);
  if (wide.empty() || GetACP() == CP_UTF8) return text;
  const int units = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                    nullptr, &defaulted);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(), n, nullptr,
                      &defaulted);
  lossless = !defaulted;
  return out;
}

std::string WindowsPlatform::FromSystemCodePage(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int in = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), in, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), in, wide.data(), n);
  return Narrow(wide);
}

std::string WindowsPlatform::ShortPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring shorter(n, L'\0');
  const DWORD got = GetShortPathNameW(wide.c_str(), shorter.data(), n);
  if (got == 0 || got >= n) return path;
  shorter.resize(got);
  return Narrow(shorter);
}

// --- The main window -------------------------------------------------------------

void WindowsPlatform::ListChanged() {
  window_.ShowRows();
}

ListViewport WindowsPlatform::Viewport() {
  return window_.list().Viewport();
}

void WindowsPlatform::ScrollRows(int rows) {
  window_.list().ScrollRows(rows);
}

void WindowsPlatform::FocusList() {
  SetFocus(window_.list().hwnd());
}

void WindowsPlatform::SetStatusText(const std::string& text) {
  window_.SetStatusText(text);
}

void WindowsPlatform::SetToolTip(int command_id, const std::string& text) {
  window_.SetToolTip(command_id, text);
}

void WindowsPlatform::ApplyCompanionMenus(const CompanionMenus& menus) {
  window_.ApplyCompanionMenus(menus);
}

void WindowsPlatform::BringToForeground() {
  SetForegroundWindow(main());
}

void WindowsPlatform::SetWaitCursor(bool on) {
  if (on) {
    replaced_cursors_.push_back(SetCursor(LoadCursorW(nullptr, IDC_WAIT)));
  } else if (!replaced_cursors_.empty()) {
    SetCursor(replaced_cursors_.back());
    replaced_cursors_.pop_back();
  }
}

void WindowsPlatform::CloseMainWindow() {
  PostMessageW(main(), WM_CLOSE, 0, 0);
}

int64_t WindowsPlatform::MainWindowHandle() {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(main()));
}

std::string WindowsPlatform::ProgramFolder() {
  // A cut path fills the buffer exactly: try again with more room.
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
             path.size() &&
         path.size() < 32768) {
    path.resize(path.size() * 2);
  }
  path.resize(n);
  path.erase(std::min(path.find_last_of(L'\\'), path.size()));
  // A drive's root keeps its backslash ("C:" alone names a current folder).
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  return Narrow(path);
}

}  // namespace tavrix::win32
