#include "security/password_prompt.h"

#include "pdfread/image.h"

namespace tavrix {

std::string PasswordFileNameLine(const std::filesystem::path& output_path, PasswordForm form) {
  std::string text = PathToUtf8(output_path);
#ifdef _WIN32
  size_t slash = text.find_last_of("\\/");
#else
  size_t slash = text.find_last_of('/');
#endif
  // In UTF-8 no byte of a multi-byte character equals a separator, so the
  // plain search is safe.
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (form == PasswordForm::kRemoveSecurity && name.size() >= 6) {
    name.replace(name.size() - 6, 6, ".pdf");
  }
  return name;
}

}  // namespace tavrix
