// The Standard security handler: a document's security values, its file key
// and the jobs' passwords, the reading of a document's /Encrypt dictionary, which
// documents can be handled, the password checks, and the values a new
// encrypted file needs (O and U entries, file identifier, file and object
// keys). The algorithms are those published with the handler: PDF Reference,
// third edition, Algorithms 3.1 to 3.7 for revisions 2 to 4 (RC4 and
// AES-128), and ISO 32000-2 Algorithms 2.A, 2.B, 8 to 13 for revisions 5
// and 6 (AES-256).
//
// Passwords are byte strings. Revisions 2 to 4 use them exactly as typed
// (system code page); revisions 5 and 6 take them as UTF-8 after
// PreparePassword. They are never logged or shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "pdfread/scanner.h"
#include "pdfread/xref.h"

namespace tavrix {

// Revisions 2 to 4 use the first 5 to 16 bytes, revisions 5 and 6 all 32.
using FileKey = std::array<unsigned char, 32>;
using FileIdentifier = std::array<unsigned char, 16>;
// An O or U entry, or a password padded to 32 bytes.
using PasswordBlock = std::array<unsigned char, 32>;
// An O or U entry of revisions 5 and 6: hash, validation salt, key salt.
using EntryBlock = std::array<unsigned char, 48>;

// The padding string published with the Standard security handler.
inline constexpr PasswordBlock PasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Longest password the unlocking keeps: a longer one given or typed is cut.
inline constexpr size_t kMaxJobPassword = 31;

// What a new encrypted file permits without the owner password.
struct Permissions {
  bool print = false;
  bool modify = false;
  bool copy = false;
  bool annotate = false;
};

// The most bytes of a revision 5 or 6 password that count.
inline constexpr size_t kMaxAesPassword = 127;

// Longest /Filter name kept; any longer name is not "Standard" either.
inline constexpr size_t kMaxFilterName = 64;

// How strings or streams are encrypted: not at all (/Identity), RC4 (/V2),
// AES-128 (/AESV2) or AES-256 (/AESV3).
enum class CryptMethod { kIdentity, kRc4, kAes128, kAes256 };

// The Standard security values of one document: its /Encrypt dictionary
// and its first file identifier.
struct EncryptValues {
  int64_t encrypt_number = 0;
  int64_t encrypt_generation = 0;
  std::string filter;       // the /Filter name without its "/"
  int v = 0;                // /V, 0 when absent
  int r = 0;                // /R
  int64_t length_bits = 0;  // /Length as read, 0 when absent
  int key_length = 0;       // bytes, from KeyLengthBytes(length_bits); 0 when unusable
  int32_t p = 0;            // /P
  bool aes = false;         // the dictionary names an AES crypt filter (/AESV2, /AESV3)
  // V 4 and 5: the methods of /StmF and /StrF; V 1 and 2: RC4.
  CryptMethod stream_method = CryptMethod::kRc4;
  CryptMethod string_method = CryptMethod::kRc4;
  bool filters_usable = true;  // false: a crypt filter that cannot be handled
  EntryBlock o{};
  size_t o_length = 0;  // the decoded length; above the block when the string was longer
  EntryBlock u{};
  size_t u_length = 0;
  std::array<unsigned char, 32> oe{};  // revisions 5 and 6
  size_t oe_length = 0;
  std::array<unsigned char, 32> ue{};
  size_t ue_length = 0;
  std::array<unsigned char, 16> perms{};
  size_t perms_length = 0;
  bool encrypt_metadata = true;
  std::array<unsigned char, limits::kMaxIdentifierBytes> id{};  // first /ID string
  size_t id_length = 0;
};

// A document's security as a writer needs it: its values and the file key
// that opens it (the first values.key_length bytes).
struct DocumentSecurity {
  EncryptValues values;
  FileKey file_key{};
};

// The cipher Set Security writes: RC4 with 128 bits (V 2, R 3) or AES-256
// (V 5, R 6).
enum class NewCipher { kRc4, kAes256 };

// The passwords and choices of the jobs. They belong to the user's session,
// not to a document, and keep their values between jobs.
struct JobPasswords {
  std::string job_password;  // the held password; at most kMaxJobPassword bytes
  std::string working_password;
  std::string user_password;           // Set Security
  Permissions permissions;             // Set Security
  NewCipher cipher = NewCipher::kRc4;  // Set Security
  bool owner_password_required = false;
  bool source_was_encrypted = false;
  // A held or typed password longer than the document's revision takes is
  // refused (the command line) rather than cut (the dialogs, 31 bytes);
  // held_too_long then tells that a document was given up for it.
  bool refuse_long_password = false;
  bool held_too_long = false;
  // Revisions 5 and 6 hash a password as UTF-8 text: this turns the bytes of
  // a held or typed password (the system code page's, from the dialogs)
  // into it. Empty: the bytes are the text already (the command line).
  std::function<std::string(const std::string&)> password_text;
};

// --- Reading and acceptance ---------------------------------------------------

inline constexpr int kNoEncryptDictionary = -1;

// Reads the /Encrypt dictionary that trailer.encrypt_key names (the position
// of "/Encrypt" in the newest trailer, inside the image) into `values`, with
// the trailer's first identifier. Returns 0 on success, kNoEncryptDictionary
// when the trailer has no /Encrypt, and another negative code (also left in
// ReaderError()) on failure. /Encrypt may be a reference or a dictionary
// written in the trailer (then values.encrypt_number is 0). The key length
// is converted to bytes here (KeyLengthBytes).
int ReadEncryptDictionary(Cur image_begin, Cur image_end, const ObjectTable& table,
                          const TrailerInfo& trailer, EncryptValues& values);

// The key length in bytes for a /Length in bits: 0 (absent) gives 5; a
// multiple of 8 from 40 to 128 gives bits / 8; anything else gives 0
// (unsupported).
int KeyLengthBytes(int64_t bits);

// Filter "Standard" and one of: V 1 or 2 with R 2 or 3; V 4 with R 4 and
// usable crypt filters (RC4 or AES-128); V 5 with R 5 or 6 (AES-256). O and
// U of exactly 32 bytes (48 or more for R 5 and 6, of which 48 count, with
// /OE and /UE of 32 and /Perms of 16), and a usable key length.
bool IsSupportedHandler(const EncryptValues& values);

// Why IsSupportedHandler refuses a document's values, as the ReaderError()
// code the unlocking leaves: kErrAesHandler or kErrUnsupportedHandler (see
// failure_points.h).
int UnsupportedHandlerError(const EncryptValues& values);

// Whether P allows the extraction of pages without the owner password: bit 4
// (value 8) for R 2, bit 4 or bit 11 (value 1024) for R 3.
bool ExtractionPermitted(int r, int32_t p);

// The /P written for `permitted`: -3904 with two bits added per permission.
int32_t PermissionValue(const Permissions& permitted);

// --- Key derivation and password checks -------------------------------------

// The document values that Algorithms 3.2 to 3.7 mix in with a password.
struct KeyInputs {
  int r = 3;
  std::span<const unsigned char> oe;  // revisions 5 and 6
  std::span<const unsigned char> ue;
  std::span<const unsigned char> perms;
  std::span<const unsigned char> o;  // the O entry, its stored length
  std::span<const unsigned char> u;  // the U entry (only the checks read it)
  int32_t p = 0;
  std::span<const unsigned char> id;  // the first identifier, its stored length
  int key_length = 16;                // n, in bytes; taken into 1..16
  bool encrypt_metadata = true;
};

// The inputs as they stand in a document's values.
KeyInputs KeyInputsOf(const EncryptValues& values);

// Algorithm 3.2. Only the first n bytes of the result are the key; the rest
// is zero.
FileKey ComputeFileKey(std::string_view password, const KeyInputs& in);

// Algorithms 3.4 to 3.6 (Algorithm 11 and 12 for R 5 and 6): 1 when
// `password` is the user password (the key is then valid), else 0.
int CheckUserPassword(std::string_view password, const KeyInputs& in, FileKey& key);

// Algorithm 3.7: 1 when `password` is the owner password (the key is then
// valid), else 0.
int CheckOwnerPassword(std::string_view password, const KeyInputs& in, FileKey& key);

// Algorithm 3.3. An empty owner password makes the user password serve as
// the owner password.
PasswordBlock ComputeOwnerEntry(std::string_view owner_password, std::string_view user_password,
                                int r, int key_length);

// Algorithms 3.2, 3.4 and 3.5: the file key for the user password and the U
// entry (for R 3 the 16 check bytes followed by 16 zero bytes). `in.u` is not
// read.
void ComputeUserEntry(std::string_view user_password, const KeyInputs& in, FileKey& key,
                      PasswordBlock& u);

// MD5 over the 14 time digits, `text` when not empty, `number` in decimal,
// then each non-empty text of `list`.
FileIdentifier MakeFileIdentifier(std::string_view time_digits, std::string_view text, int number,
                                  std::span<const std::string_view> list = {});
// The same with the local time now (LocalTimeDigits()).
FileIdentifier MakeFileIdentifier(std::string_view text, int number,
                                  std::span<const std::string_view> list = {});

struct ObjectKey {
  std::array<unsigned char, 32> bytes{};
  size_t length = 0;  // min(n + 5, 16); 16 for AES-128, 32 for AES-256
  CryptMethod method = CryptMethod::kRc4;
  std::span<const unsigned char> span() const { return {bytes.data(), length}; }
};

// Algorithm 3.1: the key for the strings and streams of object `number`
// `generation` under the first n bytes of `key` (with "sAlT" for AES-128;
// the file key itself for AES-256).
ObjectKey ComputeObjectKey(const FileKey& key, int key_length, int64_t number, int64_t generation,
                           CryptMethod method = CryptMethod::kRc4);

// --- Revisions 5 and 6 ----------------------------------------------------------

// The password as revision 6 hashes it: UTF-8 after SASLprep's mapping
// (non-ASCII spaces become a space, characters mapped to nothing go), cut
// to kMaxAesPassword bytes at a character boundary. Text that is not UTF-8,
// or that holds a character SASLprep prohibits, is used as it stands (cut).
// No Unicode normalisation is applied.
std::string PreparePassword(std::string_view password);

// Algorithms 11 and 12 (R 6) or their revision 5 form: 1 when `password`
// (prepared with PreparePassword) is the owner's or the user's password, with
// the file key from /OE or /UE in `key`; else 0.
int CheckAesPassword(std::string_view password, const KeyInputs& in, bool owner, FileKey& key);

// Algorithm 2.A's check of /Perms against /P under the file key: 1 when it
// matches, 0 when not (kErrDamagedSecurity). Revisions before 5 always pass.
int CheckPermissions(const KeyInputs& in, const FileKey& key);

// The values of a new revision 6 document (AES-256) for the two passwords
// (an empty owner password takes the user password) and /P: O, U, OE, UE,
// Perms and a random file key.
void ComputeAes256Entries(std::string_view owner_password, std::string_view user_password,
                          int32_t p, bool encrypt_metadata, EncryptValues& values, FileKey& key);

}  // namespace tavrix
