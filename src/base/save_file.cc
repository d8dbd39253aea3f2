// The save of an output file, step by step, with the file service's steps;
// the service's defaults, which use the standard library, are here too.
#include "base/save_file.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "base/progress.h"

namespace tavrix {
namespace fs = std::filesystem;
namespace {

// A new file written with the standard library.
class StandardNewFile : public NewFile {
 public:
  explicit StandardNewFile(const fs::path& path)
      : path_(path), out_(path, std::ios::binary | std::ios::trunc) {}
  ~StandardNewFile() override {
    out_.close();
    std::error_code ec;
    if (!committed_) fs::remove(path_, ec);
  }
  bool is_open() const { return out_.is_open(); }

  void TakePermissionsOf(const fs::path& from) override {
    std::error_code ec;
    const fs::perms perms = fs::status(from, ec).permissions();
    if (!ec) fs::permissions(path_, perms, ec);
  }
  SaveOutcome Write(std::span<const OutputPiece> pieces) override {
    for (const OutputPiece& piece : pieces) {
      out_.write(piece.data, static_cast<std::streamsize>(piece.size));
    }
    return out_.good() ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }
  // The standard library cannot flush to the device; closing is all.
  SaveOutcome Finish() override {
    out_.close();
    return out_.good() ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }
  SaveOutcome Replace(const fs::path& target) override {
    std::error_code ec;
    fs::rename(path_, target, ec);
    committed_ = !ec;
    return committed_ ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }
  SaveOutcome Overwrite(const fs::path& target) override {
    std::error_code ec;
    const bool copied = fs::copy_file(path_, target, fs::copy_options::overwrite_existing, ec);
    return copied && !ec ? SaveOutcome::kSaved : SaveOutcome::kFailed;
  }

 private:
  fs::path path_;
  std::ofstream out_;
  bool committed_ = false;
};

FileService& Service() {
  static FileService defaults;
  FileService* installed = CurrentFileService();
  return installed != nullptr ? *installed : defaults;
}

// The path a chain of symbolic links ends at (the path itself when it is
// no link); false for a loop.
bool FollowLinks(const fs::path& path, fs::path& target) {
  target = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::symlink) return true;
    fs::path to = fs::read_symlink(target, ec);
    if (ec) return false;
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  return false;
}

// Checks what stands at `target`; kSaved when a save may replace it.
SaveOutcome CheckTarget(FileService& service, const fs::path& given, const fs::path& target,
                        bool& exists) {
  std::error_code ec;
  if (IsReservedName(given.filename())) return SaveOutcome::kReservedName;
  // The given path first: a link the system makes up (/dev/stdout) names
  // no file of the folder it seems to lie in.
  const fs::file_status given_status = fs::status(given, ec);
  if (fs::exists(given_status) && !fs::is_regular_file(given_status))
    return SaveOutcome::kNotRegular;
  const fs::file_status st = fs::status(target, ec);
  exists = fs::exists(st);
  if (exists) {
    if (!fs::is_regular_file(st)) return SaveOutcome::kNotRegular;
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((st.permissions() & write) == fs::perms::none || !service.MayWrite(target)) {
      return SaveOutcome::kReadOnly;
    }
  }
  for (const fs::path& part : target) {
    if (part.native().size() > kMaxFileNameBytes) return SaveOutcome::kNameTooLong;
  }
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (fs::is_directory(folder, ec)) return SaveOutcome::kSaved;
  // The nearest part of the folder that exists says why.
  for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
    if (fs::exists(fs::status(up, ec))) {
      return fs::is_directory(up, ec) ? SaveOutcome::kNoFolder : SaveOutcome::kFolderIsFile;
    }
    if (up == up.parent_path()) break;
  }
  return SaveOutcome::kNoFolder;
}

// Temporary files of the same target left by a save that was killed.
void RemoveStaleTemporaries(FileService& service, const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = PathToUtf8(target.filename());
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (IsTemporaryOf(PathToUtf8(entry.filename()), name) && !service.Held(entry)) {
      stale.push_back(entry);
    }
  }
  for (const fs::path& entry : stale) fs::remove(entry, ec);
}

