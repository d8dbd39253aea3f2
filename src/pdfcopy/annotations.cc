#include "pdfcopy/annotations.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "base/limits.h"
#include "base/parallel.h"
#include "pdfread/objects.h"

namespace tavrix {
namespace {

constexpr std::string_view kPageClose = ">>\nendobj\n";
// Name tree nodes read for one source; a bigger tree is read no further.
constexpr size_t kMaxNameNodes = 1'000'000;

struct Dict {
  Cur begin = nullptr;  // "<<"
  Cur end = nullptr;    // its closing ">>"
};

// What an object becomes in the copy: the keys it loses and the entries it
// gains.
struct Rewrite {
  std::vector<std::string_view> drop;
  std::string add;
};

// One entry of a dictionary as its walk found it: the space before the
// key, the key, and the end of the value.
struct EntrySpan {
  Cur start = nullptr, name = nullptr, name_end = nullptr, after = nullptr;
};

struct Annot {
  uint32_t number = 0;
  Dict dict;
  // Its entries in the planner's list, kept where it may be rewritten, and
  // where their walk stopped (null: cut short by its guard).
  uint32_t spans_begin = 0, spans_end = 0;
  Cur spans_tail = nullptr;
  int64_t host = 0;  // the page object that lists it first
  bool keep = true;
  bool direct = false;  // written in the page's /Annots: numbered by the plan
  bool widget = false;
  int64_t irt = -1;
  int64_t popup_parent = -1;
};

struct ActionPlan;
struct Walked;
struct Listed;
std::string RewriteText(const Dict& d, const Rewrite& rw);

std::string RefText(int64_t number) {
  return std::to_string(number) + " 0 R";
}

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '<';
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  out += '>';
}

class Planner {
 public:
  Planner(const Document& doc, const PageList& pages, std::span<const int32_t> selection,
          AnnotationPlan& plan)
      : source_(doc.view()), doc_(doc), pages_(pages), selection_(selection), plan_(plan) {}

  void Run();
  int64_t CountListings(int64_t most) const;

 private:
  bool DictAt(Cur p, Dict& d) const;
  Cur Follow(Cur p) const;
  Cur Value(const Dict& d, std::string_view key) const;
  void Values(const Dict& d, std::span<const std::string_view> keys, std::span<Cur> out) const;
  bool DictValue(const Dict& d, std::string_view key, Dict& out) const;
  std::string NameValue(const Dict& d, std::string_view key) const;
  int64_t RefValue(const Dict& d, std::string_view key) const;
  bool ObjectDict(int64_t number, Dict& d) const;
  bool DecodeString(Cur p, std::string& out) const;

  void CollectStringNames();
  void CollectDestNames();
  int64_t ExplicitPage(Cur v, std::string& array) const;
  int64_t Resolve(Cur value, std::string& array, bool& named, int depth);
  int64_t ResolveShared(Cur value, std::string& array, bool& named, int depth) const;
  ActionPlan PlanAction(const Dict& action, int depth);
  bool PlanActionShared(const Dict& action, ActionPlan& out) const;
  template <typename ResolveDest>
  bool KeepsAction(std::span<const Cur> values, ActionPlan& out, ResolveDest&& resolve) const;
  std::string ChainEntry(Cur entry, int depth, bool& changed);
  std::string NextText(Cur value, int depth, bool& changed);
  void ClassifyAction(Cur value, Cur value_end, Annot& a, Rewrite& rw, bool link,
                      ActionPlan* planned);
  void ClassifyDest(Cur dest, Annot& a, Rewrite& rw, bool link);
  Walked Walk(const Listed& item) const;
  void Classify(const Listed& item, Walked& w);
  bool ListAnnots(int64_t page, std::vector<uint32_t>& numbers, std::vector<Listed>& listed);
  void ClassifyAll(const std::vector<Listed>& listed);
  void SettleReplies();
  void PlanFields();
  void ReadForm();
  void Compose();
  void CopyForRepeats(const std::vector<std::pair<int64_t, std::vector<uint32_t>>>& lists);

  SourceView source_;
  const Document& doc_;
  const PageList& pages_;
  std::span<const int32_t> selection_;
  AnnotationPlan& plan_;

