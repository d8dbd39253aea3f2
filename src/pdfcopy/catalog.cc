// The catalog phase: every "take from the source" display code of the job is
// replaced by what the first source's catalog says.
#include "base/progress.h"
#include "pdfcopy/analysis.h"

namespace tavrix {
namespace {

bool Fail(int code) {
  ReaderError() = code;
  return false;
}

Cur Key(std::string_view key, Cur from, Cur to) {
  Cur k = FindKey(key, from, to);
  ReaderError() = 0;
  return k;
}

// Where the value of `key` starts, or nullptr.
Cur Value(std::string_view key, Cur from, Cur to) {
  Cur k = Key(key, from, to);
  return k == nullptr ? nullptr : k + key.size();
}

// The byte after a display key must end the key.
bool KeyEndsWell(Cur after, Cur end) {
  if (after >= end) return false;
  char c = *after;
  return IsWhite(c) || c == '%' || c == '/';
}

// Steps over the first element of a destination array (the page): a
// reference, a literal string, a name or a hexadecimal string. Returns 0 or a
// failure code.
int SkipPageElement(Cur& p, Cur end) {
  if (IsDigit(*p)) {
    if (ReadUnsignedInteger(p, end) < 0) return kErrDisplayGeneration;
    if (ReadUnsignedInteger(p, end) < 0) return kErrDisplayGeneration;
    if (!SkipSpace(p, end) || *p != 'R') return kErrDisplayNotReference;
    ++p;
    return 0;
  }
  if (*p == '(') {
    Cur close = SkipLiteralString(p, end);
    if (close == nullptr) return kErrDisplayValue;
    p = close + 1;
    return 0;
  }
  if (*p == '/') {
    ++p;
    while (p < end && !IsWhite(*p) && *p != '%' && *p != '/') ++p;
    return 0;
  }
  if (*p == '<') {
    while (p < end && *p != '>') ++p;
    if (p >= end) return kErrDisplayValue;
    ++p;
    return 0;
  }
  return kErrDisplayValue;
}

// Follows "N G R" at p when an integer stands there; the value is then the
// object's body. Returns 0 or a failure code.
int FollowValue(Cur& p, const SourceView& source) {
  Cur end = source.end;
  Cur q = p;
  int64_t number = ReadUnsignedInteger(q, end);
  if (number < 0) {
    ReaderError() = 0;
    return 0;
  }
  if (ReadUnsignedInteger(q, end) < 0) return kErrDisplayGeneration;
  if (!SkipSpace(q, end) || *q != 'R') return kErrDisplayNotReference;
  Cur body = LookupObject(source, number);
  if (body == nullptr) return kErrDisplayObjectMissing;
  p = body;
  return 0;
}

// The view part of a destination holds names, numbers and null up to its
// "]" (comments aside). Anything else, such as an array left open by a
// comment, would be copied into the new catalog and break it, so such a view
// is not used. A view that runs off the image is the writer's failure.
bool UsableView(Cur p, Cur end) {
  while (p < end && *p != ']') {
    char c = *p;
    if (IsWhite(c)) {
      ++p;
      continue;
    }
    if (c == '%') {
      while (p < end && !IsEol(*p)) ++p;
      continue;
    }
    if (c == '/') {
      ++p;
      while (p < end && !IsWhite(*p) && !IsDelimiter(*p)) ++p;
    } else if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      ++p;
      while (p < end && (IsDigit(*p) || *p == '.')) ++p;
    } else if (StartsWith(p, end, kNullKeyword)) {
      p += kNullKeyword.size();
    } else {
      return false;
    }
    // A token ends at white space or a delimiter.
    if (p < end && !IsWhite(*p) && !IsDelimiter(*p)) return false;
  }
  return true;
}

// Reads a destination value at p: a followed reference, then an array whose
// view part becomes the open view. Returns 0 (view found), 1 (no usable
// destination) or a failure code.
int ReadDestination(Cur p, const SourceView& source, Cur& view) {
  Cur end = source.end;
  if (int rc = FollowValue(p, source)) return rc;
  if (!SkipSpace(p, end)) return kErrDisplayValue;
  if (*p != '[') return 1;
  ++p;
  if (!SkipSpace(p, end)) return kErrDisplayValue;
  if (int rc = SkipPageElement(p, end)) return rc;
  if (!SkipSpace(p, end)) return kErrDisplayValue;
  if (!UsableView(p, end)) return 1;
  view = p;
  return 0;
}

int ReadOpenAction(const SourceView& source, Cur dict, Cur dict_end, DisplaySettings& display) {
  Cur end = source.end;
  display.open_view_state = OpenViewState::kNone;
  Cur p = Value("/OpenAction", dict, dict_end);
  if (p == nullptr) return 0;
  if (int rc = FollowValue(p, source)) return rc;
  if (!SkipSpace(p, end)) return kErrDisplayValue;
  Cur view = nullptr;
  if (*p == '[') {
    int rc = ReadDestination(p, source, view);
    if (rc < 0) return rc;
    if (rc == 0) {
      display.open_view = view;
      display.open_view_state = OpenViewState::kTaken;
    }
    return 0;
  }
  if (end - p >= 2 && p[0] == '<' && p[1] == '<') {
    Cur action = p + 2;
    Cur action_end = FindDictionaryEnd(action, end);
    if (action_end == nullptr) return kErrOpenActionOpen;
    if (Key("/GoTo", action, action_end) == nullptr) return 0;
    Cur d = Value("/D", action, action_end);
    if (d == nullptr) return 0;
    int rc = ReadDestination(d, source, view);
    if (rc < 0) return rc;
    if (rc == 0) {
      display.open_view = view;
      display.open_view_state = OpenViewState::kTaken;
    }
  }
  return 0;
}

// Finds `key` in a direct /ViewerPreferences dictionary, searching up to the
// catalog's end. Returns the position after the key's value skip, nullptr when
// absent, or sets `code` on failure.
Cur ViewerPreference(std::string_view key, Cur dict, Cur dict_end, Cur end, int& code) {
  code = 0;
  Cur p = Value("/ViewerPreferences", dict, dict_end);
  if (p == nullptr) return nullptr;
  if (!SkipSpace(p, end)) {
    code = kErrDisplayValue;
    return nullptr;
  }
  if (end - p < 2 || p[0] != '<' || p[1] != '<') return nullptr;
  Cur k = Key(key, p + 2, dict_end);
  if (k == nullptr) return nullptr;
  Cur after = k + key.size();
  if (!KeyEndsWell(after, end)) {
    code = kErrDisplayValue;
    return nullptr;
  }
  if (!SkipSpace(after, end)) {
    code = kErrDisplayValue;
    return nullptr;
  }
  return after;
}

// Finds a catalog name value; nullptr when absent, `code` set on failure.
Cur NameValue(std::string_view key, Cur dict, Cur dict_end, Cur end, int& code) {
  code = 0;
  Cur k = Key(key, dict, dict_end);
  if (k == nullptr) return nullptr;
  Cur after = k + key.size();
  if (!KeyEndsWell(after, end) || !SkipSpace(after, end)) {
    code = kErrDisplayValue;
    return nullptr;
  }
  return after;
}

}  // namespace

