// The outline phase: the source's outline items with their titles, colours,
// flags and destinations resolved to page indices, including destinations
// given by name through the /Names /Dests tree or the catalog's /Dests.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/limits.h"
#include "base/progress.h"
#include "pdfcopy/analysis.h"

namespace tavrix {
namespace {

struct Dict {
  Cur body = nullptr;  // first byte after "<<"
  Cur end = nullptr;   // the closing ">>"
};

// The "]" that closes the array whose "[" is at p (strings and nested arrays
// skipped), or nullptr.
Cur SkipArray(Cur p, Cur end) {
  int depth = 0;
  for (; p < end; ++p) {
    if (*p == '(') {
      p = SkipLiteralString(p, end);
      if (p == nullptr) return nullptr;
    } else if (*p == '[') {
      ++depth;
    } else if (*p == ']') {
      if (--depth == 0) return p;
    }
  }
  return nullptr;
}

class OutlineReader {
 public:
  OutlineReader(const SourceView& source, Cur catalog, Cur catalog_end,
                const AnalysisOptions& options, Analysis& out)
      : source_(source),
        end_(source.end),
        catalog_{catalog, catalog_end},
        options_(options),
        out_(out) {}

  bool Run();

 private:
  bool Fail(int code) {
    ReaderError() = code;
    return false;
  }
  bool Cancelled() const { return options_.progress != nullptr && options_.progress->cancelled(); }
  // Where the value of a key of an item, action or tree node starts (right
  // after the key), or nullptr. Read as key and value in turn, so that a
  // destination named /A (as in "/Dest /A") is not the action.
  Cur Value(std::string_view key, const Dict& dict) const {
    Cur value = FindEntryValue(key, dict.body, dict.end);
    ReaderError() = 0;
    return value;
  }

  // Follows a value: "N G R" (N > 0, or N >= 0 when `zero_is_reference`) is
  // looked up; anything else is the value itself. Returns false with the
  // failure code set.
  bool Follow(Cur p, Cur& value, bool zero_is_reference = false);
  // Requires a dictionary at p.
  bool EnterDict(Cur p, Dict& dict);
  // The destination value of an item (after /A /GoTo /D or /Dest), followed;
  // nullptr when it has none.
  bool Destination(const Dict& item, Cur& dest);

  // Walks the outline items in pre-order; `visit` returns false to fail.
  template <typename Visit>
  bool Walk(const Dict& root, Visit visit);

  bool CollectStringNames();
  bool CollectNameLeaf(const Dict& leaf);
  bool CollectNameObjects();
  bool ReadExplicitDestination(Cur p, OutlineRecord& record, bool required_ref);

  // The steps of Run.
  bool CollectNamedDestinations(const Dict& root);
  void IndexPages();
  bool ReadCount(const Dict& item, OutlineRecord& record);
  bool ReadItem(const Dict& item, OutlineRecord& record);
  bool ReadFlags(const Dict& item, OutlineRecord& record);
  void ResolveDestination(Cur dest, OutlineRecord& record);
  void ResolveStringName(Cur dest, OutlineRecord& record);

  const SourceView& source_;
  Cur end_;
  Dict catalog_;
  const AnalysisOptions& options_;
  Analysis& out_;

