// One loaded source document and the sequence that opens it: read the
// classic tables; when that fails, convert cross-reference streams or repair
// by an object scan, and read again.
#pragma once

#include <functional>

#include "pdfread/image.h"
#include "pdfread/objects.h"
#include "pdfread/xref.h"

namespace tavrix {

class ProgressChannel;

struct Document {
  DocumentImage image;
  ObjectTable table;
  int64_t root_number = -1;
  int64_t root_generation = 0;
  bool repaired = false;  // the image was rebuilt by an object scan

  SourceView view() const { return SourceView{image.begin(), image.end(), &table}; }
};

// ReadCrossReference over the document's image into its table and root.
bool ReadDocument(Document& doc, TrailerInfo& trailer, ProgressChannel* progress);

// One conversion (when the last reading asked for it) or repair pass; returns
// its result (0, or a negative code; kErrEncryptedXrefStream stays in
// ReaderError()).
int ConvertOrRepair(Document& doc, TrailerInfo& trailer);

// Called before each conversion-or-repair pass with whether it converts;
// returning false stops the sequence (a cancel).
using PassHook = std::function<bool(bool converting)>;

// After a first reading: up to `passes` rounds of conversion or repair and a
// new reading. The last allowed reading decides whatever it says about
// conversion. Returns true when the document is open.
bool FinishOpening(Document& doc, TrailerInfo& trailer, ProgressChannel* progress, int passes,
                   const PassHook& before_pass);

// The whole sequence for a file: load, read, then FinishOpening with two
// passes.
bool OpenDocument(const std::filesystem::path& path, Document& doc, TrailerInfo& trailer,
                  ProgressChannel* progress, const PassHook& before_pass);

}  // namespace tavrix
