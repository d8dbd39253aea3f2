// The dialogs of Tavrix.exe, one function each: every one shows its
// resource in the context's language, owned by the context's window and
// centred on the desktop, and returns when it closes. The dialog objects of
// the shell hold what the dialogs show and what their buttons do.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/edit_file_name.h"
#include "app/security_dialogs.h"
#include "app/settings_dialogs.h"
#include "base/job_common.h"
#include "win32/dialog.h"

namespace tavrix {
class ProgressChannel;
}

namespace tavrix::win32 {

// --- The operations' dialogs -------------------------------------------------

// The progress dialog ("THDDLG" / "THDDLGE") titled `title`: runs `job` on a
// worker thread and returns its status once it has ended. `opened` is told
// the dialog's window while it is open (the owner of a job's password
// dialog) and null afterwards.
JobStatus RunProgressDialog(const DialogContext& context, const std::string& title,
                            const std::function<JobStatus(ProgressChannel&)>& job,
                            const std::function<void(HWND)>& opened);

// The page-range prompt ("EXTDLG" / "EXTDLGE"): its text on OK.
std::optional<std::string> AskPageRange(const DialogContext& context);

// The password dialog ("PASSDLG" / "PASSDLGE") in `form`: the typed text on
// OK.
std::optional<std::string> AskPassword(const DialogContext& context, PasswordForm form,
                                       const std::string& file_name_line);

// The question before a copy replaces a file ("REPLDLG" / "REPLDLGE"):
// Yes, Yes to all, No (the default) or Cancel.
MessageAnswer AskReplace(const DialogContext& context, const std::string& text);

// Edit File Name ("EDITDLG" / "EDITDLGE"): true on OK, the text in `dialog`.
bool ShowEditFileName(const DialogContext& context, EditFileNameDialog& dialog);

// Security Setting ("IDD_SETSEC" / "IDD_SETSECE"): true on OK.
bool ShowSecuritySetting(const DialogContext& context, SecuritySettingDialog& dialog);

// --- The settings dialogs and About ------------------------------------------

// General Setting ("SETDLG" / "SETDLGE").
void ShowGeneralSetting(const DialogContext& context, GeneralSettingDialog& dialog);

// File Setting ("FSETDLG" / "FSETDLGE").
void ShowFileSetting(const DialogContext& context, FileSettingDialog& dialog);

// About ("ABOUTDLG" / "ABOUTDLGE") showing `text`.
void ShowAbout(const DialogContext& context, const std::string& text);

}  // namespace tavrix::win32
