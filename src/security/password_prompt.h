// How a job asks for a document's password. The Windows password dialog, the
// terminal and the tests each implement it.
#pragma once

#include <filesystem>
#include <string>

namespace tavrix {

// The two forms of the password dialog.
enum class PasswordForm {
  kExtractMerge,    // the job does not require the owner password
  kRemoveSecurity,  // the owner password is required
};

class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  // Asks for a password; `file_name_line` names the document (see
  // PasswordFileNameLine). Returns false when the user cancelled. The caller
  // cuts the answer to kMaxJobPassword bytes.
  virtual bool Ask(PasswordForm form, const std::string& file_name_line, std::string& password) = 0;
};

// The file name the prompt shows: the output path's part after its last
// separator (UTF-8); in the Remove Security form its last six characters,
// the "-r.pdf" ending, become ".pdf", so that the source's name shows.
std::string PasswordFileNameLine(const std::filesystem::path& output_path, PasswordForm form);

}  // namespace tavrix
