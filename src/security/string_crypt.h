// The strings of an object's text passed through the cipher and written
// again.
#pragma once

#include <span>
#include <vector>

#include "base/buffer.h"
#include "pdfread/scanner.h"

namespace tavrix {

// Copies the bytes from `from` to `to` to `out`, every string in them
// decoded, passed through RC4 under `object_key` and written again (literal
// strings with the escapes of EscapeLiteralBytes, hex strings in upper-case
// digits). `work` holds one decoded string and grows as needed, up to
// limits::kMaxStringBytes. Returns 0 or kErrSecuredString.
int CopyWithStringCrypt(Cur from, Cur to, std::span<const unsigned char> object_key, Buffer& out,
                        std::vector<unsigned char>& work);

// Writes bytes as the body of a literal string: "(", ")" and "\" get a
// backslash, LF becomes "\n" and CR "\r"; every other byte stays as it is.
void EscapeLiteralBytes(std::span<const unsigned char> bytes, Buffer& out);

// Writes bytes as upper-case hex digits.
void AppendHex(std::span<const unsigned char> bytes, Buffer& out);

}  // namespace tavrix