  Dict catalog_;
  std::unordered_set<int64_t> chosen_;  // page object numbers
  std::vector<Annot> annots_;
  int64_t next_number_ = 0;       // the first number above the source's not yet used
  std::vector<EntrySpan> spans_;  // the entries of the annotations, in turn
  std::unordered_map<uint32_t, size_t> annot_index_;
  std::unordered_map<uint32_t, Rewrite> rewrites_;
  std::unordered_map<int64_t, bool> action_kept_;  // indirect actions planned
  bool string_names_read_ = false;
  // A name's value, and what it resolved to at `depth` (links to one
  // target are many; -2: not resolved yet).
  struct NamedDest {
    Cur value = nullptr;
    int depth = -1;
    int64_t page = -2;
    std::string array;
  };
  std::unordered_map<std::string, NamedDest> string_names_;
  // The names of the catalog's /Dests dictionary, read once: links to
  // names are many, and a scan of the dictionary for each is quadratic.
  bool dest_names_read_ = false;
  std::unordered_map<std::string, NamedDest> dest_names_;
  int64_t ResolveNamed(std::unordered_map<std::string, NamedDest>& map, const std::string& key,
                       std::string& array, bool& named, int depth);
  mutable std::vector<unsigned char> buffer_;
};

bool Planner::DictAt(Cur p, Dict& d) const {
  if (p == nullptr || source_.end - p < 2 || p[0] != '<' || p[1] != '<') return false;
  Cur end = FindDictionaryEnd(p + 2, source_.end);
  if (end == nullptr) return false;
  d = {p, end};
  return true;
}

// The value a reference at p names, or p itself.
Cur Planner::Follow(Cur p) const {
  if (p == nullptr || !IsDigit(*p)) return p;
  Cur q = p;
  int64_t number = ReadReference(q, source_.end);
  if (number < 0) return p;
  return LookupObject(source_, number);
}

Cur Planner::Value(const Dict& d, std::string_view key) const {
  Cur k = FindEntry(key, d.begin + 2, d.end);
  if (k == nullptr) return nullptr;
  Cur v = k + key.size();
  if (!SkipSpace(v, d.end) || v >= d.end) return nullptr;
  return v;
}

// The values of several keys, as Value gives each, in one walk of `d`.
void Planner::Values(const Dict& d, std::span<const std::string_view> keys,
                     std::span<Cur> out) const {
  std::fill(out.begin(), out.end(), nullptr);
  uint32_t found = 0;  // keys met, by bit
  const uint32_t all = (1u << keys.size()) - 1;
  Cur p = d.begin + 2;
  for (int guard = 0; guard < 1 << 20 && found != all; ++guard) {
    if (!SkipSpace(p, d.end) || *p != '/') return;
    Cur name_end = p + 1;
    while (name_end < d.end && !IsWhite(*name_end) && !IsDelimiter(*name_end)) ++name_end;
    for (size_t i = 0; i < keys.size(); ++i) {
      if ((found >> i & 1) != 0 || NameSpells(p, d.end, keys[i]) != name_end) continue;
      found |= 1u << i;
      Cur v = name_end;
      if (SkipSpace(v, d.end) && v < d.end) out[i] = v;
    }
    Cur next = SkipValue(name_end, d.end);
    if (next == nullptr) return;
    p = next;
  }
}

bool Planner::DictValue(const Dict& d, std::string_view key, Dict& out) const {
  return DictAt(Follow(Value(d, key)), out);
}

std::string Planner::NameValue(const Dict& d, std::string_view key) const {
  Cur v = Follow(Value(d, key));
  if (v == nullptr || *v != '/') return {};
  return NameBytes(v, source_.end);
}

int64_t Planner::RefValue(const Dict& d, std::string_view key) const {
  Cur v = Value(d, key);
  if (v == nullptr || !IsDigit(*v)) return -1;
  return ReadReference(v, d.end);
}

bool Planner::ObjectDict(int64_t number, Dict& d) const {
  return number > 0 && DictAt(LookupObject(source_, number), d);
}

bool Planner::DecodeString(Cur p, std::string& out) const {
  if (p == nullptr || (*p != '(' && *p != '<')) return false;
  // One buffer for every string: names are many and short.
  if (buffer_.empty()) buffer_.resize(65536);
  Cur q = p + 1;  // the readers start inside the delimiters
  int64_t n = *p == '(' ? ReadLiteralString(q, source_.end, buffer_.data(), buffer_.size())
                        : ReadHexString(q, source_.end, buffer_.data(), buffer_.size());
  if (n < 0) return false;
  out.assign(reinterpret_cast<const char*>(buffer_.data()), static_cast<size_t>(n));
  return true;
}

// The destinations of the catalog's /Dests dictionary, by their names.
void Planner::CollectDestNames() {
  dest_names_read_ = true;
  Dict dests;
  if (!DictValue(catalog_, "/Dests", dests)) return;
  for (Cur p = dests.begin + 2; SkipSpace(p, dests.end) && *p == '/';) {
    Cur after = nullptr;
    std::string key = NameBytes(p, dests.end, &after);
    p = after;
    if (p == nullptr || !SkipSpace(p, dests.end) || *p == '>') break;
    // The first of a name given twice holds, as a look-up of the key would.
    if (auto [it, added] = dest_names_.try_emplace(std::move(key)); added) it->second.value = p;
    p = SkipValue(p, dests.end);
    if (p == nullptr) break;
  }
}

// The string-named destinations of /Names /Dests, by their decoded names.
void Planner::CollectStringNames() {
  string_names_read_ = true;
  Dict names, root;
  if (!DictValue(catalog_, "/Names", names) || !DictValue(names, "/Dests", root)) return;
  std::vector<Dict> stack{root};
  std::unordered_set<int64_t> seen;
  size_t nodes = 0;
  while (!stack.empty() && nodes++ < kMaxNameNodes) {
    Dict node = stack.back();
    stack.pop_back();
    if (Cur kids = Follow(Value(node, "/Kids")); kids != nullptr && *kids == '[') {
      Cur end = SkipValue(kids, source_.end);
      for (Cur p = kids + 1; end != nullptr && SkipSpace(p, end) && *p != ']';) {
        int64_t number = ReadReference(p, end);
        Dict kid;
        if (number < 0) break;
        // Each node is taken once, and no more of them than the limit.
        if (seen.size() < kMaxNameNodes && seen.insert(number).second && ObjectDict(number, kid))
          stack.push_back(kid);
      }
      continue;
    }
    Cur list = Follow(Value(node, "/Names"));
    if (list == nullptr || *list != '[') continue;
    Cur end = SkipValue(list, source_.end);
    for (Cur p = list + 1; end != nullptr && SkipSpace(p, end) && *p != ']';) {
      std::string key;
      if (!DecodeString(p, key)) break;
      p = SkipValue(p, end);
      if (p == nullptr || !SkipSpace(p, end)) break;
      // The first of a name given twice holds.
      if (auto [it, added] = string_names_.try_emplace(std::move(key)); added) it->second.value = p;
      p = SkipValue(p, end);
      if (p == nullptr) break;
    }
  }
}

// The page object a destination names, and the explicit array (its text)
// that stands for it; -1 when it names no page of this source. `named`
// tells whether a name had to be looked up.
// The page an explicit destination array at v names, -1 when none.
int64_t Planner::ExplicitPage(Cur v, std::string& array) const {
  Cur end = SkipValue(v, source_.end);
  Cur p = v + 1;
  if (end == nullptr || !SkipSpace(p, end)) return -1;
  int64_t page = ReadReference(p, end);
  if (page < 0) return -1;
  array.assign(v, end);
  return page;
}

// Resolve without its caches and its buffer, for walks made side by side
// once the names are read: the same results.
int64_t Planner::ResolveShared(Cur value, std::string& array, bool& named, int depth) const {
  Cur v = Follow(value);
  if (v == nullptr || depth > 3) return -1;
  if (*v == '[') return ExplicitPage(v, array);
  Dict d;
  if (DictAt(v, d)) return ResolveShared(Value(d, "/D"), array, named, depth + 1);
  named = true;
  std::string key;
  const auto* map = &dest_names_;
  if (*v == '/') {
    key = NameBytes(v, source_.end);
  } else {
    map = &string_names_;
    unsigned char small[1024];
    std::vector<unsigned char> large;
    unsigned char* buffer = small;
    size_t size = sizeof small;
    for (;;) {
      Cur q = v + 1;
      int64_t n = *v == '('   ? ReadLiteralString(q, source_.end, buffer, size)
                  : *v == '<' ? ReadHexString(q, source_.end, buffer, size)
                              : -1;
      if (n == -2 && buffer == small) {
        large.resize(65536);
        buffer = large.data();
        size = large.size();
        continue;
      }
      if (n < 0) return -1;
      key.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      break;
    }
  }
  auto it = map->find(key);
  if (it == map->end()) return -1;
  array.clear();
  return ResolveShared(it->second.value, array, named, depth + 1);
}

int64_t Planner::Resolve(Cur value, std::string& array, bool& named, int depth) {
  Cur v = Follow(value);
  if (v == nullptr || depth > 3) return -1;
  if (*v == '[') return ExplicitPage(v, array);
  Dict d;
  if (DictAt(v, d)) return Resolve(Value(d, "/D"), array, named, depth + 1);
  named = true;
  if (*v == '/') {
    if (!dest_names_read_) CollectDestNames();
    return ResolveNamed(dest_names_, NameBytes(v, source_.end), array, named, depth);
  }
  std::string key;
  if (!DecodeString(v, key)) return -1;
  if (!string_names_read_) CollectStringNames();
  return ResolveNamed(string_names_, key, array, named, depth);
}

int64_t Planner::ResolveNamed(std::unordered_map<std::string, NamedDest>& map,
                              const std::string& key, std::string& array, bool& named, int depth) {
  auto it = map.find(key);
  if (it == map.end()) return -1;
  NamedDest& dest = it->second;
  if (dest.page == -2 || dest.depth != depth) {
    dest.array.clear();
    dest.page = Resolve(dest.value, dest.array, named, depth + 1);
    dest.depth = depth;
  }
  array = dest.array;
  return dest.page;
}

// The keys of an action its plan reads, in the order of their values.
constexpr std::string_view kActionKeys[] = {"/S", "/D", "/Next"};

// What an action becomes in the copy. A GoTo to a page not copied and the
// Launch and JavaScript kinds are left out, wherever in a chain they stand.
struct ActionPlan {
  bool keep = false;
  std::string dest;  // a named GoTo's explicit array, empty: as it stands
  bool next_changed = false;
  std::string next;  // the kept /Next chain (its text), empty: none
  Cur next_value = nullptr;
};

// Whether an action of its /S and /D is kept; a named GoTo's explicit
// destination goes to out.dest. `resolve` gives the page /D names.
template <typename ResolveDest>
bool Planner::KeepsAction(std::span<const Cur> values, ActionPlan& out,
                          ResolveDest&& resolve) const {
  Cur kind_value = Follow(values[0]);
  const std::string kind = kind_value != nullptr && *kind_value == '/'
                               ? NameBytes(kind_value, source_.end)
                               : std::string();
  if (kind == "Launch" || kind == "JavaScript") return false;
  if (kind == "GoTo") {
    bool named = false;
    if (!chosen_.contains(resolve(values[1], out.dest, named))) return false;
    if (!named) out.dest.clear();
  }
  return true;
}

ActionPlan Planner::PlanAction(const Dict& action, int depth) {
  ActionPlan out;
  Cur values[3];
  Values(action, kActionKeys, values);
  out.keep = KeepsAction(values, out, [this](Cur v, std::string& dest, bool& named) {
    return Resolve(v, dest, named, 0);
  });
  if (!out.keep) return out;
  out.next_value = values[2];
  if (out.next_value != nullptr) out.next = NextText(out.next_value, depth + 1, out.next_changed);
  return out;
}

// PlanAction for an action without a /Next chain, leaving the planner as
// it is; false for one with a chain.
bool Planner::PlanActionShared(const Dict& action, ActionPlan& out) const {
  Cur values[3];
  Values(action, kActionKeys, values);
  if (values[2] != nullptr) return false;
  out.keep = KeepsAction(values, out, [this](Cur v, std::string& dest, bool& named) {
    return ResolveShared(v, dest, named, 0);
  });
  return true;
}

Rewrite ActionRewrite(const ActionPlan& ap) {
  Rewrite rw;
  if (!ap.dest.empty()) {
    rw.drop.push_back("/D");
    rw.add += "/D " + ap.dest + "\n";
  }
  if (ap.next_changed) {
    rw.drop.push_back("/Next");
    if (!ap.next.empty()) rw.add += "/Next " + ap.next + "\n";
  }
  return rw;
}

// One entry of a /Next chain: its text in the copy, empty when it is left
// out. An indirect action is planned once (a chain may loop back to it) and
// rewritten under its own number.
std::string Planner::ChainEntry(Cur entry, int depth, bool& changed) {
  Cur end = SkipValue(entry, source_.end);
  if (end == nullptr) {
    changed = true;
    return {};
  }
  Dict d;
  if (IsDigit(*entry)) {
    Cur q = entry;
    const int64_t number = ReadReference(q, source_.end);
    if (number <= 0) return std::string(entry, end);
    // Reached again, or through a loop back to it (which passes only once
    // its kind and target were found to go with the copy).
    if (auto it = action_kept_.find(number); it != action_kept_.end()) {
      if (!it->second) changed = true;
      return it->second ? RefText(number) : std::string();
    }
    action_kept_[number] = true;
    ActionPlan ap;
    if (ObjectDict(number, d)) ap = PlanAction(d, depth);
    if (!ap.keep) {
      action_kept_[number] = false;
      changed = true;
      return {};
    }
    if (Rewrite rw = ActionRewrite(ap); !rw.drop.empty())
      rewrites_[static_cast<uint32_t>(number)] = rw;
    return RefText(number);
  }
  if (!DictAt(entry, d)) return std::string(entry, end);
  const ActionPlan ap = PlanAction(d, depth);
  if (!ap.keep) {
    changed = true;
    return {};
  }
  const Rewrite rw = ActionRewrite(ap);
  if (rw.drop.empty()) return std::string(entry, end);
  changed = true;
  std::string text = RewriteText(d, rw);
  text.pop_back();  // its closing newline
  return text;
}

// A /Next value (an action or an array of them) with the entries left out
// that do not go with the copy; `changed` tells whether any were. Chains
// deeper than the limit end there.
std::string Planner::NextText(Cur value, int depth, bool& changed) {
  constexpr int kMaxChainDepth = 32;
  if (depth > kMaxChainDepth) {
    changed = true;
    return {};
  }
  if (*value != '[') return ChainEntry(value, depth, changed);
  Cur end = SkipValue(value, source_.end);
  if (end == nullptr) {
    changed = true;
    return {};
  }
  std::string text;
  for (Cur p = value + 1; SkipSpace(p, end) && *p != ']';) {
    Cur next = SkipValue(p, end);
    if (next == nullptr) break;
    std::string entry = ChainEntry(p, depth, changed);
    if (!entry.empty()) text += " " + entry;
    p = next;
  }
  if (!changed) return std::string(value, end);
  return text.empty() ? std::string() : "[" + text + " ]";
}

// `planned`: the action's plan made beside the walk, if it was.
void Planner::ClassifyAction(Cur value, Cur value_end, Annot& a, Rewrite& rw, bool link,
                             ActionPlan* planned) {
  Dict action;
  // A direct action's end is known from the walk that found it.
  if (value_end != nullptr && *value == '<' && value_end - value >= 4 && value[1] == '<' &&
      value_end[-1] == '>' && value_end[-2] == '>') {
    action = {value, value_end - 2};
  } else if (!DictAt(Follow(value), action)) {
    return;
  }
  int64_t number = -1;
  if (IsDigit(*value)) {
    Cur q = value;
    number = ReadReference(q, source_.end);
    if (number > 0 && !action_kept_.emplace(number, true).second) number = -1;
  }
  const ActionPlan ap =
      planned != nullptr && number < 0 ? std::move(*planned) : PlanAction(action, 0);
  if (number > 0 && !ap.keep) action_kept_[number] = false;
  if (!ap.keep) {
    if (link) {
      a.keep = false;
    } else {
      rw.drop.push_back("/A");
    }
    return;
  }
  // An indirect action may be reached from a chain as well: its own
  // rewrite holds for both.
  if (number > 0) {
    if (Rewrite own = ActionRewrite(ap); !own.drop.empty())
      rewrites_[static_cast<uint32_t>(number)] = std::move(own);
  }
  if (!ap.dest.empty()) {
    rw.drop.push_back("/A");
    std::string next;
    if (ap.next_changed) {
      next = ap.next;
    } else if (ap.next_value != nullptr) {
      Cur end = SkipValue(ap.next_value, action.end);
      if (end != nullptr) next.assign(ap.next_value, end);
    }
    rw.add += "/A << /S /GoTo /D " + ap.dest + (next.empty() ? "" : " /Next " + next) + " >>\n";
  } else if (ap.next_changed && !IsDigit(*value)) {
    rw.drop.push_back("/A");
    rw.add += "/A " + RewriteText(action, ActionRewrite(ap));
  }
}

void Planner::ClassifyDest(Cur dest, Annot& a, Rewrite& rw, bool link) {
  std::string array;
  bool named = false;
  int64_t page = Resolve(dest, array, named, 0);
  if (!chosen_.contains(page)) {
    if (link) a.keep = false;
    rw.drop.push_back("/Dest");
  } else if (named) {
    rw.drop.push_back("/Dest");
    rw.add += "/Dest " + array + "\n";
  }
}

// The values of the keys an annotation is judged by, in one pass over its
// dictionary (a manual has tens of thousands of links).
struct AnnotKeys {
  Cur subtype = nullptr, action = nullptr, dest = nullptr, irt = nullptr, parent = nullptr,
      page = nullptr, additional = nullptr;
  Cur action_end = nullptr;  // just after the /A value
};

// The entries walked are added to `spans`; `tail` is where the walk
// stopped, null when its guard cut it short.
AnnotKeys ReadAnnotKeys(const Dict& d, std::vector<EntrySpan>& spans, Cur& tail) {
  AnnotKeys k;
  const std::pair<std::string_view, Cur AnnotKeys::*> wanted[] = {
      {"/Subtype", &AnnotKeys::subtype}, {"/A", &AnnotKeys::action},
      {"/Dest", &AnnotKeys::dest},       {"/IRT", &AnnotKeys::irt},
      {"/Parent", &AnnotKeys::parent},   {"/P", &AnnotKeys::page},
      {"/AA", &AnnotKeys::additional}};
  Cur p = d.begin + 2;
  for (int guard = 0; guard < 1 << 16; ++guard) {
    tail = p;
    if (!SkipSpace(p, d.end) || *p != '/') break;
    Cur name_end = p + 1;
    while (name_end < d.end && !IsWhite(*name_end) && !IsDelimiter(*name_end)) ++name_end;
    Cur value = name_end;
    if (!SkipSpace(value, d.end) || value >= d.end) break;
    // A name without a #-escape has the length it is spelled with.
    const size_t length = static_cast<size_t>(name_end - p);
    const bool plain = std::memchr(p, '#', length) == nullptr;
    bool action = false;
    for (const auto& [key, field] : wanted) {
      if ((!plain || key.size() == length) && NameIs(p, name_end, key)) {
        k.*field = value;
        action = field == &AnnotKeys::action;
        if (action) k.action_end = nullptr;
      }
    }
    Cur after = SkipValue(value, d.end);
    if (after == nullptr) break;
    if (action) k.action_end = after;
    spans.push_back({tail, p, name_end, after});
    p = after;
    tail = nullptr;
  }
  return k;
}

// The walk of one annotation's entries, which reads only the source: the
// walks of a page list are made side by side.
struct Walked {
  bool ok = false;
  Dict dict;
  AnnotKeys keys;
  std::vector<EntrySpan> spans;
  Cur tail = nullptr;
  bool action_planned = false;  // a direct action's plan, made with the walk
  ActionPlan action;
};

// One annotation the pages list, in their order.
struct Listed {
  uint32_t number;
  int64_t host;
  Dict direct;  // begin null: an indirect one
};

Walked Planner::Walk(const Listed& item) const {
  Walked w;
  const bool direct = item.direct.begin != nullptr;
  // The walk of the entries finds the dictionary's end as well; only one
  // that stops short is found the slower way and walked again.
  Cur body = direct ? item.direct.begin : LookupObject(source_, item.number);
  if (body == nullptr || source_.end - body < 2 || body[0] != '<' || body[1] != '<') return w;
  Dict& d = w.dict;
  d = {body, direct ? item.direct.end : source_.end};
  w.keys = ReadAnnotKeys(d, w.spans, w.tail);
  if (direct) {
    // Its end is known.
  } else if (Cur t = w.tail; t != nullptr && SkipSpace(t, source_.end) && source_.end - t >= 2 &&
                             t[0] == '>' && t[1] == '>') {
    d.end = t;
  } else {
    w.spans.clear();
    if (!DictAt(body, d)) return w;
    w.keys = ReadAnnotKeys(d, w.spans, w.tail);
  }
  w.ok = true;
  // A direct action as ClassifyAction takes one.
  Cur v = w.keys.action, end = w.keys.action_end;
  if (v != nullptr && end != nullptr && *v == '<' && end - v >= 4 && v[1] == '<' &&
      end[-1] == '>' && end[-2] == '>')
    w.action_planned = PlanActionShared(Dict{v, end - 2}, w.action);
  return w;
}

void Planner::Classify(const Listed& item, Walked& w) {
  const uint32_t number = item.number;
  const int64_t host = item.host;
  if (annot_index_.contains(number)) return;
  annot_index_[number] = annots_.size();
  Annot& a = annots_.emplace_back();
  a.number = number;
  a.host = host;
  a.direct = item.direct.begin != nullptr;
  a.spans_begin = static_cast<uint32_t>(spans_.size());
  if (!w.ok) {
    a.keep = false;
    return;
  }
  const Dict& d = a.dict = w.dict;
  const AnnotKeys& k = w.keys;
  a.spans_tail = w.tail;
  spans_.insert(spans_.end(), w.spans.begin(), w.spans.end());
  const std::string subtype =
      k.subtype != nullptr && *k.subtype == '/' ? NameBytes(k.subtype, d.end) : std::string();
  const bool link = subtype == "Link";
  Rewrite rw;
  // /P, where it is given, names the page that lists the annotation.
  if (Cur p = k.page; p != nullptr && (!IsDigit(*p) || ReadReference(p, d.end) != host)) {
    rw.drop.push_back("/P");
    rw.add = "/P " + RefText(host) + "\n";
  }
  if (k.additional != nullptr) rw.drop.push_back("/AA");
  if (k.action != nullptr)
    ClassifyAction(k.action, k.action_end, a, rw, link, w.action_planned ? &w.action : nullptr);
  if (k.dest != nullptr) ClassifyDest(k.dest, a, rw, link);
  // No field can list a direct widget: it goes as the annotation it is.
  a.widget = subtype == "Widget" && !a.direct;
  if (Cur p = k.irt; p != nullptr && IsDigit(*p)) a.irt = ReadReference(p, d.end);
  if (Cur p = k.parent; subtype == "Popup" && p != nullptr && IsDigit(*p))
    a.popup_parent = ReadReference(p, d.end);
  // Only what may be rewritten keeps its entries.
  if (rw.drop.empty() && !a.widget) spans_.resize(a.spans_begin);
  a.spans_end = static_cast<uint32_t>(spans_.size());
  if (!rw.drop.empty()) rewrites_[number] = std::move(rw);
}

// Replies and popups go only with what they belong to. A reply follows
// the chain of replies above it once, marking all it passes, so a chain of
// any length (or a loop, which is dropped) costs its length.
void Planner::SettleReplies() {
  enum : uint8_t { kOpen, kOnPath, kKept, kDropped };
  std::vector<uint8_t> state(annots_.size(), kOpen);
  auto index_of = [&](int64_t number) -> int64_t {
    auto it = annot_index_.find(static_cast<uint32_t>(number));
    return it == annot_index_.end() ? -1 : static_cast<int64_t>(it->second);
  };
  std::vector<size_t> path;
  for (size_t i = 0; i < annots_.size(); ++i) {
    path.clear();
    uint8_t result = kKept;
    for (int64_t j = static_cast<int64_t>(i);;) {
      const size_t at = static_cast<size_t>(j);
      if (state[at] == kKept || state[at] == kDropped) {
        result = state[at];
        break;
      }
      if (state[at] == kOnPath || !annots_[at].keep) {
        result = kDropped;
        break;
      }
      state[at] = kOnPath;
      path.push_back(at);
      if (annots_[at].irt < 0) break;
      j = index_of(annots_[at].irt);
      if (j < 0) {
        result = kDropped;
        break;
      }
    }
    for (size_t at : path) state[at] = result;
  }
  for (size_t i = 0; i < annots_.size(); ++i) {
    Annot& a = annots_[i];
    if (state[i] == kDropped) a.keep = false;
    if (a.keep && a.popup_parent >= 0) {
      const int64_t parent = index_of(a.popup_parent);
      a.keep = parent >= 0 && state[static_cast<size_t>(parent)] == kKept &&
               annots_[static_cast<size_t>(parent)].popup_parent < 0;
    }
  }
}

// The fields above the kept widgets, each with only its kept kids.
void Planner::PlanFields() {
  std::map<uint32_t, std::vector<uint32_t>> kids;  // field: kept kids, in order found
  std::unordered_set<uint64_t> edges;              // field << 32 | kid, once each
  std::unordered_set<uint32_t> roots;
  std::unordered_map<uint32_t, bool> signature;
  std::unordered_set<uint32_t> form_nodes;
  for (const Annot& a : annots_) {
    if (!a.keep || !a.widget) continue;
    uint32_t at = a.number;
    std::vector<uint32_t> chain{at};
    for (;;) {
      Dict d;
      int64_t parent = ObjectDict(at, d) ? RefValue(d, "/Parent") : -1;
      Dict pd;
      if (parent <= 0 || chain.size() > 64 ||
          std::find(chain.begin(), chain.end(), parent) != chain.end() || !ObjectDict(parent, pd)) {
        if (roots.insert(at).second) plan_.root_fields.push_back(at);
        // A root lists no parent: one that names a field it reaches, or
        // no field at all, would leave a loop or a loose end.
        if (parent > 0) rewrites_[at].drop.push_back("/Parent");
        break;
      }
      if (edges.insert(static_cast<uint64_t>(parent) << 32 | at).second)
        kids[static_cast<uint32_t>(parent)].push_back(at);
      at = static_cast<uint32_t>(parent);
      chain.push_back(at);
    }
    for (uint32_t node : chain) {
      if (form_nodes.insert(node).second) plan_.form_objects.push_back(node);
    }
    // /FT is inherited: a signature anywhere on the chain makes every node
    // below it a signature field.
    bool sig = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Dict d;
      if (ObjectDict(*it, d)) {
        std::string ft = NameValue(d, "/FT");
        if (!ft.empty()) sig = ft == "Sig";
      }
      if (sig) signature[*it] = true;
    }
  }
  for (auto& [field, kept] : kids) {
    Dict d;
    if (!ObjectDict(field, d)) continue;
    // Kids in the order the field lists them, then any it does not list.
    std::unordered_set<uint32_t> left(kept.begin(), kept.end());
    std::vector<uint32_t> ordered;
    if (Cur list = Follow(Value(d, "/Kids")); list != nullptr && *list == '[') {
      Cur end = SkipValue(list, source_.end);
      for (Cur p = list + 1; end != nullptr && SkipSpace(p, end) && *p != ']';) {
        int64_t number = ReadReference(p, end);
        if (number < 0) break;
        if (left.erase(static_cast<uint32_t>(number)) > 0)
          ordered.push_back(static_cast<uint32_t>(number));
      }
    }
    for (uint32_t k : kept) {
      if (left.erase(k) > 0) ordered.push_back(k);
    }
    Rewrite& rw = rewrites_[field];
    rw.drop.insert(rw.drop.end(), {"/Kids", "/AA"});
    rw.add += "/Kids [";
    for (uint32_t k : ordered) rw.add += " " + RefText(k);
    rw.add += " ]\n";
  }
  for (const auto& [field, sig] : signature) {
    if (sig) rewrites_[field].drop.push_back("/V");
  }
}

