// File services a front end provides to the core: mapping a source file into
// memory instead of reading it, and the steps of saving an output. The core
// includes no system header; the implementations live with the front ends,
// and without one the core reads, and saves with, the standard library.
//
// What every implementation guarantees
//
// Reading
// - Map and MapWithRoom never block on or map what is not a regular file (a
//   FIFO, a device): they give null, and the core's own reading refuses it.
// - A read of a mapping never ends the process. When the file shrinks while
//   it is mapped, or its device fails, the bytes that can no longer be read
//   read as zeros, and ReportReadFault() has been called before the read
//   returns. (POSIX: a SIGBUS handler maps zero pages over the missing part
//   of the view. Windows: the in-page error of the view is handled, or such
//   files are read instead of mapped.) A job watches for faults with a
//   ReadFaultWatch and, after one, fails with its status instead of saving
//   what it read.
//
// Saving: a SaveSession (save_file.h; WriteFileAtomically is one session
// over pieces in memory) runs the steps in this order, with the service's
// Create, MayWrite, Held and FlushFolder and the NewFile that Create gives.
// The pieces may come while the output is being written: the file is only
// complete, and only takes the target's name, at the session's Finish.
// - What is saved is the file the output path leads to: a symbolic link is
//   followed to its target and stays a link; the temporary file is made
//   beside that target, so that the new file takes the target's name by a
//   rename within one folder.
// - A target that exists but is not a regular file, or that may not be
//   written (no write permission for anyone, or none for this program:
//   MayWrite, which on Windows also sees the read-only attribute), is
//   refused with kNotRegular or kReadOnly before anything is written.
// - Temporary files of the same target that no running save holds (Held)
//   are removed. The new one is named TemporaryName(the target's name),
//   within kMaxFileNameBytes for every name that fits the limit itself, and
//   Create makes it only when the name is free.
// - The new file takes the permissions of the file it replaces (and its
//   owner, where that is allowed), or of `permissions_from` when it is new
//   and that is given, before any byte is written.
// - Pieces are written in batches of at most kSaveChunkBytes; between them
//   `progress` and `faults` are polled, and a raised cancel or a read fault
//   abandons the save (kCancelled, kSourceChanged). A writer that starts
//   over (Restart) gets a fresh temporary file. Finish flushes the bytes to
//   the device; they are polled before and after.
// - With `backup` the file replaced stays under BackupPath(path): made (as
//   a hard link, else a copy) only now that the new file is complete, so
//   the output's name never stands empty. A backup that cannot be made
//   fails the save (kBackupFailed).
// - The new file takes the target's name (Replace), and the folder is
//   flushed (FlushFolder), so a power loss leaves the old file or the new
//   one. A target with more than one hard link keeps them instead: the
//   complete new file is copied over it in place (Overwrite).
// - However a save ends, no temporary file stays behind, and unless it ended
//   with kSaved the target is as it was. (The in-place copy over a target
//   with several links is the one step that cannot be undone if the device
//   fails during it.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix {

class ProgressChannel;

// Builds a path from UTF-8 text, on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// A read-only view of a whole file.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  const char* data() const { return data_; }
  // The bytes in use: the file's, and those written into the room after it.
  size_t size() const { return size_; }
  // The bytes that come from the file.
  size_t file_size() const { return file_size_; }
  // A mapping made with room has writable bytes right after the file's.
  char* room() const { return room_; }
  size_t room_size() const { return room_size_; }
  // Marks `used` bytes of the room as part of the mapping.
  void UseRoom(size_t used) { size_ = file_size_ + (used < room_size_ ? used : room_size_); }
  // Copies `size` of the file's bytes from `offset` into `out`. A service
  // may read them from the file rather than through the mapping, so that a
  // long copy does not fill the process's memory with the file's pages;
  // bytes that cannot be read come out as zeros with a read fault, as they
  // would through the mapping.
  virtual void ReadInto(size_t offset, size_t size, char* out) const {
    std::memcpy(out, data_ + offset, size);
  }

 protected:
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t file_size_ = 0;
  char* room_ = nullptr;
  size_t room_size_ = 0;
};

