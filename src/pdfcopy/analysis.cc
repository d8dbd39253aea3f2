#include "pdfcopy/analysis.h"

#include <unordered_map>
#include <unordered_set>

#include "base/limits.h"
#include "base/progress.h"

namespace tavrix {
namespace {

int64_t Fail(int code) {
  ReaderError() = code;
  return -1;
}

bool Cancelled(const AnalysisOptions& options) {
  return options.progress != nullptr && options.progress->cancelled();
}

// A dictionary found by lookup: its "<<" body and the position of its ">>".
struct Dict {
  Cur body = nullptr;  // first byte after "<<"
  Cur end = nullptr;   // the closing ">>"
};

// Looks `number` up and requires a dictionary there. Returns the failure
// code of the failing step, 0 on success.
int LookupDictionary(const SourceView& source, int64_t number, Dict& dict, int not_in_table,
                     int no_body, int not_dict, int no_end) {
  int64_t offset = FindObjectOffset(*source.table, number);
  if (offset < 0) return not_in_table;
  Cur body = LocateObjectBody(source.begin, source.end, offset, number);
  if (body == nullptr) return no_body;
  if (!StartsWith(body, source.end, "<<")) return not_dict;
  dict.body = body + 2;
  dict.end = FindDictionaryEnd(dict.body, source.end);
  if (dict.end == nullptr) return no_end;
  return 0;
}

bool Has(std::string_view key, const Dict& dict) {
  bool found = FindKey(key, dict.body, dict.end) != nullptr;
  ReaderError() = 0;
  return found;
}

// The value of /Type must be `name` followed by white space or a delimiter.
// Returns 0, or which check failed: 1 no /Type, 2 off the image, 3 wrong name,
// 4 glued to a further byte.
int CheckType(const Dict& dict, Cur end, std::string_view name) {
  Cur p = FindValue("/Type", dict.body, dict.end);
  ReaderError() = 0;
  if (p == nullptr) return 1;
  if (!SkipSpace(p, end)) return 2;
  p = NameSpells(p, end, name);
  if (p == nullptr) return 3;
  if (p < end && !IsWhite(*p) && !IsDelimiter(*p)) return 4;
  return 0;
}

// Reads the four numbers of a direct /MediaBox array (the value at `p`);
// false when the value is not a direct array. `off_image` is set when the
// numbers run off the image.
bool ReadBox(Cur p, Cur end, MediaBox& box, bool& off_image) {
  if (!SkipSpace(p, end) || *p != '[') return false;
  ++p;
  for (float& v : box) {
    while (p < end && IsWhite(*p)) ++p;
    float value = 0;
    ReadReal(p, end, value);
    v = value;
    while (p < end && !IsWhite(*p)) ++p;
    if (p >= end) {
      off_image = true;
      return false;
    }
  }
  return true;
}

struct InheritState {
  int mask = 0;
  std::array<int64_t, 4> holders{};
};

constexpr std::string_view kInheritKeys[4] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

struct StackEntry {
  Cur resume;
  Cur array_end;
  InheritState state;
  int64_t node;
  size_t first_page;  // the pages found before the node was entered
};

bool Failed(int code) {
  ReaderError() = code;
  return false;
}

// The walk over the page tree, in document order: each leaf is a page line
// with the attributes it inherits, and with its media box when asked.
class PageTreeWalker {
 public:
  PageTreeWalker(const SourceView& source, const AnalysisOptions& options, Analysis& out)
      : source_(source),
        end_(source.end),
        options_(options),
        out_(out),
        boxes_(options.collect_boxes) {}

  // The page count, or -1 (ReaderError() set unless cancelled).
  int64_t Run(const Dict& catalog);

