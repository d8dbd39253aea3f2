// Saving an output: the one save sequence (its steps and guarantees are at
// the top of platform_files.h), run at once over pieces in memory or step
// by step while a writer produces its output, so that no output has to be
// held whole in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/buffer.h"
#include "base/platform_files.h"

namespace tavrix {

// Where a writer's output goes as it is produced.
class OutputTarget {
 public:
  virtual ~OutputTarget() = default;
  // Appends the pieces' bytes, in order. A failure ends the output: every
  // later call fails the same way.
  virtual SaveOutcome Write(std::span<const OutputPiece> pieces) = 0;
  // Forgets every byte written, so that a writer that met damage halfway
  // can write its output once more from the start.
  virtual SaveOutcome Restart() = 0;
  // The bytes written since the start.
  virtual uint64_t size() const = 0;
};

// An output kept whole in memory.
class MemoryTarget final : public OutputTarget {
 public:
  SaveOutcome Write(std::span<const OutputPiece> pieces) override;
  SaveOutcome Restart() override;
  uint64_t size() const override { return bytes.size(); }

  Buffer bytes;
};

// One save of an output, piece by piece: Begin runs the steps up to the
// temporary file, Write appends to it (polling the cancel and the read
// faults between batches of at most kSaveChunkBytes), Finish flushes it,
// makes the backup and gives it the target's name. A session that is
// destroyed before Finish succeeded removes its temporary file and leaves
// the target as it was.
//
// A session whose Begin failed takes what is written and drops it, and
// Finish returns that failure again: a job whose save cannot even start
// still ends its own work first, so that its own failures (a damaged
// source, a cancel) are told before the save's.
class SaveSession final : public OutputTarget {
 public:
  SaveSession() = default;
  ~SaveSession() override;
  SaveSession(const SaveSession&) = delete;
  SaveSession& operator=(const SaveSession&) = delete;

  SaveOutcome Begin(const std::filesystem::path& path, const SaveOptions& options = {});
  SaveOutcome Write(std::span<const OutputPiece> pieces) override;
  // Starts a fresh temporary file in place of the one written so far.
  SaveOutcome Restart() override;
  uint64_t size() const override { return written_; }
  SaveOutcome Finish();

  // The first failure of the session; kSaved while there is none.
  SaveOutcome failure() const { return failure_; }

 private:
  SaveOutcome Fail(SaveOutcome outcome);
  SaveOutcome Poll() const;
  SaveOutcome MakeTemporary();

  enum class State {
    kNew,
    kDropping,  // Begin failed
    kWriting,
    kFailed,
    kSaved,
  };

  FileService* service_ = nullptr;
  std::filesystem::path path_;    // as given
  std::filesystem::path target_;  // the file it leads to
  SaveOptions options_;
  bool exists_ = false;
  State state_ = State::kNew;
  std::unique_ptr<NewFile> temp_;
  uint64_t written_ = 0;
  SaveOutcome failure_ = SaveOutcome::kSaved;
};

// Saves the pieces, in order, as the file `path` leads to, so that nothing
// is lost however the save ends: one session from Begin to Finish.
SaveOutcome WriteFileAtomically(const std::filesystem::path& path,
                                std::span<const OutputPiece> pieces,
                                const SaveOptions& options = {});
SaveOutcome WriteFileAtomically(const std::filesystem::path& path, const char* bytes, size_t size,
                                const SaveOptions& options = {});

}  // namespace tavrix
