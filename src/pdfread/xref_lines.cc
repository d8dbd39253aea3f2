#include "pdfread/xref_lines.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tavrix {
namespace {

constexpr int64_t kMaxLineOffset = 9'999'999'999LL;
constexpr int64_t kMaxLineGeneration = 99'999;

void PutDigits(char* at, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

bool PutXrefLine(char* at, int64_t offset, int64_t generation, char type) {
  if (offset < 0 || offset > kMaxLineOffset || generation < 0 || generation > kMaxLineGeneration) {
    return false;
  }
  PutDigits(at, offset, 10);
  at[10] = ' ';
  PutDigits(at + 11, generation, 5);
  at[16] = ' ';
  at[17] = type;
  at[18] = ' ';
  at[19] = '\n';
  return true;
}

bool AppendXrefLine(Buffer& out, int64_t offset, int64_t generation, char type) {
  char line[kXrefLineBytes];
  if (!PutXrefLine(line, offset, generation, type)) return false;
  out.Append(line, sizeof line);
  return true;
}

char* PutXrefHeader(char* at, int64_t entries) {
  constexpr std::string_view kHead = "xref\n0 ";
  std::memcpy(at, kHead.data(), kHead.size());
  at += kHead.size();
  at = std::to_chars(at, at + 20, entries).ptr;
  *at++ = '\n';
  std::memcpy(at, "0000000000 65535 f \n", kXrefLineBytes);
  return at + kXrefLineBytes;
}

void AppendXrefHeader(Buffer& out, int64_t entries) {
  char header[kMaxXrefHeaderBytes];
  char* end = PutXrefHeader(header, entries);
  out.Append(header, static_cast<size_t>(end - header));
}

}  // namespace tavrix
