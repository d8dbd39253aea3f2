// The scanning primitives. Every later step reads the document image in place
// with these: each takes a cursor and an exclusive end, moves the cursor past
// what it consumed, and reports failure through its result and ReaderError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdfread/failure_points.h"

namespace tavrix {

using Cur = const char*;

// The reader's last error: 0, or the negative code of the failing step
// (failure_points.h names every one). One
// value per thread, so a job on its worker and a probe on the user interface
// thread never see each other's codes.
int& ReaderError();

// The class of every byte, looked up once: the scans test each byte of
// every object they walk.
namespace char_class {
inline constexpr uint8_t kWhite = 1, kDelimiter = 2;
inline constexpr struct Table {
  uint8_t of[256] = {};
  constexpr Table() {
    for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) of[c] = kWhite;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) of[c] = kDelimiter;
  }
} kTable;
}  // namespace char_class

inline bool IsWhite(unsigned char c) {
  return (char_class::kTable.of[c] & char_class::kWhite) != 0;
}
inline bool IsWhite(char c) {
  return IsWhite(static_cast<unsigned char>(c));
}

inline bool IsDelimiter(char c) {
  return (char_class::kTable.of[static_cast<unsigned char>(c)] & char_class::kDelimiter) != 0;
}

// The delimiters without "/": what ends a name or an ordinary run.
inline bool IsStructural(char c) {
  return c != '/' && IsDelimiter(c);
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsEol(char c) {
  return c == '\r' || c == '\n';
}

inline bool StartsWith(Cur p, Cur end, std::string_view text) {
  return static_cast<size_t>(end - p) >= text.size() && std::string_view(p, text.size()) == text;
}

// The position right after `text` when the bytes at p spell it, else nullptr.
inline Cur AfterText(Cur p, Cur end, std::string_view text) {
  return StartsWith(p, end, text) ? p + text.size() : nullptr;
}

// Keywords the scans step over.
inline constexpr std::string_view kObjKeyword = "obj";
inline constexpr std::string_view kEndobjKeyword = "endobj";
inline constexpr std::string_view kStreamKeyword = "stream";
inline constexpr std::string_view kEndstreamKeyword = "endstream";
inline constexpr std::string_view kNullKeyword = "null";

// Skips white space and comments. Returns the bytes skipped, or -1 when the
// end was reached or ReaderError() was already set.
int64_t SkipWhitespaceAndComments(Cur& p, Cur end);

// Reads a non-negative decimal integer after optional white space and
// comments. Returns the value, or -1.
int64_t ReadUnsignedInteger(Cur& p, Cur end);

// Searches backwards from `cursor` for a delimited keyword outside comments;
// on success the cursor is moved to its first byte.
bool FindKeywordBackward(Cur begin, Cur& cursor, std::string_view keyword);

// Finds the ">>" that closes a dictionary whose "<<" ends just before `start`.
Cur FindDictionaryEnd(Cur start, Cur end);

// Names are matched as the bytes they spell: in a file a "#" and two
// hexadecimal digits stand for one byte (since PDF 1.2), so /Pag#65s is
// /Pages. NameSpells tells whether the name written at p begins with `name`
// (its "/" included) and returns the position after the part of the text
// that spells it, or nullptr; NameIs also requires the name to end there.
Cur NameSpells(Cur p, Cur limit, std::string_view name);
bool NameIs(Cur p, Cur limit, std::string_view name);

// The bytes a name spells, without its "/" (p on the "/"); `end` receives
// the position after the name.
std::string NameBytes(Cur p, Cur limit, Cur* end = nullptr);

// Finds `key` at the top level of the bytes from `start` to `limit`. Returns
// the position from which key.size() bytes reach the end of the name in the
// file: the key's "/", or a place inside a name written with # escapes, so
// that its value always follows at the returned position + key.size().
Cur FindKey(std::string_view key, Cur start, Cur limit);

// Where the value of `key` starts (right after the key), or nullptr: FindKey
// without counting the key's length at every call.
inline Cur FindValue(std::string_view key, Cur start, Cur limit) {
  Cur k = FindKey(key, start, limit);
  return k == nullptr ? nullptr : k + key.size();
}

// Finds `key` among the keys of the dictionary whose body is [start, limit):
// entries are read as key and value in turn, so a name used as a value is
// never taken for the key. Returns a position as FindKey does, or nullptr.
Cur FindEntry(std::string_view key, Cur start, Cur limit);

// Where the value of the entry `key` starts, or nullptr: FindEntry as
// FindValue is FindKey.
inline Cur FindEntryValue(std::string_view key, Cur start, Cur limit) {
  Cur k = FindEntry(key, start, limit);
  return k == nullptr ? nullptr : k + key.size();
}

// Steps over one value (dictionary, array, string, name, number, reference
// or keyword) at p; returns the position after it, or nullptr.
Cur SkipValue(Cur p, Cur limit);

// Decode a string into buf; return the bytes stored, -1 at the end of the
// image, or -2 when the buffer is full. The cursor stands after the string's
// closing delimiter on success.
int64_t ReadLiteralString(Cur& p, Cur end, unsigned char* buf, size_t capacity);
int64_t ReadHexString(Cur& p, Cur end, unsigned char* buf, size_t capacity);

// Steps over a literal string whose "(" is at p; returns the position of its
// closing ")", or nullptr when the end is reached.
Cur SkipLiteralString(Cur p, Cur end);

// The end of a run of NUL bytes at p, a word at a time: the padding of
// damaged and sparse files can run for gigabytes.
Cur SkipZeros(Cur p, Cur end);

// Steps over white space and comments without touching ReaderError(); returns
// false when the end is reached. Inline: every walk of every object calls it.
inline bool SkipSpace(Cur& p, Cur end) {
  for (;;) {
    while (p < end && IsWhite(*p)) p = *p == 0 ? SkipZeros(p, end) : p + 1;
    if (p >= end) return false;
    if (*p != '%') return true;
    while (p < end && !IsEol(*p)) ++p;
    if (p >= end) return false;
  }
}

// Reads an indirect reference "N G R" at p. Returns N, or -1 (cursor kept).
int64_t ReadReference(Cur& p, Cur end);

// Reads a real number as C's strtod would (sign, digits, fraction), never
// depending on the locale. Returns false when no number stands at p.
bool ReadReal(Cur& p, Cur end, float& value);

}  // namespace tavrix