bool AnalyzeCatalog(const SourceView& source, Cur dict, Cur dict_end,
                    const AnalysisOptions& options) {
  DisplaySettings& display = *options.display;
  Cur end = source.end;
  auto cancelled = [&] { return options.progress != nullptr && options.progress->cancelled(); };
  int code = 0;

  if (!display.zoom.empty() && display.zoom[0] == 'O' &&
      display.open_view_state == OpenViewState::kNotTaken) {
    if (int rc = ReadOpenAction(source, dict, dict_end, display)) return Fail(rc);
    if (cancelled()) return false;
    if (Cur v = ViewerPreference("/FitWindow", dict, dict_end, end, code)) {
      if (StartsWith(v, end, "true")) display.area_autofit = true;
    }
    if (code != 0) return Fail(code);
  }
  if (display.direction == 2) {
    if (Cur v = ViewerPreference("/Direction", dict, dict_end, end, code)) {
      if (NameSpells(v, end, "/R2L")) display.direction = 1;
    }
    if (code != 0) return Fail(code);
  }
  if (display.page_layout == 4) {
    if (Cur v = NameValue("/PageLayout", dict, dict_end, end, code)) {
      if (NameSpells(v, end, "/OneColumn"))
        display.page_layout = 1;
      else if (NameSpells(v, end, "/TwoColumnLeft"))
        display.page_layout = 2;
      else if (NameSpells(v, end, "/TwoColumnRight"))
        display.page_layout = 3;
      else if (NameSpells(v, end, "/SinglePage"))
        display.page_layout = 5;
    }
    if (code != 0) return Fail(code);
  }
  if (display.page_mode == 5) {
    if (Cur v = NameValue("/PageMode", dict, dict_end, end, code)) {
      if (NameSpells(v, end, "/UseOutlines"))
        display.page_mode = 1;
      else if (NameSpells(v, end, "/UseThumbs"))
        display.page_mode = 3;
      else if (NameSpells(v, end, "/FullScreen"))
        display.page_mode = 4;
    }
    if (code != 0) return Fail(code);
  }
  if (display.page_mode == 5) display.page_mode = 0;
  if (display.page_layout == 4) display.page_layout = 0;
  if (display.direction == 2) display.direction = 0;
  if (cancelled()) return false;
  return true;
}

}  // namespace tavrix