  bool need_strings_ = false;
  bool need_names_ = false;
  // String-named destinations: raw key bytes -> position after the key.
  std::unordered_map<std::string_view, Cur> string_names_;
  struct NamedDest {
    int64_t page = -1;
    Cur view = nullptr;
    int64_t view_length = 0;
  };
  std::unordered_map<std::string_view, NamedDest> name_objects_;
  std::vector<int32_t> page_index_;
  int64_t tree_steps_ = 0;
};

bool OutlineReader::Follow(Cur p, Cur& value, bool zero_is_reference) {
  if (!SkipSpace(p, end_)) return Fail(kErrOutlineRunsOff);
  if (IsDigit(*p)) {
    Cur q = p;
    int64_t number = ReadUnsignedInteger(q, end_);
    ReaderError() = 0;
    if (number > 0 || (number == 0 && zero_is_reference)) {
      if (ReadUnsignedInteger(q, end_) < 0) return Fail(kErrOutlineReference);
      if (!SkipSpace(q, end_) || *q != 'R') return Fail(kErrOutlineReferenceNoR);
      Cur body = LookupObject(source_, number);
      if (body == nullptr) return Fail(kErrOutlineObjectMissing);
      value = body;
      return true;
    }
  }
  value = p;
  return true;
}

bool OutlineReader::EnterDict(Cur p, Dict& dict) {
  if (p >= end_) return Fail(kErrOutlineDictionaryAtEnd);
  if (*p != '<') return Fail(kErrOutlineWrongValue);
  if (end_ - p < 2) return Fail(kErrOutlineDictionaryAtEnd);
  if (p[1] != '<') return Fail(kErrOutlineSingleAngle);
  dict.body = p + 2;
  dict.end = FindDictionaryEnd(dict.body, end_);
  if (dict.end == nullptr) return Fail(kErrOutlineDictionaryOpen);
  return true;
}

bool OutlineReader::Destination(const Dict& item, Cur& dest) {
  dest = nullptr;
  if (Cur a = Value("/A", item)) {
    Cur value;
    if (!Follow(a, value)) return false;
    Dict action;
    if (!EnterDict(value, action)) return false;
    // The action type is a value (/S /GoTo): found wherever it stands.
    Cur go_to = FindKey("/GoTo", action.body, action.end);
    ReaderError() = 0;
    if (go_to == nullptr) return true;
    Cur d = Value("/D", action);
    if (d == nullptr) return true;
    if (!Follow(d, dest)) return false;
    return true;
  }
  if (Cur d = Value("/Dest", item)) {
    if (!Follow(d, dest)) return false;
  }
  return true;
}

template <typename Visit>
bool OutlineReader::Walk(const Dict& root, Visit visit) {
  struct Frame {
    Dict dict;
    int64_t record;
  };
  std::vector<Frame> stack;
  std::unordered_set<Cur> seen{root.body};
  Dict item = root;
  int level = 0;
  int64_t visits = 0;
  for (;;) {
    if (Cancelled()) return false;
    if (visits >= limits::kMaxOutlineItems) return Fail(kErrTooManyOutlineItems);
    int64_t record = visits++;
    int64_t parent = stack.empty() ? -1 : stack.back().record;
    if (!visit(item, level, parent)) return false;
    auto enter = [&](Cur link, int next_level) -> bool {
      Cur value;
      if (!Follow(link, value)) return false;
      Dict next;
      if (!EnterDict(value, next)) return false;
      // An item reached twice means a loop in /First or /Next.
      if (!seen.insert(next.body).second) return Fail(kErrOutlineLoop);
      item = next;
      level = next_level;
      return true;
    };
    if (Cur first = Value("/First", item)) {
      if (level + 1 > limits::kMaxTreeDepth) return Fail(kErrOutlineTooDeep);
      stack.push_back({item, record});
      if (!enter(first, level + 1)) return false;
      continue;
    }
    // Move on: the next sibling, or the next sibling of an ancestor.
    for (;;) {
      if (level == 0) return true;
      if (Cur next = Value("/Next", item)) {
        if (!enter(next, level)) return false;
        break;
      }
      item = stack.back().dict;
      stack.pop_back();
      --level;
    }
  }
}

bool OutlineReader::CollectNameLeaf(const Dict& leaf) {
  Cur names = Value("/Names", leaf);
  if (names == nullptr) return Fail(kErrOutlineDictionaryOpen);
  Cur p;
  if (!Follow(names, p)) return false;
  if (!SkipSpace(p, end_)) return Fail(kErrOutlineRunsOff);
  if (*p != '[') return Fail(kErrOutlineWrongValue);
  ++p;
  for (;;) {
    if (!SkipSpace(p, end_)) return Fail(kErrOutlineRunsOff);
    if (*p == ']') return true;
    Cur key_end;
    if (*p == '(') {
      key_end = SkipLiteralString(p, end_);
    } else if (*p == '<' && !(end_ - p >= 2 && p[1] == '<')) {
      key_end = static_cast<Cur>(std::memchr(p, '>', static_cast<size_t>(end_ - p)));
    } else {
      return Fail(kErrOutlineWrongValue);
    }
    if (key_end == nullptr) return Fail(kErrOutlineRunsOff);
    std::string_view key(p + 1, static_cast<size_t>(key_end - p - 1));
    Cur value = key_end + 1;
    Cur q = value;
    if (!SkipSpace(q, end_)) return Fail(kErrOutlineRunsOff);
    if (StartsWith(q, end_, kNullKeyword)) {
      q += kNullKeyword.size();
    } else if (*q == '[') {
      // A destination array given directly, as the PDF standard allows.
      Cur close = SkipArray(q, end_);
      if (close == nullptr) return Fail(kErrOutlineRunsOff);
      q = close + 1;
    } else if (end_ - q >= 2 && q[0] == '<' && q[1] == '<') {
      Cur close = FindDictionaryEnd(q + 2, end_);
      if (close == nullptr) return Fail(kErrOutlineDictionaryOpen);
      q = close + 2;
    } else if (ReadReference(q, end_) < 0) {
      ReaderError() = 0;
      return Fail(kErrOutlineReference);
    }
    // The first entry of a name wins, as a search in entry order would.
    string_names_.emplace(key, value);
    p = q;
  }
}

bool OutlineReader::CollectStringNames() {
  Cur names_key = Value("/Names", catalog_);
  if (names_key == nullptr) return true;
  Cur value;
  if (!Follow(names_key, value)) return false;
  Dict names;
  if (!EnterDict(value, names)) return false;
  Cur dests = Value("/Dests", names);
  if (dests == nullptr) return true;
  Cur after = dests;
  // A direct dictionary may follow the key without a blank.
  if (after >= end_ || !(IsWhite(*after) || *after == '%' || *after == '/' || *after == '<'))
    return Fail(kErrDestsKeyGlued);
  if (!Follow(after, value, true)) return false;
  Dict tree;
  if (!EnterDict(value, tree)) return false;

  Cur kids = Value("/Kids", tree);
  if (kids != nullptr) {
    Cur k = kids;
    if (k >= end_ || !(IsWhite(*k) || *k == '%' || *k == '[')) kids = nullptr;
  }
  if (kids == nullptr) return CollectNameLeaf(tree);

  Cur p = kids;
  if (!SkipSpace(p, end_) || *p != '[') return Fail(kErrOutlineWrongValue);
  ++p;
  std::vector<Cur> stack;
  std::unordered_set<Cur> seen{tree.body};
  const int step = 2 * options_.input_index / options_.input_count + 6;
  for (;;) {
    if (Cancelled()) return false;
    if (options_.progress != nullptr) {
      bool even = tree_steps_++ % 2 == 0;
      options_.progress->Report(even ? Phase::kAnalyzingOutline : Phase::kAnalyzingOutlineAlternate,
                                step);
    }
    if (!SkipSpace(p, end_)) return Fail(kErrOutlineRunsOff);
    if (*p == ']') {
      if (stack.empty()) return true;
      p = stack.back();
      stack.pop_back();
      continue;
    }
    if (!IsDigit(*p)) return Fail(kErrKidNotReference);
    int64_t number = ReadUnsignedInteger(p, end_);
    if (number < 0 || ReadUnsignedInteger(p, end_) < 0) return Fail(kErrKidGeneration);
    if (!SkipSpace(p, end_) || *p != 'R') return Fail(kErrKidNoR);
    ++p;
    int64_t offset = FindObjectOffset(*source_.table, number);
    if (offset < 0) return Fail(kErrKidNotInTable);
    Cur body = LocateObjectBody(source_.begin, end_, offset, number);
    Dict node;
    if (body == nullptr || !EnterDict(body, node)) return Fail(kErrNameTreeNodeBad);
    if (!seen.insert(node.body).second) return Fail(kErrNameTreeLoop);
    Cur node_kids = Value("/Kids", node);
    Cur array = nullptr;
    if (node_kids != nullptr) {
      Cur q = node_kids;
      if (SkipSpace(q, end_) && *q == '[') array = q;
    }
    if (array != nullptr) {
      if (static_cast<int>(stack.size()) >= limits::kMaxTreeDepth) return Fail(kErrOutlineTooDeep);
      stack.push_back(p);
      p = array + 1;
      continue;
    }
    if (!CollectNameLeaf(node)) return false;
  }
}

bool OutlineReader::CollectNameObjects() {
  Cur dests_key = Value("/Dests", catalog_);
  if (dests_key == nullptr) return true;
  Cur value;
  if (!Follow(dests_key, value)) return false;
  Dict dests;
  if (!EnterDict(value, dests)) return false;
  Cur p = dests.body;
  for (;;) {
    if (Cancelled()) return false;
    if (!SkipSpace(p, end_)) return Fail(kErrDestsName);
    if (p >= dests.end) return true;
    if (*p != '/') return Fail(kErrDestsName);
    Cur name = p + 1;
    Cur q = name;
    // A name ends at the next delimiter, "/" included, as PDF names do.
    while (q < end_ && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
    if (q >= end_) return Fail(kErrDestsName);
    std::string_view key(name, static_cast<size_t>(q - name));
    // The value: followed when it is a reference, the scan going on after
    // the reference; a dictionary gives its /D.
    Cur v = q;
    if (!SkipSpace(v, end_)) return Fail(kErrOutlineValue);
    Cur resume = nullptr;
    Cur target = v;
    if (IsDigit(*v)) {
      Cur r = v;
      if (ReadReference(r, end_) > 0) {
        ReaderError() = 0;
        resume = r;
        if (!Follow(v, target)) return false;
      }
      ReaderError() = 0;
    }
    if (!SkipSpace(target, end_)) return Fail(kErrOutlineValue);
    Dict holder;
    bool in_dict = false;
    if (end_ - target >= 2 && target[0] == '<' && target[1] == '<') {
      if (!EnterDict(target, holder)) return false;
      in_dict = true;
      Cur d = Value("/D", holder);
      if (d == nullptr) return Fail(kErrOutlineDictionaryOpen);
      if (!Follow(d, target)) return false;
      if (!SkipSpace(target, end_)) return Fail(kErrOutlineValue);
    }
    NamedDest dest;
    Cur after_value;
    if (*target == '[') {
      Cur a = target + 1;
      int64_t page = ReadReference(a, end_);
      if (page < 0) {
        ReaderError() = 0;
        return Fail(kErrOutlineValue);
      }
      if (!SkipSpace(a, end_)) return Fail(kErrOutlineValue);
      dest.page = page;
      dest.view = a;
      Cur close = a;
      for (;;) {
        if (!SkipSpace(close, end_)) return Fail(kErrOutlineValue);
        if (*close == ']') break;
        ++close;
      }
      dest.view_length = close - a;
      after_value = close + 1;
    } else if (StartsWith(target, end_, kNullKeyword)) {
      after_value = target + kNullKeyword.size();
    } else {
      return Fail(kErrNamedDestinationValue);
    }
    if (resume != nullptr) {
      p = resume;
    } else if (in_dict) {
      p = holder.end + 2;
    } else {
      p = after_value;
    }
    name_objects_.emplace(key, dest);
  }
}

bool OutlineReader::ReadExplicitDestination(Cur p, OutlineRecord& record, bool required_ref) {
  // p stands on "[".
  Cur a = p + 1;
  Cur q = a;
  int64_t page = ReadUnsignedInteger(q, end_);
  if (page < 1 || ReadUnsignedInteger(q, end_) < 0 || !SkipSpace(q, end_) || *q != 'R') {
    ReaderError() = 0;
    (void)required_ref;
    return false;
  }
  ++q;
  if (!SkipSpace(q, end_)) return false;
  Cur close = q;
  for (;;) {
    if (!SkipSpace(close, end_)) return false;
    if (*close == ']') break;
    if (*close == '(') {
      close = SkipLiteralString(close, end_);
      if (close == nullptr) return false;
    }
    ++close;
  }
  record.view = q;
  record.view_length = close - q;
  record.page_index = page < static_cast<int64_t>(page_index_.size()) ? page_index_[page] : -1;
  return true;
}

bool OutlineReader::Run() {
  Cur outlines = Value("/Outlines", catalog_);
  if (outlines == nullptr) return true;
  Cur value;
  if (!Follow(outlines, value)) {
    // An /Outlines that names a freed or missing object is no outline: a
    // later update deleted it.
    if (ReaderError() == kErrOutlineObjectMissing) {
      ReaderError() = 0;
      return true;
    }
    return false;
  }
  Dict root;
  if (!EnterDict(value, root)) return false;
  if (!CollectNamedDestinations(root)) return false;
  IndexPages();

  OutlineTree& records = out_.outlines;
  records.clear();
  bool ok = Walk(root, [&](const Dict& item, int level, int64_t parent) {
    if (parent >= 0) ++records[static_cast<size_t>(parent)].child_count;
    OutlineRecord record;
    record.level = level;
    if (!ReadCount(item, record)) return false;
    if (level >= 1 && !ReadItem(item, record)) return false;
    records.push_back(record);
    return true;
  });
  if (!ok) {
    records.clear();
    return false;
  }
  return true;
}

// A first walk finds which kinds of named destinations the items use;
// only those are collected.
bool OutlineReader::CollectNamedDestinations(const Dict& root) {
  bool ok = Walk(root, [&](const Dict& item, int level, int64_t) {
    if (level == 0) return true;
    Cur dest;
    if (!Destination(item, dest)) return false;
    if (dest != nullptr && SkipSpace(dest, end_)) {
      if (*dest == '(' || *dest == '<') need_strings_ = true;
      if (*dest == '/') need_names_ = true;
    }
    return true;
  });
  if (!ok) return false;
  if (need_strings_ && !CollectStringNames()) return false;
  return !need_names_ || CollectNameObjects();
}

void OutlineReader::IndexPages() {
  int64_t largest = 0;
  for (const PageLine& line : out_.pages) largest = std::max(largest, line.number);
  page_index_.assign(static_cast<size_t>(largest) + 1, -1);
  for (size_t i = 0; i < out_.pages.size(); ++i) {
    // A direct page has no number a destination could name.
    if (out_.pages[i].number == 0) continue;
    page_index_[static_cast<size_t>(out_.pages[i].number)] = static_cast<int32_t>(i);
  }
}

bool OutlineReader::ReadCount(const Dict& item, OutlineRecord& record) {
  Cur q = Value("/Count", item);
  if (q == nullptr) return true;
  if (!SkipSpace(q, end_)) return Fail(kErrOutlineValue);
  bool negative = *q == '-';
  if (negative) ++q;
  int64_t count = ReadUnsignedInteger(q, end_);
  if (count < 0) return Fail(kErrOutlineValue);
  record.count = negative ? -count : count;
  return true;
}

// An item's title, colour, flags and destination.
bool OutlineReader::ReadItem(const Dict& item, OutlineRecord& record) {
  if (Cur t = Value("/Title", item)) {
    Cur v;
    if (!Follow(t, v)) return false;
    if (SkipSpace(v, end_)) {
      Cur close = nullptr;
      if (*v == '(') {
        close = SkipLiteralString(v, end_);
      } else if (*v == '<' && !(end_ - v >= 2 && v[1] == '<')) {
        close = static_cast<Cur>(std::memchr(v, '>', static_cast<size_t>(end_ - v)));
      }
      if (close != nullptr) {
        record.title = v;
        record.title_length = close + 1 - v;
      }
    }
  }
  if (Cur c = Value("/C", item)) {
    Cur v;
    if (!Follow(c, v)) return false;
    if (SkipSpace(v, end_) && *v == '[' && !(v < item.body)) {
      Cur first = v + 1;
      while (first < end_ && IsWhite(*first)) ++first;
      Cur close = static_cast<Cur>(std::memchr(first, ']', static_cast<size_t>(end_ - first)));
      if (close != nullptr) {
        record.colour = first;
        record.colour_length = close - first;
      }
    }
  }
  if (!ReadFlags(item, record)) return false;
  Cur dest;
  if (!Destination(item, dest)) return false;
  if (dest != nullptr && SkipSpace(dest, end_)) ResolveDestination(dest, record);
  return true;
}

// /F, direct or through a reference.
bool OutlineReader::ReadFlags(const Dict& item, OutlineRecord& record) {
  Cur q = Value("/F", item);
  if (q == nullptr) return true;
  int64_t value = ReadUnsignedInteger(q, end_);
  if (value > 0) {
    Cur r = q;
    if (ReadUnsignedInteger(r, end_) < 0) {
      record.flags = value;
    } else if (SkipSpace(r, end_) && *r == 'R') {
      Cur body = LookupObject(source_, value);
      int64_t flags = body == nullptr ? -1 : ReadUnsignedInteger(body, end_);
      if (flags < 1) return Fail(kErrOutlineReference);
      record.flags = flags;
    }
  }
  ReaderError() = 0;
  return true;
}

// The page and view of the destination at `dest`: an array, a string name
// or a name. A destination that leads nowhere leaves the record without.
void OutlineReader::ResolveDestination(Cur dest, OutlineRecord& record) {
  if (*dest == '[') {
    ReadExplicitDestination(dest, record, true);
  } else if (*dest == '(' || *dest == '<') {
    ResolveStringName(dest, record);
  } else if (*dest == '/') {
    Cur q = dest + 1;
    while (q < end_ && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
    auto it = name_objects_.find(std::string_view(dest + 1, static_cast<size_t>(q - dest - 1)));
    if (it != name_objects_.end()) {
      record.view = it->second.view;
      record.view_length = it->second.view_length;
      int64_t page = it->second.page;
      record.page_index =
          page >= 0 && page < static_cast<int64_t>(page_index_.size()) ? page_index_[page] : -1;
    }
  }
}

// A destination named by a string, through the /Names /Dests tree: an
// array, or a dictionary whose /D is one, given directly or by reference.
void OutlineReader::ResolveStringName(Cur dest, OutlineRecord& record) {
  Cur close = *dest == '('
                  ? SkipLiteralString(dest, end_)
                  : static_cast<Cur>(std::memchr(dest, '>', static_cast<size_t>(end_ - dest)));
  if (close == nullptr) return;
  auto it = string_names_.find(std::string_view(dest + 1, static_cast<size_t>(close - dest - 1)));
  if (it == string_names_.end()) return;
  Cur r = it->second;
  SkipSpace(r, end_);
  Cur body = nullptr;
  if (r < end_ && (*r == '[' || *r == '<')) {
    body = r;  // given directly
  } else {
    int64_t number = ReadReference(r, end_);
    ReaderError() = 0;
    body = number >= 0 ? LookupObject(source_, number) : nullptr;
  }
  ReaderError() = 0;
  if (body == nullptr) return;
  if (end_ - body >= 2 && body[0] == '<' && body[1] == '<') {
    Dict holder;
    if (EnterDict(body, holder)) {
      Cur a = Value("/D", holder);
      if (a != nullptr && SkipSpace(a, end_) && *a == '[') {
        ReadExplicitDestination(a, record, true);
      }
    }
    ReaderError() = 0;
  } else if (*body == '[') {
    ReadExplicitDestination(body, record, true);
  }
}

}  // namespace

bool ReadOutlines(const SourceView& source, Cur catalog, Cur catalog_end,
                  const AnalysisOptions& options, Analysis& out) {
  OutlineReader reader(source, catalog, catalog_end, options, out);
  return reader.Run();
}

}  // namespace tavrix