// One piece of an output file: bytes in memory, which may lie inside a
// mapped source (then `file` names it, so the bytes can be copied from file
// to file without passing through the program).
struct OutputPiece {
  const char* data = nullptr;
  size_t size = 0;
  const MappedFile* file = nullptr;
};

// --- Read faults -------------------------------------------------------------

// Counts a read of a mapping that failed. Safe to call from a signal
// handler and from any thread.
void ReportReadFault();
uint64_t ReadFaultCount();

// What tells a file from another file and from itself rewritten: its size,
// its times of last modification and of last change, and where the system
// has them the numbers of its device (volume) and of the file on it. A
// field the system does not give stays 0 on every look.
struct SourceIdentity {
  bool known = false;  // false: the file could not be looked at
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units
  int64_t changed = 0;
  bool operator==(const SourceIdentity&) const = default;
};

// Notes whether a read fault happened since it was made, and whether a
// source it was shown has been changed. A job makes one when it starts,
// shows it each source as the source is opened, and hands it to its save,
// which asks it once more right before the output takes its name.
class ReadFaultWatch {
 public:
  ReadFaultWatch() : start_(ReadFaultCount()) {}
  ReadFaultWatch(const ReadFaultWatch&) = delete;
  ReadFaultWatch& operator=(const ReadFaultWatch&) = delete;

  // False after a read fault, or once unchanged() found a source changed.
  bool clean() const { return ReadFaultCount() == start_ && !changed_.load(); }
  // Notes the identity `source` has now.
  void Note(const std::filesystem::path& source);
  // Whether every noted source still has the identity it had.
  bool unchanged() const;

 private:
  uint64_t start_;
  std::vector<std::pair<std::filesystem::path, SourceIdentity>> sources_;
  mutable std::atomic<bool> changed_{false};
};

// --- Saving ------------------------------------------------------------------

// How a save ended. Every value but kSaved leaves the target as it was.
enum class SaveOutcome {
  kSaved,
  kCancelled,          // the job's cancel was raised while writing
  kSourceChanged,      // a source could not be read completely (read fault)
  kNotRegular,         // the target is a folder, a device, a FIFO ...
  kReadOnly,           // the target may not be written
  kNoFolder,           // the target's folder does not exist
  kFolderNotWritable,  // no file can be made in the target's folder
  kNoSpace,            // the disk or the quota is full
  kBackupFailed,       // the backup asked for cannot be made
  kBackupIsInput,      // the backup's name belongs to an input of the job
  kNameTaken,          // another output of the same job has this name
  kNameTooLong,        // a name in the path is longer than the system takes
  kLinkLoop,           // the output is a link that leads round in a loop
  kFolderIsFile,       // what should be a folder of the path is a file
  kReservedName,       // Windows keeps the name for a device (NUL, COM1, ...)
  kHeldOpen,           // another program holds the target open (Windows)
  kFailed,             // anything else
};

struct SaveOptions {
  const ProgressChannel* progress = nullptr;  // its cancel abandons the save
  const ReadFaultWatch* faults = nullptr;     // a fault it sees abandons the save
  bool backup = false;                        // keep the replaced file as BackupPath
  std::filesystem::path permissions_from;     // for a new file; empty: the defaults
  // About how large the file will be (0: unknown), so that the service can
  // set room aside for it at once.
  uint64_t expected_size = 0;
};

// The longest file name (one path component) the systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The most bytes a save writes between two polls of its cancel.
inline constexpr size_t kSaveChunkBytes = size_t{8} << 20;

// The temporary file name for a target named `name` (UTF-8): "." + name +
// ".tavrix-" + `unique` (eight hexadecimal digits) + ".tmp". A name too long
// for that is cut at a character boundary and marked with a hash of the
// whole name, so the result stays within kMaxFileNameBytes and still tells
// whose it is.
std::string TemporaryName(std::string_view name, uint32_t unique);
// Whether `candidate` is a temporary file name of the target `name`.
bool IsTemporaryOf(std::string_view candidate, std::string_view name);

