#include "pdfread/document.h"

#include "pdfread/convert.h"
#include "pdfread/progress.h"
#include "pdfread/repair.h"

namespace tavrix {

bool ReadDocument(Document& doc, TrailerInfo& trailer, ProgressChannel* progress) {
  XrefResult result;
  bool ok = ReadCrossReference(doc.image.begin(), doc.image.end(), result, trailer, progress);
  doc.table = std::move(result.table);
  doc.root_number = result.root_number;
  doc.root_generation = result.root_generation;
  return ok;
}

int ConvertOrRepair(Document& doc, TrailerInfo& trailer) {
  ReaderError() = 0;
  if (trailer.needs_conversion) {
    int converted = ConvertXrefStreams(doc.image, trailer);
    if (converted == 0 || converted == kErrEncryptedXrefStream) return converted;
    // Damaged cross-reference streams: rebuild by scanning for objects, which
    // also opens the object streams it meets.
    ReaderError() = 0;
  }
  int rc = RepairByObjectScan(doc.image, trailer);
  if (rc == 0) doc.repaired = true;
  return rc;
}

bool FinishOpening(Document& doc, TrailerInfo& trailer, ProgressChannel* progress, int passes,
                   const PassHook& before_pass) {
  for (int pass = 0; pass < passes; ++pass) {
    if (before_pass && !before_pass(trailer.needs_conversion)) return false;
    int rc = ConvertOrRepair(doc, trailer);
    if (rc == kErrEncryptedXrefStream) {
      ReaderError() = kErrEncryptedXrefStream;
      return false;
    }
    bool read = ReadDocument(doc, trailer, progress);
    if (pass + 1 == passes) return read;
    if (read && !trailer.needs_conversion) return true;
  }
  return false;
}

bool OpenDocument(const std::filesystem::path& path, Document& doc, TrailerInfo& trailer,
                  ProgressChannel* progress, const PassHook& before_pass) {
  if (!LoadDocumentImage(path, doc.image)) return false;
  if (ReadDocument(doc, trailer, progress) && !trailer.needs_conversion) return true;
  if (progress != nullptr && progress->cancelled()) return false;
  return FinishOpening(doc, trailer, progress, 2, before_pass);
}

}  // namespace tavrix