void Planner::ReadForm() {
  Dict form;
  if (plan_.root_fields.empty() || !DictValue(catalog_, "/AcroForm", form)) return;
  auto text = [&](std::string_view key) {
    Cur v = Value(form, key);
    Cur end = v == nullptr ? nullptr : SkipValue(v, form.end + 2);
    return end == nullptr ? std::string() : std::string(v, end);
  };
  plan_.resources = text("/DR");
  plan_.appearance = text("/DA");
  Cur need = Follow(Value(form, "/NeedAppearances"));
  plan_.need_appearances = need != nullptr && StartsWith(need, source_.end, "true");
}

bool Dropped(const Rewrite& rw, Cur name, Cur name_end) {
  return std::any_of(rw.drop.begin(), rw.drop.end(),
                     [&](std::string_view key) { return NameIs(name, name_end, key); });
}

void CloseRewrite(std::string& out, const Rewrite& rw) {
  if (!out.empty() && !IsWhite(out.back())) out += '\n';
  out += rw.add;
  out += ">>\n";
}

// RewriteText from the entries an earlier walk of `d` found.
std::string RewriteEntries(const Dict& d, const Rewrite& rw, std::span<const EntrySpan> spans,
                           Cur tail) {
  std::string out;
  out.reserve(static_cast<size_t>(d.end - d.begin) + rw.add.size() + 8);
  out += "<<";
  for (const EntrySpan& e : spans)
    out.append(e.start, Dropped(rw, e.name, e.name_end) ? e.name : e.after);
  out.append(tail, d.end);
  CloseRewrite(out, rw);
  return out;
}