 private:
  bool ReadRoot(const Dict& catalog, int64_t& root, Dict& node);
  bool EnterRootKids(const Dict& node, Cur& p);
  bool LeaveNode(Cur& p);
  bool ReadKid(Cur& p, int64_t kid);
  bool ReadDirectKid(Cur& p);
  bool PlaceKid(Cur& p, int64_t kid, int64_t generation, const Dict& kid_dict);
  bool EnterNode(Cur& p, int64_t kid, const Dict& kid_dict);
  bool AddPage(int64_t kid, int64_t generation, const Dict& kid_dict);
  // Keeps the first direct /MediaBox of a node for the pages below it;
  // false when the box runs off the image.
  bool NoteNodeBox(int64_t number, const Dict& dict);

  const SourceView& source_;
  Cur end_;
  const AnalysisOptions& options_;
  Analysis& out_;
  const bool boxes_;
  // First boxed record per node number; later ones for the same node are
  // never consulted.
  std::unordered_map<int64_t, MediaBox> node_boxes_;
  InheritState state_;
  std::vector<StackEntry> stack_;
  std::unordered_set<int64_t> nodes_seen_;
};

int64_t PageTreeWalker::Run(const Dict& catalog) {
  int64_t root = 0;
  Dict node;
  if (!ReadRoot(catalog, root, node)) return -1;
  state_.holders.fill(root);
  for (int i = 0; i < 4; ++i) {
    if (Has(kInheritKeys[i], node)) state_.mask |= 1 << i;
  }
  if (boxes_ && !NoteNodeBox(root, node)) return Fail(kErrPageNodeBad);
  Cur p = nullptr;
  if (!EnterRootKids(node, p)) return -1;

  nodes_seen_.insert(root);
  PageList& lines = out_.pages;
  lines.clear();
  out_.boxes.clear();
  out_.node_counts.clear();
  for (;;) {
    if (Cancelled(options_)) return -1;
    Cur at = p;
    if (SkipSpace(at, end_) && StartsWith(at, end_, "<<")) {
      p = at;
      if (!ReadDirectKid(p)) return -1;
      continue;
    }
    at = p;
    int64_t kid = ReadUnsignedInteger(p, end_);
    if (kid < 0) {
      ReaderError() = 0;
      p = at;
      if (stack_.empty()) break;
      if (!LeaveNode(p)) return -1;
      continue;
    }
    if (!ReadKid(p, kid)) return -1;
  }
  if (lines.empty()) return Fail(kErrNoPages);
  lines.shrink_to_fit();
  out_.node_counts[root] = static_cast<int64_t>(lines.size());
  // A /Count that disagrees with the tree (a common damage) does not make
  // pages of nothing or hide real ones: the leaves found are the pages.
  return static_cast<int64_t>(lines.size());
}

// The root /Pages node the catalog names, checked.
bool PageTreeWalker::ReadRoot(const Dict& catalog, int64_t& root, Dict& node) {
  Cur p = FindValue("/Pages", catalog.body, catalog.end);
  if (p == nullptr) return Failed(kErrNoPagesKey);
  root = ReadUnsignedInteger(p, end_);
  if (root < 0) return Failed(kErrPagesNotNumber);
  if (ReadUnsignedInteger(p, end_) < 0) return Failed(kErrPagesGeneration);
  if (!SkipSpace(p, end_) || *p != 'R') return Failed(kErrPagesNotReference);

  if (int rc = LookupDictionary(source_, root, node, kErrPageRootNotInTable, kErrPageRootNoBody,
                                kErrPageRootNotDictionary, kErrPageRootOpen))
    return Failed(rc);
  switch (CheckType(node, end_, "/Pages")) {
    case 0:
      break;
    // A root node without /Type that has its kids.
    case 1:
      if (Has("/Kids", node)) break;
      return Failed(kErrPageRootNoType);
    case 2:
      return Failed(kErrPageRootTypeRunsOff);
    default:
      return Failed(kErrPageRootWrongType);
  }
  // /Count must be a number; the walk counts the pages themselves.
  if (Cur q = FindValue("/Count", node.body, node.end)) {
    if (ReadUnsignedInteger(q, end_) < 0) return Failed(kErrPageRootCount);
  }
  ReaderError() = 0;
  return true;
}

// The root's /Kids: a direct array, or a reference to an array object. `p`
// ends on its first element.
bool PageTreeWalker::EnterRootKids(const Dict& node, Cur& p) {
  p = FindValue("/Kids", node.body, node.end);
  if (p == nullptr) return Failed(kErrPageRootNoKids);
  if (!SkipSpace(p, end_)) return Failed(kErrPageRootKidsRunsOff);
  if (*p != '[') {
    Cur q = p;
    int64_t number = ReadReference(q, end_);
    if (number < 0) return Failed(kErrPageRootKidsNotArray);
    Cur body = LookupObject(source_, number);
    if (body == nullptr || *body != '[') return Failed(kErrPageRootKidsNotArray);
    p = body;
  }
  ++p;
  return true;
}

// The end of an intermediate node's /Kids: back to its parent's.
bool PageTreeWalker::LeaveNode(Cur& p) {
  if (!SkipSpace(p, end_)) return Failed(kErrKidsRunOff);
  if (*p != ']') return Failed(kErrKidNotReference);
  out_.node_counts[stack_.back().node] =
      static_cast<int64_t>(out_.pages.size() - stack_.back().first_page);
  p = stack_.back().resume;
  state_ = stack_.back().state;
  stack_.pop_back();
  return true;
}

// The kid whose number was read before `p`: a page, or a node entered.
bool PageTreeWalker::ReadKid(Cur& p, int64_t kid) {
  int64_t generation = ReadUnsignedInteger(p, end_);
  if (generation < 0) return Failed(kErrKidGeneration);
  if (!SkipSpace(p, end_)) return Failed(kErrKidRunsOff);
  if (*p != 'R') return Failed(kErrKidNoR);
  ++p;

  Dict kid_dict;
  int rc = LookupDictionary(source_, kid, kid_dict, kErrKidNotInTable, kErrPageNodeBad,
                            kErrPageNodeBad, kErrPageNodeBad);
  if (rc != 0) return Failed(rc);
  return PlaceKid(p, kid, generation, kid_dict);
}

// A page dictionary written inside /Kids, as peers take it (qpdf gives it a
// number of its own). `p` is at its "<<".
bool PageTreeWalker::ReadDirectKid(Cur& p) {
  Dict kid_dict;
  kid_dict.body = p + 2;
  kid_dict.end = FindDictionaryEnd(kid_dict.body, end_);
  if (kid_dict.end == nullptr) return Failed(kErrPageNodeBad);
  p = kid_dict.end + 2;
  return PlaceKid(p, 0, 0, kid_dict);
}

// A kid found (number 0 for a direct one): a page, or a node entered.
bool PageTreeWalker::PlaceKid(Cur& p, int64_t kid, int64_t generation, const Dict& kid_dict) {
  Cur t = FindValue("/Type", kid_dict.body, kid_dict.end);
  ReaderError() = 0;
  // Without /Type, a kid with kids of its own is a node, any other a page.
  if (t == nullptr) {
    if (Has("/Kids", kid_dict)) return EnterNode(p, kid, kid_dict);
    return AddPage(kid, generation, kid_dict);
  }
  if (!SkipSpace(t, end_)) return Failed(kErrPageNodeBad);
  Cur after_page = NameSpells(t, end_, "/Page");
  if (after_page == nullptr) return Failed(kErrPageNodeBad);
  const bool intermediate = NameSpells(t, end_, "/Pages") != nullptr;
  if (!intermediate && after_page < end_ && !IsWhite(*after_page) && !IsDelimiter(*after_page))
    return Failed(kErrPageNodeBad);
  if (intermediate) return EnterNode(p, kid, kid_dict);
  return AddPage(kid, generation, kid_dict);
}

bool PageTreeWalker::EnterNode(Cur& p, int64_t kid, const Dict& kid_dict) {
  // Nodes are kept by number (inheritance, counts); a direct one has none.
  if (kid == 0) return Failed(kErrPageNodeBad);
  // A node met twice would walk its subtree again, or forever on a cycle.
  if (!nodes_seen_.insert(kid).second) return Failed(kErrPageNodeTwice);
  if (static_cast<int>(stack_.size()) >= limits::kMaxTreeDepth) return Failed(kErrPageTreeTooDeep);
  stack_.push_back({p, nullptr, state_, kid, out_.pages.size()});
  for (int i = 0; i < 4; ++i) {
    if (Has(kInheritKeys[i], kid_dict)) {
      state_.mask |= 1 << i;
      state_.holders[i] = kid;
    }
  }
  if (boxes_ && !NoteNodeBox(kid, kid_dict)) return Failed(kErrPageNodeBad);
  Cur q = FindValue("/Kids", kid_dict.body, kid_dict.end);
  ReaderError() = 0;
  if (q == nullptr) return Failed(kErrPageNodeBad);
  if (!SkipSpace(q, end_) || *q != '[') return Failed(kErrPageNodeBad);
  p = q + 1;
  return true;
}

bool PageTreeWalker::AddPage(int64_t kid, int64_t generation, const Dict& kid_dict) {
  PageList& lines = out_.pages;
  if (static_cast<int64_t>(lines.size()) >= limits::kMaxPages) return Failed(kErrTooManyPages);
  if (boxes_) {
    MediaBox box = kUnknownBox;
    Cur value = FindValue("/MediaBox", kid_dict.body, kid_dict.end);
    ReaderError() = 0;
    if (value != nullptr) {
      bool off_image = false;
      if (!ReadBox(value, end_, box, off_image)) {
        if (off_image) return Failed(kErrPageNodeBad);
        box = kUnknownBox;
      }
    } else {
      auto it = node_boxes_.find(state_.holders[1]);
      if (it != node_boxes_.end()) box = it->second;
    }
    out_.boxes.push_back(box);
  }
  PageLine line;
  line.number = kid;
  if (kid == 0) line.direct = kid_dict.body - 2;
  line.generation = generation;
  line.mask = state_.mask;
  for (int i = 0; i < 4; ++i) {
    if ((line.mask & (1 << i)) && Has(kInheritKeys[i], kid_dict)) line.mask &= ~(1 << i);
  }
  line.holders = state_.holders;
  lines.push_back(line);
  return true;
}

bool PageTreeWalker::NoteNodeBox(int64_t number, const Dict& dict) {
  Cur value = FindValue("/MediaBox", dict.body, dict.end);
  ReaderError() = 0;
  if (value == nullptr) return true;
  MediaBox box;
  bool off_image = false;
  if (ReadBox(value, end_, box, off_image)) node_boxes_.emplace(number, box);
  return !off_image;
}

}  // namespace

int64_t AnalyzeDocument(const Document& doc, const AnalysisOptions& options, Analysis& out) {
  out = Analysis{};
  const SourceView source = doc.view();
  Dict catalog;
  if (int rc = LookupDictionary(source, doc.root_number, catalog, kErrCatalogNotInTable,
                                kErrCatalogNoBody, kErrCatalogNotDictionary, kErrCatalogOpen))
    return Fail(rc);
  // A root without /Type, or with a misspelt one, that names its page tree
  // is the catalog, as every peer reads it.
  const int catalog_type = CheckType(catalog, source.end, "/Catalog");
  if (catalog_type != 0 && catalog_type != 2 && !Has("/Pages", catalog)) {
    return Fail(catalog_type == 1   ? kErrCatalogNoType
                : catalog_type == 3 ? kErrCatalogWrongType
                                    : kErrCatalogTypeGlued);
  }
  if (catalog_type == 2) return Fail(kErrCatalogTypeRunsOff);
  if (options.display != nullptr && !AnalyzeCatalog(source, catalog.body, catalog.end, options))
    return -1;
  if (Cancelled(options)) return -1;
  int64_t count = PageTreeWalker(source, options, out).Run(catalog);
  if (count < 0) return -1;
  out.page_count = count;
  if (!options.keep_outlines) return count;
  if (!ReadOutlines(source, catalog.body, catalog.end, options, out)) return -1;
  return count;
}

}  // namespace tavrix
