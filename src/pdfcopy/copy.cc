#include "pdfcopy/copy.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/progress.h"
#include "pdfcopy/annotations.h"
#include "pdfcopy/shared_objects.h"

namespace tavrix {
namespace {

constexpr int32_t kUnvisited = -1;
constexpr int32_t kAbsent = -2;
constexpr int32_t kChosenPage = -3;
constexpr int32_t kExtraText = -2;  // Entry::page of an extra text: never an object
constexpr int64_t kUnclassified = INT64_MIN;

// A reference found in an object's text.
struct Reference {
  Cur begin;  // first digit of the object number
  Cur end;    // just after "R"
  uint32_t target;
  bool parent;  // the value of a /Parent entry: never followed
};

// An object to copy, or one occurrence of a chosen page.
struct Entry {
  Cur text;      // the page's rewritten "<<" or the object's value
  Cur text_end;  // the page dictionary's ">>", or the object's "endobj"
  uint32_t old_number;
  int32_t page;  // position in the selection for a page occurrence, else -1
  uint32_t refs_begin = 0, refs_end = 0;
  int64_t new_number = 0;
  // A stream whose "endstream" is damaged or missing: the end of its data,
  // where the keyword is written anew.
  Cur stream_end = nullptr;
};

// What a table of shared objects makes of an entry: its class, the class's
// record there (-1: none), and whether the entry writes the object (a copy
// of one written before does not).
struct Classed {
  int64_t cls = kUnclassified;
  int32_t record = -1;
  bool writes = true;
  bool open = false;  // being classified, below on the walk
};

bool Fail(int code) {
  ReaderError() = code;
  return false;
}

bool EndsDigitRun(Cur p, Cur limit) {
  return p >= limit || IsWhite(*p) || *p == '%';
}

// Skips white space and comments up to `limit`; false at the limit.
bool SkipSpaceTo(Cur& p, Cur limit) {
  return SkipSpace(p, limit);
}

// A reference "N G R" at p (p on a digit); returns its end or nullptr.
Cur MatchReference(Cur p, Cur limit, int64_t& number) {
  Cur q = p;
  int64_t n = 0;
  while (q < limit && IsDigit(*q)) {
    if (n <= limits::kMaxObjectNumber) n = n * 10 + (*q - '0');
    ++q;
  }
  if (!EndsDigitRun(q, limit) || !SkipSpaceTo(q, limit) || !IsDigit(*q)) return nullptr;
  while (q < limit && IsDigit(*q)) ++q;
  if (!EndsDigitRun(q, limit) || !SkipSpaceTo(q, limit) || *q != 'R') return nullptr;
  ++q;
  if (q < limit && !IsWhite(*q) && !IsDelimiter(*q)) return nullptr;
  number = n;
  return q;
}

bool IsEndAfterKeyword(Cur q, Cur limit) {
  return q >= limit || IsWhite(*q) || *q == '%';
}

// The position after the first "endstream" keyword from `s`, or nullptr.
Cur FindEndstream(Cur s, Cur limit) {
  while (s < limit) {
    s = static_cast<Cur>(std::memchr(s, kEndstreamKeyword.front(), static_cast<size_t>(limit - s)));
    if (s == nullptr || static_cast<size_t>(limit - s) < kEndstreamKeyword.size()) return nullptr;
    if (Cur a = AfterText(s, limit, kEndstreamKeyword)) {
      if (a >= limit || IsWhite(*a) || *a == '(' || *a == '<' || *a == '[' || *a == '{' ||
          *a == '%' || *a == '/')
        return a;
    }
    ++s;
  }
  return nullptr;
}

// Objects whose identity matters are never shared, even when two read the
// same: tree nodes (they name a parent or kids), annotations, fields,
// outline items, article beads, structure elements and content groups.
bool KeepsIdentity(Cur text, Cur limit) {
  Cur p = text;
  if (!SkipSpace(p, limit) || limit - p < 2 || p[0] != '<' || p[1] != '<') return false;
  p += 2;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    if (!SkipSpace(p, limit) || *p != '/') return false;
    Cur name = p;
    Cur value = name + 1;
    while (value < limit && !IsWhite(*value) && !IsDelimiter(*value)) ++value;
    for (std::string_view key : {"/Parent", "/Kids", "/P", "/Rect", "/FT", "/Dest", "/First"}) {
      if (NameSpells(name, limit, key) == value) return true;
    }
    Cur after = value;
    if (NameSpells(name, limit, "/Type") == value && SkipSpace(after, limit)) {
      for (std::string_view type :
           {"/Page", "/Pages", "/Catalog", "/Annot", "/Outlines", "/StructElem", "/StructTreeRoot",
            "/OCG", "/OCMD", "/Thread", "/Bead"}) {
        if (NameIs(after, limit, type)) return true;
      }
    }
    p = SkipValue(value, limit);
    if (p == nullptr) return true;
  }
  return true;
}

class Copier {
 public:
  Copier(const PageCopy& copy, OutputWriter& writer, const CopyProgress& progress)
      : copy_(copy), writer_(writer), progress_(progress), source_(copy.doc->view()) {}