// Copies `d` without the dropped keys, with the new entries before ">>".
std::string RewriteText(const Dict& d, const Rewrite& rw) {
  std::string out = "<<";
  Cur p = d.begin + 2;
  for (;;) {
    Cur start = p;
    if (!SkipSpace(p, d.end) || p >= d.end || *p != '/') {
      out.append(start, d.end);
      break;
    }
    Cur value = p + 1;
    while (value < d.end && !IsWhite(*value) && !IsDelimiter(*value)) ++value;
    Cur v = value;
    Cur after = SkipSpace(v, d.end) ? SkipValue(v, d.end) : nullptr;
    if (after == nullptr) {
      out.append(start, d.end);
      break;
    }
    out.append(start, Dropped(rw, p, value) ? p : after);
    p = after;
  }
  CloseRewrite(out, rw);
  return out;
}

void Planner::Compose() {
  for (const Annot& a : annots_) {
    if (!a.keep) plan_.blocked.insert(a.number);
    // A direct annotation is written from the plan under its new number.
    if (a.keep && a.direct && !rewrites_.contains(a.number))
      plan_.replaced[a.number] = std::string(a.dict.begin, a.dict.end + 2) + "\n";
  }
  // The texts are made side by side: each reads only its source and rewrite.
  std::vector<std::pair<uint32_t, const Rewrite*>> jobs;
  for (const auto& [number, rw] : rewrites_) {
    auto it = annot_index_.find(number);
    if (it == annot_index_.end() || annots_[it->second].keep) jobs.push_back({number, &rw});
  }
  std::vector<std::string> texts(jobs.size());
  std::vector<char> made(jobs.size(), 0);
  constexpr size_t kRun = 512;
  ParallelFor((jobs.size() + kRun - 1) / kRun, WorkersFor(jobs.size(), 4 * kRun), [&](size_t r) {
    for (size_t i = r * kRun; i < std::min(jobs.size(), (r + 1) * kRun); ++i) {
      const auto& [number, rw] = jobs[i];
      auto it = annot_index_.find(number);
      Dict d;
      if (it != annot_index_.end()) {
        const Annot& a = annots_[it->second];
        const auto spans = std::span(spans_).subspan(a.spans_begin, a.spans_end - a.spans_begin);
        texts[i] = a.spans_tail == nullptr ? RewriteText(a.dict, *rw)
                                           : RewriteEntries(a.dict, *rw, spans, a.spans_tail);
        made[i] = 1;
      } else if (ObjectDict(number, d)) {
        texts[i] = RewriteText(d, *rw);
        made[i] = 1;
      }
    }
  });
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (made[i] != 0) plan_.replaced[jobs[i].first] = std::move(texts[i]);
  }
}

