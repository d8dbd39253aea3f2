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
  Cur key = FindKey("/Type", dict.body, dict.end);
  ReaderError() = 0;
  if (key == nullptr) return 1;
  Cur p = key + 5;
  if (!SkipSpace(p, end)) return 2;
  p = NameSpells(p, end, name);
  if (p == nullptr) return 3;
  if (p < end && !IsWhite(*p) && !IsDelimiter(*p)) return 4;
  return 0;
}

// Reads the four numbers of a direct /MediaBox array; false when the value
// is not a direct array. `off_image` is set when the numbers run off the
// image.
bool ReadBox(Cur key, Cur end, MediaBox& box, bool& off_image) {
  Cur p = key + 9;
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
};

int64_t WalkPageTree(const SourceView& source, const Dict& catalog, const AnalysisOptions& options,
                     Analysis& out) {
  Cur end = source.end;
  Cur pages_key = FindKey("/Pages", catalog.body, catalog.end);
  if (pages_key == nullptr) return Fail(kErrNoPagesKey);
  Cur p = pages_key + 6;
  int64_t root = ReadUnsignedInteger(p, end);
  if (root < 0) return Fail(kErrPagesNotNumber);
  if (ReadUnsignedInteger(p, end) < 0) return Fail(kErrPagesGeneration);
  if (!SkipSpace(p, end) || *p != 'R') return Fail(kErrPagesNotReference);

  Dict node;
  if (int rc = LookupDictionary(source, root, node, kErrPageRootNotInTable, kErrPageRootNoBody,
                                kErrPageRootNotDictionary, kErrPageRootOpen)) return Fail(rc);
  switch (CheckType(node, end, "/Pages")) {
    case 0: break;
    case 1: return Fail(kErrPageRootNoType);
    case 2: return Fail(kErrPageRootTypeRunsOff);
    default: return Fail(kErrPageRootWrongType);
  }
  // /Count must be a number; the walk counts the pages themselves.
  if (Cur k = FindKey("/Count", node.body, node.end)) {
    Cur q = k + 6;
    if (ReadUnsignedInteger(q, end) < 0) return Fail(kErrPageRootCount);
  }
  ReaderError() = 0;

  const bool boxes = options.collect_boxes;
  // First boxed record per node number; later ones for the same node are
  // never consulted.
  std::unordered_map<int64_t, MediaBox> node_boxes;
  auto note_node_box = [&](int64_t number, const Dict& dict) -> bool {
    Cur key = FindKey("/MediaBox", dict.body, dict.end);
    ReaderError() = 0;
    if (key == nullptr) return true;
    MediaBox box;
    bool off_image = false;
    if (ReadBox(key, end, box, off_image)) node_boxes.emplace(number, box);
    return !off_image;
  };

  InheritState state;
  state.holders.fill(root);
  for (int i = 0; i < 4; ++i) {
    if (Has(kInheritKeys[i], node)) state.mask |= 1 << i;
  }
  if (boxes && !note_node_box(root, node)) return Fail(kErrPageNodeBad);

  // The root's /Kids: a direct array, or a reference to an array object.
  Cur kids = FindKey("/Kids", node.body, node.end);
  if (kids == nullptr) return Fail(kErrPageRootNoKids);
  p = kids + 5;
  if (!SkipSpace(p, end)) return Fail(kErrPageRootKidsRunsOff);
  if (*p != '[') {
    Cur q = p;
    int64_t number = ReadReference(q, end);
    if (number < 0) return Fail(kErrPageRootKidsNotArray);
    Cur body = LookupObject(source, number);
    if (body == nullptr || *body != '[') return Fail(kErrPageRootKidsNotArray);
    p = body;
  }
  ++p;

  std::vector<StackEntry> stack;
  std::unordered_set<int64_t> nodes_seen{root};
  PageList& lines = out.pages;
  lines.clear();
  out.boxes.clear();
  for (;;) {
    if (Cancelled(options)) return -1;
    Cur at = p;
    int64_t kid = ReadUnsignedInteger(p, end);
    if (kid < 0) {
      ReaderError() = 0;
      p = at;
      if (stack.empty()) break;
      if (!SkipSpace(p, end)) return Fail(kErrKidsRunOff);
      if (*p != ']') return Fail(kErrKidNotReference);
      p = stack.back().resume;
      state = stack.back().state;
      stack.pop_back();
      continue;
    }
    int64_t generation = ReadUnsignedInteger(p, end);
    if (generation < 0) return Fail(kErrKidGeneration);
    if (!SkipSpace(p, end)) return Fail(kErrKidRunsOff);
    if (*p != 'R') return Fail(kErrKidNoR);
    ++p;

    Dict kid_dict;
    int rc = LookupDictionary(source, kid, kid_dict, kErrKidNotInTable, kErrPageNodeBad, kErrPageNodeBad,
                              kErrPageNodeBad);
    if (rc != 0) return Fail(rc);
    Cur type_key = FindKey("/Type", kid_dict.body, kid_dict.end);
    ReaderError() = 0;
    if (type_key == nullptr) return Fail(kErrPageNodeBad);
    Cur t = type_key + 5;
    if (!SkipSpace(t, end)) return Fail(kErrPageNodeBad);
    Cur after_page = NameSpells(t, end, "/Page");
    if (after_page == nullptr) return Fail(kErrPageNodeBad);
    const bool intermediate = NameSpells(t, end, "/Pages") != nullptr;
    if (!intermediate && after_page < end && !IsWhite(*after_page) && !IsDelimiter(*after_page))
      return Fail(kErrPageNodeBad);

    if (intermediate) {
      // A node met twice would walk its subtree again, or forever on a cycle.
      if (!nodes_seen.insert(kid).second) return Fail(kErrPageNodeTwice);
      if (static_cast<int>(stack.size()) >= limits::kMaxTreeDepth) return Fail(kErrPageTreeTooDeep);
      stack.push_back({p, nullptr, state, kid});
      for (int i = 0; i < 4; ++i) {
        if (Has(kInheritKeys[i], kid_dict)) {
          state.mask |= 1 << i;
          state.holders[i] = kid;
        }
      }
      if (boxes && !note_node_box(kid, kid_dict)) return Fail(kErrPageNodeBad);
      Cur k = FindKey("/Kids", kid_dict.body, kid_dict.end);
      ReaderError() = 0;
      if (k == nullptr) return Fail(kErrPageNodeBad);
      Cur q = k + 5;
      if (!SkipSpace(q, end) || *q != '[') return Fail(kErrPageNodeBad);
      p = q + 1;
      continue;
    }

    if (static_cast<int64_t>(lines.size()) >= limits::kMaxPages) return Fail(kErrTooManyPages);
    if (boxes) {
      MediaBox box = kUnknownBox;
      Cur key = FindKey("/MediaBox", kid_dict.body, kid_dict.end);
      ReaderError() = 0;
      if (key != nullptr) {
        bool off_image = false;
        if (!ReadBox(key, end, box, off_image)) {
          if (off_image) return Fail(kErrPageNodeBad);
          box = kUnknownBox;
        }
      } else {
        auto it = node_boxes.find(state.holders[1]);
        if (it != node_boxes.end()) box = it->second;
      }
      out.boxes.push_back(box);
    }
    PageLine line;
    line.number = kid;
    line.generation = generation;
    line.mask = state.mask;
    for (int i = 0; i < 4; ++i) {
      if ((line.mask & (1 << i)) && Has(kInheritKeys[i], kid_dict)) line.mask &= ~(1 << i);
    }
    line.holders = state.holders;
    lines.push_back(line);
  }
  if (lines.empty()) return Fail(kErrNoPages);
  lines.shrink_to_fit();
  // A /Count that disagrees with the tree (a common damage) does not make
  // pages of nothing or hide real ones: the leaves found are the pages.
  return static_cast<int64_t>(lines.size());
}

}  // namespace

int64_t AnalyzeDocument(const Document& doc, const AnalysisOptions& options, Analysis& out) {
  out = Analysis{};
  const SourceView source = doc.view();
  Dict catalog;
  if (int rc = LookupDictionary(source, doc.root_number, catalog, kErrCatalogNotInTable,
                            kErrCatalogNoBody, kErrCatalogNotDictionary, kErrCatalogOpen))
    return Fail(rc);
  switch (CheckType(catalog, source.end, "/Catalog")) {
    case 0: break;
    case 1: return Fail(kErrCatalogNoType);
    case 2: return Fail(kErrCatalogTypeRunsOff);
    case 3: return Fail(kErrCatalogWrongType);
    default: return Fail(kErrCatalogTypeGlued);
  }
  if (options.display != nullptr &&
      !AnalyzeCatalog(source, catalog.body, catalog.end, options))
    return -1;
  if (Cancelled(options)) return -1;
  int64_t count = WalkPageTree(source, catalog, options, out);
  if (count < 0) return -1;
  out.page_count = count;
  if (!options.keep_outlines) return count;
  if (!ReadOutlines(source, catalog.body, catalog.end, options, out)) return -1;
  return count;
}

}  // namespace tavrix