// The output path with its ".pdf" ending (in any case) turned into ".bak";
// any other name gets ".bak" appended.
std::filesystem::path BackupPath(const std::filesystem::path& output);
// Whether the backup of `output` would take the place of one of `inputs`.
bool BackupTakesAnInput(const std::filesystem::path& output,
                        std::span<const std::filesystem::path> inputs);

// Whether Windows keeps `name` (one path component) for a device: CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, also with an
// ending ("nul.pdf"). Always false elsewhere.
bool IsReservedName(const std::filesystem::path& name);

// What names the file `path` will be, also before it exists: the same for
// two paths of one name in one folder (links in the folders followed;
// without regard to case on Windows, whose file names ignore it).
std::filesystem::path::string_type FileNameKey(const std::filesystem::path& path);

// The temporary file a save is writing. Destroying it removes the file,
// unless Replace or Overwrite gave its bytes to the target.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Gives the file the permissions, and where allowed the owner, of `from`.
  virtual void TakePermissionsOf(const std::filesystem::path& from) = 0;
  // The file will grow to about `bytes`: a hint, which may set room aside
  // (Finish gives back what the file did not use).
  virtual void Expect(uint64_t /*bytes*/) {}
  // Appends the pieces' bytes, in order.
  virtual SaveOutcome Write(std::span<const OutputPiece> pieces) = 0;
  // Flushes every byte to the device.
  virtual SaveOutcome Finish() = 0;
  // Gives the complete file the name `target`, replacing the file there
  // (whose permissions it took); a failure leaves the target as it was.
  virtual SaveOutcome Replace(const std::filesystem::path& target) = 0;
  // Copies the complete file over `target` in place, so that the target
  // keeps its links, and flushes it.
  virtual SaveOutcome Overwrite(const std::filesystem::path& target) = 0;
};

// The service. Its defaults read nothing by mapping and save with the
// standard library (which cannot flush to the device or tell a held
// temporary file from a stale one); a front end overrides what its system
// does better. A SaveSession runs the steps of a save in order and
// keeps the guarantees above.
class FileService {
 public:
  virtual ~FileService() = default;
  // A mapping of the file, or null to read it into memory instead.
  virtual std::shared_ptr<const MappedFile> Map(const std::filesystem::path& /*path*/) {
    return nullptr;
  }
  // A mapping of the same file with `room` writable bytes after its bytes,
  // or null when that cannot be had.
  virtual std::shared_ptr<MappedFile> MapWithRoom(const MappedFile& /*file*/, size_t /*room*/) {
    return nullptr;
  }
  // Hints: the whole mapping is about to be read in order; a large block
  // of working memory is about to be filled.
  virtual void WillReadAll(const MappedFile& /*file*/) {}
  virtual void WillFill(void* /*block*/, size_t /*size*/) {}
  // The identity of the file `path` leads to (links followed). The default
  // has only its size and time of last modification.
  virtual SourceIdentity Identity(const std::filesystem::path& path);

  // --- The steps of a save ---------------------------------------------------
  // Makes the file `path`, which must not exist yet, for writing. Null when
  // it cannot; `failure` then says why (kFailed when the name is taken).
  virtual std::unique_ptr<NewFile> Create(const std::filesystem::path& path, SaveOutcome& failure);
  // Whether this program may write the existing regular file `path`.
  virtual bool MayWrite(const std::filesystem::path& path);
  // Whether a running save holds the temporary file `path`.
  virtual bool Held(const std::filesystem::path& /*path*/) { return false; }
  // Flushes the entries of a folder to the device.
  virtual void FlushFolder(const std::filesystem::path& /*folder*/) {}
};

// Installs the front end's service (null: the defaults).
void SetFileService(FileService* service);
// The installed service, or null.
FileService* CurrentFileService();

}  // namespace tavrix