// `text` (a dictionary closed by ">>\n") with the references of `renumber`
// changed, and the value of its /P made `page`.
std::string RenumberText(std::string_view text,
                         const std::unordered_map<int64_t, int64_t>& renumber, int64_t page) {
  std::string out;
  Cur p = text.data();
  Cur end = p + text.size();
  bool after_p = false;  // the last name was the top-level key /P
  int depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '(') {
      Cur close = SkipLiteralString(p, end);
      Cur to = close == nullptr ? end : close + 1;
      out.append(p, to);
      p = to;
    } else if (c == '<' && p + 1 < end && p[1] != '<') {
      Cur close = static_cast<Cur>(std::memchr(p, '>', static_cast<size_t>(end - p)));
      Cur to = close == nullptr ? end : close + 1;
      out.append(p, to);
      p = to;
    } else if (c == '/') {
      Cur q = p + 1;
      while (q < end && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
      after_p = depth == 1 && NameIs(p, q, "/P");
      out.append(p, q);
      p = q;
    } else if (IsDigit(c)) {
      Cur q = p;
      const int saved = ReaderError();
      const int64_t number = ReadReference(q, end);
      ReaderError() = saved;
      if (number >= 0) {
        auto it = renumber.find(number);
        const int64_t to = after_p ? page : it != renumber.end() ? it->second : -1;
        out.append(to >= 0 ? RefText(to) : std::string(p, q));
        after_p = false;
        p = q;
      } else {
        while (q < end && IsDigit(*q)) ++q;
        if (q == p) ++q;
        out.append(p, q);
        p = q;
      }
    } else if (StartsWith(p, end, "<<") || StartsWith(p, end, ">>")) {
      depth += c == '<' ? 1 : -1;
      after_p = false;
      out.append(p, p + 2);
      p += 2;
    } else {
      if (!IsWhite(c)) after_p = false;
      out += c;
      ++p;
    }
  }
  return out;
}

