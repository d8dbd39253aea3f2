// The output file being composed: its bytes and the file offset of every
// object by number. The page copy and the writers add objects to it. With a
// target, what is composed goes there a block at a time (at the start of an
// object, once a block is full), so the file is never held whole; without
// one the whole file stays in `image`.
#pragma once

#include <cstdint>
#include <vector>

#include "base/buffer.h"
#include "base/save_file.h"
#include "pdfread/image.h"

namespace tavrix {

struct OutputWriter {
  // The composed bytes not yet handed to the target.
  Buffer image;
  // offsets[k - 1] is the file offset of object k; 0 while unwritten.
  std::vector<int64_t> offsets;
  // The number the next new object gets; at the end the trailer's /Size.
  int64_t next_number = 1;

  // Where the file goes as it is composed; null: it stays in `image`.
  OutputTarget* target = nullptr;
  // The bytes handed to the target so far.
  int64_t handed = 0;
  // The target's first failure; the composition stops at it.
  SaveOutcome outcome = SaveOutcome::kSaved;
  // Composed bytes are handed over once this many wait (or eight times as
  // many in spans of the source). The bytes of the file never depend on it.
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  size_t block_bytes = kBlockBytes;

  // Long runs of source bytes (stream data, mostly) are not copied into
  // `image`: they are kept as spans of the source, each standing right after
  // image byte `at`, and written from the source when they are handed over.
  // The sources must stay loaded until then.
  struct Splice {
    size_t at;
    OutputPiece piece;
  };
  std::vector<Splice> splices;
  int64_t spliced_bytes = 0;  // in `splices`
  static constexpr size_t kSpliceThreshold = 64 * 1024;

  bool ok() const { return outcome == SaveOutcome::kSaved; }

  // The file offset of the next byte.
  int64_t offset() const { return handed + static_cast<int64_t>(image.size()) + spliced_bytes; }

  // Starts object `number` at the current position: "N 0 obj\n".
  void BeginObject(int64_t number) {
    Drain();
    if (offsets.size() < static_cast<size_t>(number))
      offsets.resize(static_cast<size_t>(number), 0);
    offsets[static_cast<size_t>(number) - 1] = offset();
    image.AppendObjHeader(number);
  }

  // Appends source bytes [from, to) of `source`.
  void AppendSource(Cur from, Cur to, const DocumentImage& source) {
    size_t n = static_cast<size_t>(to - from);
    if (n >= kSpliceThreshold) {
      splices.push_back({image.size(), OutputPiece{from, n, source.file_of(from)}});
      spliced_bytes += static_cast<int64_t>(n);
    } else {
      image.Append(from, to);
    }
  }

  // What is composed and not handed over, in order.
  std::vector<OutputPiece> Pieces() const {
    std::vector<OutputPiece> pieces;
    pieces.reserve(splices.size() * 2 + 1);
    size_t at = 0;
    for (const Splice& s : splices) {
      if (s.at > at) pieces.push_back({image.data() + at, s.at - at, nullptr});
      pieces.push_back(s.piece);
      at = s.at;
    }
    if (image.size() > at) pieces.push_back({image.data() + at, image.size() - at, nullptr});
    return pieces;
  }

  // Hands what is composed to the target: once a block is full, or all of
  // it. After a failure of the target the bytes are dropped.
  void Drain(bool all = false) {
    if (target == nullptr) return;
    if (!all && image.size() < block_bytes &&
        static_cast<uint64_t>(spliced_bytes) / 8 < block_bytes) {
      return;
    }
    if (ok()) outcome = target->Write(Pieces());
    handed = offset();
    image.Clear();
    splices.clear();
    spliced_bytes = 0;
  }

  // Copies the spans in, so that `image` holds the whole file (no target).
  void Flatten() {
    if (splices.empty()) return;
    Buffer flat;
    flat.Reserve(static_cast<size_t>(offset()));
    for (const OutputPiece& p : Pieces()) flat.Append(p.data, p.size);
    image = std::move(flat);
    splices.clear();
    spliced_bytes = 0;
  }
};

}  // namespace tavrix