  bool Run();

 private:
  bool Cancelled() const { return progress_.channel != nullptr && progress_.channel->cancelled(); }
  void Report(bool collecting, size_t k);
  // Scans one text for references; `page` texts end at `limit`, objects at
  // their "endobj".
  bool Scan(Entry& entry, Cur limit, bool page);
  bool Visit(uint32_t number);
  bool Reach(size_t entry);
  bool CollectForm();
  bool CollectExtras();
  bool Collect();
  int64_t NewNumber(const Reference& ref) const;
  std::string Rewritten(const Entry& entry) const;
  void BlockUnchosen();
  void WriteText(Cur from, Cur to, const Entry& entry, int64_t parent_number, int& parents);
  // Gives every object its class in the table of shared objects, those it
  // refers to first.
  bool Classify();
  void ClassifyEntry(const Entry& entry, Classed& classed);
  int64_t ClassOf(const Reference& ref) const;
  void Number();

  const PageCopy& copy_;
  OutputWriter& writer_;
  const CopyProgress& progress_;
  SourceView source_;
  int64_t max_number_ = 0;
  std::vector<int32_t> visit_;         // by old number: entry index or a marker
  std::vector<int32_t> first_choice_;  // by old number: first selection position of a chosen page
  std::vector<Entry> entries_;
  std::vector<Classed> classes_;                // by entry, with a table of shared objects
  std::vector<ClassedReference> classed_refs_;  // of the entry being classified
  std::vector<Reference> refs_;
  std::vector<size_t> form_entries_;  // the /DR text's entry, when it is one
};

void Copier::Report(bool collecting, size_t k) {
  ProgressChannel* channel = progress_.channel;
  if (channel == nullptr) return;
  const int64_t n = static_cast<int64_t>(copy_.selection.size());
  const int64_t s = progress_.span, b = progress_.base;
  // The writer's phase names the file of a merge; the copy adds the page.
  ProgressPhase phase = channel->phase();
  phase.id = collecting ? Phase::kCollectingPages : Phase::kCreatingPages;
  phase.page = static_cast<int64_t>(k) + 1;
  phase.pages = n;
  int64_t kk = static_cast<int64_t>(k);
  int64_t step = collecting ? s * kk * 75 / 90 / n + b : s * 75 / 90 + b + s * kk * 15 / 90 / n;
  channel->Report(phase, static_cast<int>(step));
}

bool Copier::Scan(Entry& entry, Cur limit, bool page) {
  entry.refs_begin = static_cast<uint32_t>(refs_.size());
  Cur p = entry.text;
  for (;;) {
    if (p >= limit) {
      if (page) {
        entry.text_end = limit;
        entry.refs_end = static_cast<uint32_t>(refs_.size());
        return true;
      }
      return Fail(kErrCopy);
    }
    char c = *p;
    if (IsWhite(c) || c == '<' || c == '>' || c == ')' || c == '[' || c == ']' || c == '{' ||
        c == '}') {
      ++p;
    } else if (c == '%') {
      while (p < limit && !IsEol(*p)) ++p;
    } else if (c == '(') {
      Cur close = SkipLiteralString(p, limit);
      if (close == nullptr) return Fail(kErrCopy);
      p = close + 1;
    } else if (c == '/') {
      Cur q = p + 1;
      while (q < limit && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
      bool parent =
          NameSpells(p, limit, "/Parent") == q && (q >= limit || IsWhite(*q) || *q == '%');
      p = q;
      if (parent) {
        Cur r = q;
        if (SkipSpaceTo(r, limit) && IsDigit(*r)) {
          int64_t number;
          if (Cur after = MatchReference(r, limit, number)) {
            refs_.push_back({r, after, static_cast<uint32_t>(number), true});
            p = after;
          }
        }
      }
    } else if (IsDigit(c)) {
      int64_t number;
      if (Cur after = MatchReference(p, limit, number)) {
        refs_.push_back({p, after, static_cast<uint32_t>(number), false});
        p = after;
      } else {
        while (p < limit && !IsWhite(*p) && !IsDelimiter(*p)) ++p;
      }
    } else {
      Cur q = p;
      while (q < limit && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
      const std::string_view token(p, static_cast<size_t>(q - p));
      if (token == kStreamKeyword) {
        if (q >= limit) return Fail(kErrCopy);
        if (*q == '\n') {
          ++q;
        } else if (*q == '\r') {
          ++q;
          if (q < limit && *q == '\n') ++q;
        } else {
          return Fail(kErrCopy);
        }
        int64_t length = ReadStreamLength(entry.text, q, source_);
        ReaderError() = 0;
        if (Cur endobj = page ? nullptr : EndobjAfterDamagedStream(q, length, limit)) {
          entry.stream_end = q + length;
          p = endobj;
          continue;
        }
        if (length < 0 || length > limit - q) length = 0;
        Cur found = FindEndstream(q + length, limit);
        if (found == nullptr && length > 0) {
          // A /Length that runs past the data's end: the first "endstream"
          // after the data's start ends it.
          found = FindEndstream(q, limit);
        }
        if (found == nullptr) return Fail(kErrCopy);
        p = found;
      } else if (!page && token == kEndobjKeyword && IsEndAfterKeyword(q, limit)) {
        entry.text_end = p;
        entry.refs_end = static_cast<uint32_t>(refs_.size());
        return true;
      } else {
        p = q > p ? q : p + 1;
      }
    }
  }
}

bool Copier::Visit(uint32_t number) {
  // A reference to an object the table does not list is a reference to
  // null, as the PDF standard reads it.
  if (number > max_number_) return true;
  if (visit_[number] != kUnvisited) return true;
  if (const AnnotationPlan* plan = copy_.annotations) {
    if (auto it = plan->replaced.find(number); it != plan->replaced.end()) {
      if (entries_.size() >= static_cast<size_t>(INT32_MAX)) return Fail(kErrCopy);
      visit_[number] = static_cast<int32_t>(entries_.size());
      entries_.push_back(Entry{it->second.data(), nullptr, number, -1});
      return Scan(entries_.back(), it->second.data() + it->second.size(), true);
    }
  }
  int64_t offset = FindObjectOffset(*source_.table, number);
  if (offset < 0) {
    ReaderError() = 0;
    visit_[number] = kAbsent;
    return true;
  }
  Cur body = LocateObjectBody(source_.begin, source_.end, offset, number);
  if (body == nullptr) {
    ReaderError() = 0;
    if (offset == 0) {
      visit_[number] = kAbsent;
      return true;
    }
    return Fail(kErrCopy);
  }
  if (entries_.size() >= static_cast<size_t>(INT32_MAX)) return Fail(kErrCopy);
  visit_[number] = static_cast<int32_t>(entries_.size());
  Entry e{body, nullptr, number, -1};
  entries_.push_back(e);
  return Scan(entries_.back(), source_.end, false);
}

bool Copier::Collect() {
  const size_t n = copy_.selection.size();
  for (size_t k = 0; k < n; ++k) {
    if (Cancelled()) return false;
    Report(true, k);
    int32_t index = copy_.selection[k];
    if (index < 0 || static_cast<size_t>(index) >= copy_.pages->size()) return Fail(kErrCopy);
    const PageLine& line = (*copy_.pages)[static_cast<size_t>(index)];
    std::string_view text = copy_.occurrence_text ? copy_.occurrence_text(k) : std::string_view();
    if (text.empty()) text = copy_.page_text(index);
    if (text.empty()) return Fail(kErrCopy);
    Entry page{text.data(), nullptr, static_cast<uint32_t>(line.number), static_cast<int32_t>(k)};
    entries_.push_back(page);
    if (!Scan(entries_.back(), text.data() + text.size(), true)) return false;
    if (!Reach(entries_.size() - 1)) return false;
  }
  return CollectForm() && CollectExtras();
}

bool Copier::CollectExtras() {
  for (const std::string& text : copy_.extra_texts) {
    if (text.empty()) continue;
    entries_.push_back(Entry{text.data(), nullptr, 0, kExtraText});
    if (!Scan(entries_.back(), text.data() + text.size(), true)) return false;
    if (!Reach(entries_.size() - 1)) return false;
  }
  return true;
}

// The output number a reference names, 0 for an object not copied.
int64_t Copier::NewNumber(const Reference& ref) const {
  if (ref.target > max_number_) return 0;
  int32_t v = visit_[ref.target];
  if (v == kChosenPage) return copy_.page_numbers[static_cast<size_t>(first_choice_[ref.target])];
  return v >= 0 ? entries_[static_cast<size_t>(v)].new_number : 0;
}

std::string Copier::Rewritten(const Entry& entry) const {
  std::string out;
  Cur p = entry.text;
  for (uint32_t r = entry.refs_begin; r < entry.refs_end; ++r) {
    const Reference& ref = refs_[r];
    out.append(p, ref.begin);
    const int64_t number = ref.parent ? 0 : NewNumber(ref);
    out += number > 0 ? std::to_string(number) + " 0 R" : std::string("null");
    p = ref.end;
  }
  out.append(p, entry.text_end);
  return out;
}

// Visits everything the entry's references reach.
bool Copier::Reach(size_t entry) {
  struct Frame {
    size_t entry;
    uint32_t next_ref;
  };
  std::vector<Frame> stack{{entry, entries_[entry].refs_begin}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Entry& e = entries_[top.entry];
    if (top.next_ref == e.refs_end) {
      stack.pop_back();
      continue;
    }
    const Reference ref = refs_[top.next_ref++];
    if (ref.parent) continue;
    uint32_t target = ref.target;
    if (target <= max_number_ && visit_[target] == kChosenPage) continue;
    size_t before = entries_.size();
    if (!Visit(target)) return false;
    if (entries_.size() > before) {
      if (stack.size() >= static_cast<size_t>(INT32_MAX)) return Fail(kErrCopy);
      stack.push_back({before, entries_[before].refs_begin});
    }
  }
  return true;
}

// The form's root fields and resources, after the pages: the fields reach
// the widgets the pages already hold.
bool Copier::CollectForm() {
  const AnnotationPlan* plan = copy_.annotations;
  if (plan == nullptr || copy_.form == nullptr || plan->root_fields.empty()) return true;
  for (uint32_t root : plan->root_fields) {
    size_t before = entries_.size();
    if (!Visit(root)) return false;
    if (entries_.size() > before && !Reach(before)) return false;
  }
  const std::string& dr = plan->resources;
  Cur p = dr.data();
  if (!dr.empty() && *p == '<') {
    Entry e{p, nullptr, 0, -1};
    entries_.push_back(e);
    if (!Scan(entries_.back(), p + dr.size(), true)) return false;
    form_entries_.push_back(entries_.size() - 1);
    if (!Reach(entries_.size() - 1)) return false;
  } else if (!dr.empty()) {
    int64_t number = ReadReference(p, dr.data() + dr.size());
    ReaderError() = 0;
    if (number > 0 && number <= max_number_) {
      size_t before = entries_.size();
      if (!Visit(static_cast<uint32_t>(number))) return false;
      if (entries_.size() > before && !Reach(before)) return false;
    }
  }
  return true;
}

void Copier::WriteText(Cur from, Cur to, const Entry& entry, int64_t parent_number, int& parents) {
  Buffer& out = writer_.image;
  const DocumentImage& image = copy_.doc->image;
  Cur p = from;
  for (uint32_t r = entry.refs_begin; r < entry.refs_end; ++r) {
    const Reference& ref = refs_[r];
    if (ref.begin < from || ref.end > to) continue;
    writer_.AppendSource(p, ref.begin, image);
    int64_t number = -1;
    if (ref.parent && parent_number > 0) {
      number = parent_number;
      ++parents;
    } else {
      number = NewNumber(ref);
    }
    if (number > 0) {
      out.AppendRef(number);
    } else {
      out.Append("null");
    }
    p = ref.end;
  }
  writer_.AppendSource(p, to, image);
}

int64_t Copier::ClassOf(const Reference& ref) const {
  // As WriteText renumbers it.
  if (ref.target > max_number_) return kNullClass;
  const int32_t v = visit_[ref.target];
  if (v == kChosenPage)
    return PageClass(copy_.page_numbers[static_cast<size_t>(first_choice_[ref.target])]);
  if (v >= 0) return classes_[static_cast<size_t>(v)].cls;
  return kNullClass;
}

void Copier::ClassifyEntry(const Entry& e, Classed& c) {
  SharedObjects& shared = *copy_.shared;
  // Texts the annotation plan wrote (kept annotations, fields, the form's
  // resources) are not the source's bytes: each stays an object of its own.
  const DocumentImage& image = copy_.doc->image;
  const bool planned = e.text < image.begin() || e.text >= image.end();
  const bool keeps = planned || KeepsIdentity(e.text, e.text_end);
  ReaderError() = 0;
  if (keeps) {
    c.cls = shared.Unique();
    return;
  }
  classed_refs_.clear();
  for (uint32_t r = e.refs_begin; r < e.refs_end; ++r) {
    classed_refs_.push_back({refs_[r].begin, refs_[r].end, ClassOf(refs_[r])});
  }
  int64_t record = -1;
  c.cls = shared.Classify(copy_.doc->image, e.text, e.text_end, classed_refs_, record);
  c.record = static_cast<int32_t>(record);
}

bool Copier::Classify() {
  // Depth first, an object after everything it refers to. An object met
  // again while it is still open lies on a cycle: it takes a class of its
  // own at once, so that those below it can be classed.
  struct Frame {
    size_t entry;
    uint32_t next_ref;
  };
  std::vector<Frame> stack;
  classes_.assign(entries_.size(), Classed{});
  for (size_t i = 0; i < entries_.size(); ++i) {
    if ((i & 4095) == 0 && Cancelled()) return false;
    if (entries_[i].page != -1 || classes_[i].cls != kUnclassified || classes_[i].open) continue;
    classes_[i].open = true;
    stack.push_back({i, entries_[i].refs_begin});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Entry& e = entries_[top.entry];
      Classed& ec = classes_[top.entry];
      if (top.next_ref == e.refs_end) {
        if (ec.cls == kUnclassified) ClassifyEntry(e, ec);
        ec.open = false;
        stack.pop_back();
        continue;
      }
      const Reference& ref = refs_[top.next_ref++];
      if (ref.target > max_number_ || visit_[ref.target] < 0) continue;
      const size_t child = static_cast<size_t>(visit_[ref.target]);
      Classed& c = classes_[child];
      if (c.open) {
        if (c.cls == kUnclassified) c.cls = copy_.shared->Unique();
      } else if (c.cls == kUnclassified) {
        c.open = true;
        stack.push_back({child, entries_[child].refs_begin});
      }
    }
  }
  return true;
}

// Pages take the writer's numbers, everything else the next free ones in
// first-visit order; an object of a class written before takes its number.
void Copier::Number() {
  int64_t next = writer_.next_number;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    const int32_t record = classes_.empty() ? -1 : classes_[i].record;
    if (e.page == kExtraText) {
      e.new_number = 0;
    } else if (e.page >= 0) {
      e.new_number = copy_.page_numbers[static_cast<size_t>(e.page)];
    } else if (record >= 0 && copy_.shared->number(record) > 0) {
      e.new_number = copy_.shared->number(record);
      classes_[i].writes = false;
    } else {
      e.new_number = next++;
      if (record >= 0) copy_.shared->number(record) = e.new_number;
    }
  }
  writer_.next_number = next;
}

// With annotations kept, a page that is not chosen is never copied as an
// object (an annotation's /P or a stray reference would bring the page and
// all it reaches), and neither is an annotation the plan leaves out.
void Copier::BlockUnchosen() {
  const AnnotationPlan* plan = copy_.annotations;
  if (plan == nullptr) return;
  for (const PageLine& line : *copy_.pages) {
    if (line.number > 0 && line.number <= max_number_ &&
        visit_[static_cast<size_t>(line.number)] == kUnvisited)
      visit_[static_cast<size_t>(line.number)] = kAbsent;
  }
  for (uint32_t number : plan->blocked) {
    if (number <= max_number_ && visit_[number] == kUnvisited) visit_[number] = kAbsent;
  }
}

bool Copier::Run() {
  const size_t n = copy_.selection.size();
  if (n == 0 || copy_.page_numbers.size() != n || copy_.parent_numbers.size() != n)
    return Fail(kErrCopy);
  max_number_ = source_.table->MaxNumber();
  if (max_number_ < 0) return Fail(kErrCopyNoObjects);
  // The plan's copies for repeated pages take numbers above the source's.
  if (copy_.annotations != nullptr)
    max_number_ = std::max(max_number_, copy_.annotations->max_number);
  visit_.assign(static_cast<size_t>(max_number_) + 2, kUnvisited);
  first_choice_.assign(static_cast<size_t>(max_number_) + 2, -1);
  // Chosen pages are written from their rewritten dictionaries, once per
  // occurrence; references to them from other objects name the first one.
  for (size_t k = 0; k < n; ++k) {
    int32_t index = copy_.selection[k];
    if (index < 0 || static_cast<size_t>(index) >= copy_.pages->size()) return Fail(kErrCopy);
    int64_t number = (*copy_.pages)[static_cast<size_t>(index)].number;
    // A direct page (number 0) is written from its text alone.
    if (number <= 0 || number > max_number_) continue;
    if (first_choice_[static_cast<size_t>(number)] < 0)
      first_choice_[static_cast<size_t>(number)] = static_cast<int32_t>(k);
    visit_[static_cast<size_t>(number)] = kChosenPage;
  }
  BlockUnchosen();
  if (copy_.annotations != nullptr) {
    // The number a copy's /P names stands for its occurrence of the page.
    for (const auto& [number, position] : copy_.annotations->occurrence_pages) {
      if (number > max_number_ || position < 0 || static_cast<size_t>(position) >= n) continue;
      visit_[number] = kChosenPage;
      first_choice_[number] = static_cast<int32_t>(position);
    }
  }

  if (!Collect()) {
    if (!Cancelled()) ReaderError() = kErrCopy;
    return false;
  }

  if (copy_.shared != nullptr && !Classify()) return false;
  Number();
  if (copy_.annotations != nullptr && copy_.form != nullptr) {
    CopiedForm& form = *copy_.form;
    form = {};
    for (uint32_t root : copy_.annotations->root_fields) {
      int32_t v = root <= max_number_ ? visit_[root] : kAbsent;
      form.fields.push_back(v >= 0 ? entries_[static_cast<size_t>(v)].new_number : 0);
    }
    const std::string& dr = copy_.annotations->resources;
    if (!form_entries_.empty()) {
      form.resources = entries_[form_entries_.front()].new_number;
    } else if (Cur p = dr.data(); !dr.empty()) {
      int64_t number = ReadReference(p, dr.data() + dr.size());
      ReaderError() = 0;
      int32_t v =
          number > 0 && number <= max_number_ ? visit_[static_cast<size_t>(number)] : kAbsent;
      if (v >= 0) form.resources = entries_[static_cast<size_t>(v)].new_number;
    }
  }

  if (copy_.extra_out != nullptr) {
    copy_.extra_out->clear();
    size_t next = 0;
    for (const std::string& text : copy_.extra_texts) {
      if (text.empty()) {
        copy_.extra_out->emplace_back();
        continue;
      }
      while (entries_[next].page != kExtraText) ++next;
      copy_.extra_out->push_back(Rewritten(entries_[next++]));
    }
  }

  Buffer& out = writer_.image;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.page == kExtraText) continue;
    if (e.page >= 0) {
      if (Cancelled()) return false;
      Report(false, static_cast<size_t>(e.page));
      Cur text = e.text;
      Cur limit = e.text_end;
      if (!SkipSpace(text, limit) || limit - text < 2 || text[0] != '<' || text[1] != '<')
        return Fail(kErrCopyPageNotDictionary);
      Cur dict_end = FindDictionaryEnd(text + 2, limit);
      if (dict_end == nullptr) return Fail(kErrCopyPageOpen);
      writer_.BeginObject(e.new_number);
      int parents = 0;
      int64_t parent = copy_.parent_numbers[static_cast<size_t>(e.page)];
      WriteText(text, dict_end, e, parent, parents);
      if (parents > 1) return Fail(kErrCopyPageParents);
      // A page without /Parent would not be part of the new page tree.
      if (parents == 0) {
        out.Append("/Parent ");
        out.AppendRef(parent);
        out.Push('\n');
      }
      out.Append(">>\nendobj\n");
    } else if (classes_.empty() || classes_[i].writes) {
      writer_.BeginObject(e.new_number);
      int parents = 0;
      if (e.stream_end != nullptr) {
        WriteText(e.text, e.stream_end, e, 0, parents);
        // The keyword needs a line end of its own, which /Length does not count.
        if (!IsEol(e.stream_end[-1])) out.Push('\n');
        out.Append("endstream\n");
      } else {
        WriteText(e.text, e.text_end, e, 0, parents);
      }
      out.Append("endobj\n");
    }
    if (writer_.offset() > limits::kMaxOutputBytes) return Fail(kErrCopyTooLarge);
    // The output took no more: the writer tells why.
    if (!writer_.ok()) return false;
  }
  return true;
}

}  // namespace

bool CopyPageObjects(const PageCopy& copy, OutputWriter& writer, const CopyProgress& progress) {
  Copier copier(copy, writer, progress);
  return copier.Run();
}

}  // namespace tavrix