// A page chosen more than once gets, for each later occurrence, copies of
// its annotations that point at one another and name their own page; a
// link still goes to the first copy of its target.
void Planner::CopyForRepeats(const std::vector<std::pair<int64_t, std::vector<uint32_t>>>& lists) {
  std::unordered_map<int64_t, const std::vector<uint32_t>*> by_index;
  for (const auto& [index, numbers] : lists) by_index[index] = &numbers;
  int64_t next = next_number_;
  std::unordered_set<int32_t> first;
  for (size_t k = 0; k < selection_.size(); ++k) {
    const int32_t index = selection_[k];
    if (first.insert(index).second) continue;
    auto found = by_index.find(index);
    if (found == by_index.end()) continue;
    const std::vector<uint32_t>& numbers = *found->second;
    // Beyond the numbers a file may hold the copies would share instead.
    if (next + static_cast<int64_t>(numbers.size()) + 1 > limits::kMaxObjectNumber) return;
    const int64_t page = next++;
    std::unordered_map<int64_t, int64_t> renumber;
    for (uint32_t n : numbers) {
      const Annot& a = annots_[annot_index_[n]];
      if (a.keep && !a.widget && !renumber.contains(n)) renumber[n] = next++;
    }
    std::string list;
    for (uint32_t n : numbers) {
      const Annot& a = annots_[annot_index_[n]];
      if (!a.keep) continue;
      auto copy = renumber.find(n);
      if (copy == renumber.end()) {
        list += " " + RefText(n);
        continue;
      }
      list += " " + RefText(copy->second);
      auto replaced = plan_.replaced.find(n);
      const std::string text = replaced != plan_.replaced.end()
                                   ? replaced->second
                                   : std::string(a.dict.begin, a.dict.end + 2) + "\n";
      plan_.replaced[static_cast<uint32_t>(copy->second)] = RenumberText(text, renumber, page);
    }
    if (list.empty()) continue;
    plan_.occurrence_pages[static_cast<uint32_t>(page)] = static_cast<int64_t>(k);
    plan_.occurrence_annots[static_cast<int64_t>(k)] = "/Annots [" + list + " ]\n";
    plan_.max_number = next - 1;
  }
}

// Classifies the annotations the page lists, in their order, into
// `numbers`. A direct one takes a number above the source's.
bool Planner::ListAnnots(int64_t page, std::vector<uint32_t>& numbers,
                         std::vector<Listed>& listed) {
  Dict d;
  if (!ObjectDict(page, d)) return false;
  Cur list = Follow(Value(d, "/Annots"));
  if (list == nullptr || *list != '[') return false;
  Cur end = SkipValue(list, source_.end);
  for (Cur p = list + 1; end != nullptr && SkipSpace(p, end) && *p != ']';) {
    Cur q = p;
    Dict direct;
    if (*p == '<' && DictAt(p, direct) && direct.end + 2 <= end) {
      p = direct.end + 2;
      if (next_number_ >= limits::kMaxObjectNumber) continue;
      const auto number = static_cast<uint32_t>(next_number_++);
      listed.push_back({number, page, direct});
      numbers.push_back(number);
      continue;
    }
    int64_t number = ReadReference(q, end);
    if (number <= 0 || number > limits::kMaxObjectNumber) {
      p = SkipValue(p, end);
      if (p == nullptr) break;
      continue;
    }
    p = q;
    listed.push_back({static_cast<uint32_t>(number), page, Dict{}});
    numbers.push_back(static_cast<uint32_t>(number));
  }
  return true;
}

// The entries of the chosen pages' /Annots arrays, counted no further than
// past `most`: pages that share one array list it for each page.
int64_t Planner::CountListings(int64_t most) const {
  int64_t total = 0;
  std::unordered_set<int32_t> done;
  for (int32_t index : selection_) {
    if (index < 0 || static_cast<size_t>(index) >= pages_.size() || !done.insert(index).second)
      continue;
    Dict d;
    if (!ObjectDict(pages_[static_cast<size_t>(index)].number, d)) continue;
    Cur list = Follow(Value(d, "/Annots"));
    if (list == nullptr || *list != '[') continue;
    Cur end = SkipValue(list, source_.end);
    for (Cur p = list + 1; end != nullptr && SkipSpace(p, end) && *p != ']';) {
      if (++total > most) return total;
      p = SkipValue(p, end);
      if (p == nullptr) break;
    }
  }
  return total;
}