SaveOutcome CreateTemporary(FileService& service, const fs::path& target,
                            std::unique_ptr<NewFile>& temp) {
  std::random_device seed;
  const fs::path folder = target.parent_path();
  const std::string name = PathToUtf8(target.filename());
  SaveOutcome failure = SaveOutcome::kFailed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path path = folder / PathFromUtf8(TemporaryName(name, static_cast<uint32_t>(seed())));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) continue;
    failure = SaveOutcome::kFailed;
    temp = service.Create(path, failure);
    if (temp) return SaveOutcome::kSaved;
    // Taken meanwhile: try another name.
    if (!fs::exists(fs::symlink_status(path, ec))) return failure;
  }
  return failure;
}

// Keeps the file about to be replaced as `backup`: a second name for it
// when it is replaced by a rename, else (or where links cannot be made) a
// copy.
bool MakeBackup(const fs::path& target, const fs::path& backup, bool in_place) {
  std::error_code ec;
  fs::remove(backup, ec);
  if (ec) return false;
  if (!in_place) {
    fs::create_hard_link(target, backup, ec);
    if (!ec) return true;
  }
  ec.clear();
  return fs::copy_file(target, backup, ec) && !ec;
}

}  // namespace

std::unique_ptr<NewFile> FileService::Create(const fs::path& path, SaveOutcome& failure) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    failure = SaveOutcome::kFailed;
    return nullptr;
  }
  auto file = std::make_unique<StandardNewFile>(path);
  if (!file->is_open()) {
    failure = SaveOutcome::kFolderNotWritable;
    return nullptr;
  }
  return file;
}

bool FileService::MayWrite(const fs::path& path) {
  // Opening to append writes nothing.
  std::ofstream probe(path, std::ios::binary | std::ios::app);
  return probe.is_open();
}

SaveOutcome MemoryTarget::Write(std::span<const OutputPiece> pieces) {
  for (const OutputPiece& piece : pieces) bytes.Append(piece.data, piece.size);
  return SaveOutcome::kSaved;
}

SaveOutcome MemoryTarget::Restart() {
  bytes.Clear();
  return SaveOutcome::kSaved;
}

SaveSession::~SaveSession() = default;

SaveOutcome SaveSession::Fail(SaveOutcome outcome) {
  if (failure_ == SaveOutcome::kSaved) failure_ = outcome;
  // A save that never began keeps dropping what it is given.
  if (state_ != State::kDropping) state_ = State::kFailed;
  // Removes the temporary file.
  temp_.reset();
  return failure_;
}

SaveOutcome SaveSession::Poll() const {
  if (options_.progress != nullptr && options_.progress->cancelled()) {
    return SaveOutcome::kCancelled;
  }
  if (options_.faults != nullptr && !options_.faults->clean()) return SaveOutcome::kSourceChanged;
  return SaveOutcome::kSaved;
}

SaveOutcome SaveSession::MakeTemporary() {
  temp_.reset();
  if (SaveOutcome o = CreateTemporary(*service_, target_, temp_); o != SaveOutcome::kSaved) {
    return o;
  }
  if (exists_) {
    temp_->TakePermissionsOf(target_);
  } else if (!options_.permissions_from.empty()) {
    temp_->TakePermissionsOf(options_.permissions_from);
  }
  if (options_.expected_size > 0) temp_->Expect(options_.expected_size);
  return SaveOutcome::kSaved;
}

SaveOutcome SaveSession::Begin(const fs::path& path, const SaveOptions& options) {
  if (state_ != State::kNew) return Fail(SaveOutcome::kFailed);
  state_ = State::kDropping;
  service_ = &Service();
  path_ = path;
  options_ = options;
  if (!FollowLinks(path, target_)) return Fail(SaveOutcome::kLinkLoop);
  if (SaveOutcome o = CheckTarget(*service_, path, target_, exists_); o != SaveOutcome::kSaved) {
    return Fail(o);
  }
  if (target_.parent_path().empty()) target_ = fs::path(".") / target_;
  RemoveStaleTemporaries(*service_, target_);
  if (SaveOutcome o = MakeTemporary(); o != SaveOutcome::kSaved) return Fail(o);
  state_ = State::kWriting;
  return SaveOutcome::kSaved;
}

