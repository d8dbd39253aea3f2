// The strings of an object's text passed through the cipher and written
// again.
#pragma once

#include <span>
#include <vector>

#include "base/buffer.h"
#include "pdfread/scanner.h"
#include "security/handler.h"

namespace tavrix {

// Copies the bytes from `from` to `to` to `out`, every string in them
// decoded, passed through RC4 under `object_key` and written again (literal
// strings with the escapes of EscapeLiteralBytes, hex strings in upper-case
// digits). `work` holds one decoded string and grows as needed, up to
// limits::kMaxStringBytes. Returns 0 or kErrSecuredString.
int CopyWithStringCrypt(Cur from, Cur to, std::span<const unsigned char> object_key, Buffer& out,
                        std::vector<unsigned char>& work);

// The same under the key's method: /Identity copies the bytes as they are;
// AES decrypting reads the IV and checks and drops the padding (an empty
// string stays empty), AES encrypting adds a fresh IV and the padding.
// Returns 0, kErrSecuredString, or kErrSecuredCipher for AES data too short
// or badly padded.
int CopyWithStringCrypt(Cur from, Cur to, const ObjectKey& key, bool encrypt, Buffer& out,
                        std::vector<unsigned char>& work);

// AES-CBC decrypting of `data` in place: the first block is the IV, the
// padding is checked. The plain length (its bytes at the start of `data`),
// or -1 for data too short or badly padded. Empty data gives 0.
int64_t DecryptAes(std::span<const unsigned char> key, std::span<unsigned char> data);

// Writes bytes as the body of a literal string: "(", ")" and "\" get a
// backslash, LF becomes "\n" and CR "\r"; every other byte stays as it is.
void EscapeLiteralBytes(std::span<const unsigned char> bytes, Buffer& out);

// Writes bytes as upper-case hex digits.
void AppendHex(std::span<const unsigned char> bytes, Buffer& out);

}  // namespace tavrix
