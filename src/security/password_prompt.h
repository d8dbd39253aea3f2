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
  // Asks for a password for the job that writes `output_path`; how the
  // prompt names the document is the front end's. `after_wrong`: a password
  // was tried on the document just now and did not open it (the held one,
  // or one typed before). Returns false when the user cancelled. The caller
  // cuts the answer to kMaxJobPassword bytes.
  virtual bool Ask(PasswordForm form, const std::filesystem::path& output_path, bool after_wrong,
                   std::string& password) = 0;
};

}  // namespace tavrix