SaveOutcome SaveSession::Write(std::span<const OutputPiece> pieces) {
  if (state_ == State::kDropping) return SaveOutcome::kSaved;
  if (state_ != State::kWriting) return Fail(SaveOutcome::kFailed);
  if (pieces.empty()) return SaveOutcome::kSaved;
  std::vector<OutputPiece> batch;
  size_t batch_bytes = 0;
  auto flush = [&]() -> SaveOutcome {
    if (SaveOutcome o = Poll(); o != SaveOutcome::kSaved) return o;
    SaveOutcome o = batch.empty() ? SaveOutcome::kSaved : temp_->Write(batch);
    written_ += batch_bytes;
    batch.clear();
    batch_bytes = 0;
    return o;
  };
  for (const OutputPiece& piece : pieces) {
    for (size_t at = 0; at < piece.size;) {
      const size_t n = std::min(piece.size - at, kSaveChunkBytes - batch_bytes);
      batch.push_back({piece.data + at, n, piece.file});
      batch_bytes += n;
      at += n;
      if (batch_bytes == kSaveChunkBytes) {
        if (SaveOutcome o = flush(); o != SaveOutcome::kSaved) return Fail(o);
      }
    }
  }
  if (SaveOutcome o = flush(); o != SaveOutcome::kSaved) return Fail(o);
  return SaveOutcome::kSaved;
}

SaveOutcome SaveSession::Restart() {
  if (state_ == State::kDropping) return SaveOutcome::kSaved;
  if (state_ != State::kWriting) return Fail(SaveOutcome::kFailed);
  written_ = 0;
  if (SaveOutcome o = MakeTemporary(); o != SaveOutcome::kSaved) return Fail(o);
  return SaveOutcome::kSaved;
}

SaveOutcome SaveSession::Finish() {
  if (state_ != State::kWriting) return Fail(SaveOutcome::kFailed);
  if (SaveOutcome o = Poll(); o != SaveOutcome::kSaved) return Fail(o);
  if (SaveOutcome o = temp_->Finish(); o != SaveOutcome::kSaved) return Fail(o);
  if (SaveOutcome o = Poll(); o != SaveOutcome::kSaved) return Fail(o);
  // A source rewritten since it was opened may have given bytes of two
  // files: the last look before the output takes its name.
  if (options_.faults != nullptr && !options_.faults->unchanged()) {
    return Fail(SaveOutcome::kSourceChanged);
  }

  std::error_code ec;
  const bool in_place = exists_ && fs::hard_link_count(target_, ec) > 1 && !ec;
  const fs::path backup = BackupPath(path_);
  // An output whose name ends in "bak" is its own backup name: none is made.
  const bool backed_up = options_.backup && exists_ && backup != path_;
  if (backed_up && !MakeBackup(target_, backup, in_place)) {
    fs::remove(backup, ec);
    return Fail(SaveOutcome::kBackupFailed);
  }
  if (SaveOutcome o = in_place ? temp_->Overwrite(target_) : temp_->Replace(target_);
      o != SaveOutcome::kSaved) {
    if (backed_up) fs::remove(backup, ec);
    return Fail(o);
  }
  temp_.reset();
  state_ = State::kSaved;
  service_->FlushFolder(target_.parent_path());
  if (backed_up && backup.parent_path() != target_.parent_path()) {
    service_->FlushFolder(backup.parent_path().empty() ? fs::path(".") : backup.parent_path());
  }
  return SaveOutcome::kSaved;
}

SaveOutcome WriteFileAtomically(const fs::path& path, std::span<const OutputPiece> pieces,
                                const SaveOptions& options) {
  SaveSession session;
  if (SaveOutcome o = session.Begin(path, options); o != SaveOutcome::kSaved) return o;
  if (SaveOutcome o = session.Write(pieces); o != SaveOutcome::kSaved) return o;
  return session.Finish();
}

SaveOutcome WriteFileAtomically(const fs::path& path, const char* bytes, size_t size,
                                const SaveOptions& options) {
  OutputPiece piece{bytes, size, nullptr};
  return WriteFileAtomically(path, std::span<const OutputPiece>(&piece, 1), options);
}

}  // namespace tavrix