// The annotations are walked on the pool in runs, then judged in their
// order (what one link resolves is kept for the next).
void Planner::ClassifyAll(const std::vector<Listed>& listed) {
  if (listed.empty()) return;
  // The walks resolve names too: read them before.
  if (!dest_names_read_) CollectDestNames();
  if (!string_names_read_) CollectStringNames();
  // An annotation that pages list again is walked once.
  std::vector<size_t> first;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (seen.insert(listed[i].number).second) first.push_back(i);
  }
  constexpr size_t kRun = 512;
  std::vector<Walked> walked(first.size());
  const size_t runs = (first.size() + kRun - 1) / kRun;
  ParallelFor(runs, WorkersFor(first.size(), 4 * kRun), [&](size_t r) {
    for (size_t k = r * kRun; k < std::min(first.size(), (r + 1) * kRun); ++k)
      walked[k] = Walk(listed[first[k]]);
  });
  for (size_t k = 0; k < first.size(); ++k) Classify(listed[first[k]], walked[k]);
}

void Planner::Run() {
  next_number_ = source_.table->MaxNumber() + 1;
  if (!ObjectDict(doc_.root_number, catalog_)) return;
  for (int32_t index : selection_) {
    if (index >= 0 && static_cast<size_t>(index) < pages_.size() &&
        pages_[static_cast<size_t>(index)].number > 0)
      chosen_.insert(pages_[static_cast<size_t>(index)].number);
  }
  std::vector<std::pair<int64_t, std::vector<uint32_t>>> lists;  // page index: its annotations
  std::unordered_set<int32_t> done;
  std::vector<Listed> listed;
  for (int32_t index : selection_) {
    if (index < 0 || static_cast<size_t>(index) >= pages_.size() || !done.insert(index).second)
      continue;
    const int64_t page = pages_[static_cast<size_t>(index)].number;
    std::vector<uint32_t> numbers;
    if (ListAnnots(page, numbers, listed)) lists.push_back({index, std::move(numbers)});
  }
  ClassifyAll(listed);
  if (next_number_ > source_.table->MaxNumber() + 1) plan_.max_number = next_number_ - 1;
  SettleReplies();
  PlanFields();
  ReadForm();
  Compose();
  for (const auto& [index, numbers] : lists) {
    std::string text;
    for (uint32_t n : numbers) {
      if (annots_[annot_index_[n]].keep) text += " " + RefText(n);
    }
    if (!text.empty()) plan_.page_annots[index] = "/Annots [" + text + " ]\n";
  }
  CopyForRepeats(lists);
}

}  // namespace

AnnotationPlan PlanAnnotations(const Document& doc, const PageList& pages,
                               std::span<const int32_t> selection) {
  AnnotationPlan plan;
  const int saved = ReaderError();
  Planner(doc, pages, selection, plan).Run();
  ReaderError() = saved;
  return plan;
}

int64_t CountAnnotationListings(const Document& doc, const PageList& pages,
                                std::span<const int32_t> selection, int64_t most) {
  AnnotationPlan unused;
  const int saved = ReaderError();
  const int64_t count = Planner(doc, pages, selection, unused).CountListings(most);
  ReaderError() = saved;
  return count;
}

