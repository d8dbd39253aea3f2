#include "pdfwrite/secure_output.h"

#include "pdfread/scanner.h"

namespace tavrix {

bool EncryptOutput(const SecurityHandler&, Buffer&) {
  ReaderError() = -1;
  return false;
}

int UnlockSource(const std::filesystem::path&, Document&, TrailerInfo&, const JobEnvironment&,
                 bool) {
  return -1;
}

}  // namespace tavrix
