#include "pdfread/stream_dict.h"

namespace tavrix {

// Reads a direct integer after `key` inside [dict, dict_end); -1 when absent
// or not a plain integer.
int64_t DirectInteger(std::string_view key, Cur dict, Cur dict_end, Cur end, bool* present) {
  Cur q = FindValue(key, dict, dict_end);
  ReaderError() = 0;
  if (present) *present = q != nullptr;
  if (q == nullptr) return -1;
  int64_t value = ReadUnsignedInteger(q, end);
  if (value < 0) return -1;
  Cur r = q;
  if (ReadUnsignedInteger(r, end) >= 0) {
    // "N G R": an indirect value.
    Cur s = r;
    if (SkipSpace(s, end) && *s == 'R') return -1;
  }
  ReaderError() = 0;
  return value;
}

// The predictor of a stream: -1 unsupported filter, 0 none, 1 Flate, else the
// /Predictor of its /DecodeParms.
int64_t StreamPredictor(Cur dict, Cur dict_end, Cur end) {
  Cur q = FindValue("/Filter", dict, dict_end);
  ReaderError() = 0;
  if (q == nullptr) return 0;
  if (!SkipSpace(q, end)) return -1;
  if (*q == '[') {
    ++q;
    if (!SkipSpace(q, end)) return -1;
  }
  // The abbreviation of inline images is met here too, and read as peers do.
  if (!NameSpells(q, end, "/FlateDecode") && !NameIs(q, end, "/Fl")) return -1;
  Cur pq = FindValue("/DecodeParms", dict, dict_end);
  ReaderError() = 0;
  if (pq == nullptr) return 1;
  if (!SkipSpace(pq, end)) return -1;
  if (*pq == '[') {
    ++pq;
    if (!SkipSpace(pq, end)) return -1;
  }
  if (end - pq < 4 || !StartsWith(pq, end, "<<")) return -1;
  Cur pd = pq + 2;
  Cur pd_end = FindDictionaryEnd(pd, end);
  if (pd_end == nullptr) return -1;
  if (FindKey("/Columns", pd, pd_end) == nullptr) {
    ReaderError() = 0;
    return 1;
  }
  Cur r = FindValue("/Predictor", pd, pd_end);
  ReaderError() = 0;
  if (r == nullptr) return 1;
  int64_t value = ReadUnsignedInteger(r, end);
  ReaderError() = 0;
  return value < 0 ? 1 : value;
}

// Finds the stream data after a dictionary: "stream", one CR and/or one LF,
// /Length bytes, line ends and "endstream". Returns the data start, or
// nullptr; `after` is set past "endstream".
Cur StreamData(Cur dict_end, Cur end, int64_t length, Cur& after) {
  Cur p = dict_end + 2;
  if (!SkipSpace(p, end) || !StartsWith(p, end, kStreamKeyword)) return nullptr;
  p += kStreamKeyword.size();
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  Cur data = p;
  if (length < 0 || length > end - data) return nullptr;
  Cur q = data + length;
  while (q < end && IsWhite(*q)) ++q;
  Cur past = AfterText(q, end, kEndstreamKeyword);
  if (past == nullptr) return nullptr;
  after = past;
  return data;
}

}  // namespace tavrix