void RenameFields(const Document& doc, int64_t input, FieldNames& names, AnnotationPlan& plan) {
  const int saved = ReaderError();
  const SourceView source = doc.view();
  std::vector<unsigned char> buffer(65536);
  std::vector<std::string> used;
  for (uint32_t root : plan.root_fields) {
    // The root as the copy writes it: the plan's text, else the source's.
    auto replaced = plan.replaced.find(root);
    Dict d;
    if (replaced != plan.replaced.end()) {
      const std::string& text = replaced->second;
      d = {text.data(), text.data() + text.size() - 3};  // before ">>\n"
    } else if (Cur body = LookupObject(source, root);
               body == nullptr || source.end - body < 2 || body[0] != '<' || body[1] != '<' ||
               (d.end = FindDictionaryEnd(body + 2, source.end)) == nullptr) {
      continue;
    } else {
      d.begin = body;
    }
    Cur t = FindEntry("/T", d.begin + 2, d.end);
    Cur v = t == nullptr ? nullptr : t + 2;
    if (v == nullptr || !SkipSpace(v, d.end)) continue;
    Cur limit = replaced != plan.replaced.end() ? d.end : source.end;
    if (IsDigit(*v)) {
      Cur q = v;
      const int64_t number = ReadReference(q, d.end);
      v = number < 0 ? nullptr : LookupObject(source, number);
      limit = source.end;
    }
    if (v == nullptr || (*v != '(' && *v != '<')) continue;
    Cur q = v + 1;  // the readers start inside the delimiters
    const int64_t n = *v == '(' ? ReadLiteralString(q, limit, buffer.data(), buffer.size())
                                : ReadHexString(q, limit, buffer.data(), buffer.size());
    if (n < 0) continue;
    std::string name(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    if (input > 1 && names.contains(name)) {
      const bool utf16 = name.size() >= 2 && name[0] == '\xFE' && name[1] == '\xFF';
      auto suffix = [&](int64_t k) {
        std::string text = "-" + std::to_string(k);
        if (!utf16) return text;
        std::string wide;
        for (char c : text) wide += std::string{'\0', c};
        return wide;
      };
      // "-K", then "-K-2", "-K-3" ...: never longer than one more suffix.
      const std::string base = name + suffix(input);
      name = base;
      for (int64_t j = 2; names.contains(name); ++j) name = base + suffix(j);
      Rewrite rw;
      rw.drop.push_back("/T");
      rw.add = "/T ";
      AppendHex(rw.add, name);
      rw.add += "\n";
      plan.replaced[root] = RewriteText(d, rw);
    }
    used.push_back(name);
  }
  names.insert(used.begin(), used.end());
  ReaderError() = saved;
}

namespace {

// The dictionary whose "<<" is at p (after following a reference), or false.
bool DictionaryAt(const SourceView& source, Cur p, Cur limit, Dict& d) {
  if (p != nullptr && IsDigit(*p)) {
    Cur q = p;
    const int64_t number = ReadReference(q, limit);
    if (number < 0) return false;
    p = LookupObject(source, number);
    limit = source.end;
  }
  if (p == nullptr || limit - p < 2 || p[0] != '<' || p[1] != '<') return false;
  Cur end = FindDictionaryEnd(p + 2, limit);
  if (end == nullptr) return false;
  d = {p, end};
  return true;
}

// Calls f(name start, name end, value start, value end) for each entry.
template <typename F>
void ForEachEntry(const Dict& d, F f) {
  Cur p = d.begin + 2;
  for (int guard = 0; guard < 1 << 16; ++guard) {
    if (!SkipSpace(p, d.end) || *p != '/') return;
    Cur name_end = p + 1;
    while (name_end < d.end && !IsWhite(*name_end) && !IsDelimiter(*name_end)) ++name_end;
    Cur value = name_end;
    if (!SkipSpace(value, d.end) || value >= d.end) return;
    Cur after = SkipValue(value, d.end);
    if (after == nullptr) return;
    f(p, name_end, value, after);
    p = after;
  }
}

std::string DecodedString(Cur p, Cur limit) {
  if (p == nullptr || p >= limit || (*p != '(' && *p != '<')) return {};
  std::vector<unsigned char> buffer(std::min<size_t>(static_cast<size_t>(limit - p), 65536));
  Cur q = p + 1;
  const int64_t n = *p == '(' ? ReadLiteralString(q, limit, buffer.data(), buffer.size())
                              : ReadHexString(q, limit, buffer.data(), buffer.size());
  if (n < 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

std::string LiteralString(std::string_view bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      out += '\\';
      for (int shift : {6, 3, 0}) out += static_cast<char>('0' + (c >> shift & 7));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// A /DA with the font names of `renamed` changed.
std::string RenameInAppearance(const std::string& da,
                               const std::map<std::string, std::string>& renamed) {
  std::string out;
  Cur p = da.data();
  Cur end = p + da.size();
  while (p < end) {
    if (*p != '/') {
      out += *p++;
      continue;
    }
    Cur q = p + 1;
    while (q < end && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
    auto it = renamed.find(NameBytes(p, q));
    out += it == renamed.end() ? std::string(p, q) : "/" + it->second;
    p = q;
  }
  return out;
}

}  // namespace

void MergeFormResources(const Document& doc, int64_t input, FormResources& form,
                        AnnotationPlan& plan) {
  if (plan.root_fields.empty()) return;
  const int saved = ReaderError();
  const SourceView source = doc.view();
  std::map<std::string, std::string> renamed_fonts;  // decoded name: new spelling
  std::map<std::string, std::set<std::string>> used;
  std::string dr = "<<";
  Dict resources;
  const std::string& given = plan.resources;
  if (DictionaryAt(source, given.data(), given.data() + given.size(), resources)) {
    ForEachEntry(resources, [&](Cur kind, Cur kind_end, Cur value, Cur value_end) {
      const std::string kind_name = NameBytes(kind, kind_end);
      Dict entries;
      // Entries of other kinds than dictionaries (a /ProcSet) go as they are.
      if (!DictionaryAt(source, value, value_end, entries)) {
        dr.append(" ").append(kind, value_end);
        return;
      }
      dr.append(" ").append(kind, kind_end).append(" <<");
      std::set<std::string>& earlier = form.names[kind_name];
      ForEachEntry(entries, [&](Cur name, Cur name_end, Cur v, Cur v_end) {
        std::string decoded = NameBytes(name, name_end);
        std::string spelled(name + 1, name_end);
        if (input > 1 && earlier.contains(decoded)) {
          const std::string base = "-" + std::to_string(input);
          std::string suffix = base;
          for (int64_t j = 2; earlier.contains(decoded + suffix); ++j)
            suffix = base + "-" + std::to_string(j);
          if (kind_name == "Font") renamed_fonts[decoded] = spelled + suffix;
          decoded += suffix;
          spelled += suffix;
        }
        used[kind_name].insert(decoded);
        dr.append(" /").append(spelled).append(" ").append(v, v_end);
      });
      dr += " >>";
    });
  }
  plan.resources = dr + " >>";
  for (auto& [kind, names] : used) form.names[kind].insert(names.begin(), names.end());

  // The /DA this source's fields inherit, and whether it is the output's.
  const std::string& form_da = plan.appearance;
  const std::string inherited = RenameInAppearance(
      DecodedString(form_da.data(), form_da.data() + form_da.size()), renamed_fonts);
  if (!form.found) {
    form.found = true;
    form.appearance = inherited;
  }
  const bool own_default = !inherited.empty() && inherited != form.appearance;
  if (renamed_fonts.empty() && !own_default) {
    ReaderError() = saved;
    return;
  }
  const std::set<uint32_t> roots(plan.root_fields.begin(), plan.root_fields.end());
  for (uint32_t number : plan.form_objects) {
    auto replaced = plan.replaced.find(number);
    Dict d;
    if (replaced != plan.replaced.end()) {
      const std::string& text = replaced->second;
      d = {text.data(), text.data() + text.size() - 3};  // before ">>\n"
    } else if (!DictionaryAt(source, LookupObject(source, number), source.end, d)) {
      continue;
    }
    Cur value = FindEntryValue("/DA", d.begin + 2, d.end);
    std::string da;
    if (value != nullptr && SkipSpace(value, d.end)) {
      Cur limit = replaced != plan.replaced.end() ? d.end : source.end;
      da = RenameInAppearance(DecodedString(value, limit), renamed_fonts);
    } else if (own_default && roots.contains(number)) {
      da = inherited;
    } else {
      continue;
    }
    Rewrite rw;
    rw.drop.push_back("/DA");
    rw.add = "/DA " + LiteralString(da) + "\n";
    plan.replaced[number] = RewriteText(d, rw);
  }
  ReaderError() = saved;
}

std::string CombineFormResources(std::span<const std::string> resources) {
  std::vector<std::pair<std::string, std::string>> kinds;  // spelled kind: its entries' text
  std::map<std::string, size_t> index;
  for (const std::string& text : resources) {
    Cur p = text.data();
    Cur end = p + text.size();
    if (!SkipSpace(p, end) || end - p < 2 || p[0] != '<' || p[1] != '<') continue;
    Cur close = FindDictionaryEnd(p + 2, end);
    if (close == nullptr) continue;
    ForEachEntry(Dict{p, close}, [&](Cur kind, Cur kind_end, Cur value, Cur value_end) {
      const std::string name(kind, kind_end);
      const bool dictionary = value_end - value >= 4 && value[0] == '<' && value[1] == '<';
      auto [it, added] = index.try_emplace(name, kinds.size());
      if (added) kinds.push_back({name, dictionary ? "" : std::string(value, value_end)});
      std::string& entries = kinds[it->second].second;
      // Another kind of value than a dictionary: the first holds.
      if (!dictionary || (!added && !entries.empty() && entries[0] != ' ')) return;
      Cur from = value + 2, to = value_end - 2;
      while (from < to && IsWhite(*from)) ++from;
      while (to > from && IsWhite(to[-1])) --to;
      if (from < to) entries.append(" ").append(from, to);
    });
  }
  if (kinds.empty()) return {};
  std::string out = "<<";
  for (const auto& [kind, entries] : kinds) {
    out += " " + kind + " ";
    out += entries.empty() || entries[0] == ' ' ? "<<" + entries + " >>" : entries;
  }
  return out + " >>";
}

std::string PageTextWithAnnots(std::string_view page_text, const std::string& annots) {
  if (annots.empty() || page_text.size() < kPageClose.size() ||
      page_text.substr(page_text.size() - kPageClose.size()) != kPageClose)
    return std::string(page_text);
  std::string text(page_text.substr(0, page_text.size() - kPageClose.size()));
  if (!text.empty() && !IsWhite(text.back())) text += '\n';
  text += annots;
  text += kPageClose;
  return text;
}

}  // namespace tavrix
