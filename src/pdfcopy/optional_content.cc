/*
 * Reads the layer settings of each source document as pieces of text and later joins the pieces of
 * several sources into one catalog entry. ReadOptionalContent goes from the catalog to
 * /OCProperties and its /D, keeping each part as raw text whose references still carry source
 * numbers. Those texts have to be rewritten to output numbers before ComposeOptionalContent joins
 * them. The two inputs of that step are paired by index, and the first source with groups supplies
 * the default view that the others are added to.
 */
#include "pdfcopy/optional_content.h"

#include "pdfread/objects.h"
#include "pdfread/scanner.h"

namespace tavrix {
namespace {

// The value a reference at p names, or p itself.
Cur Follow(const SourceView& view, Cur p) {
  // Only a digit can open a reference. A plain number such as 5 also gets this far, but
  // ReadReference fails on it, so p itself is returned and the error code is cleared.
  if (p == nullptr || !IsDigit(*p)) return p;
  Cur q = p;
  int64_t number = ReadReference(q, view.end);
  ReaderError() = 0;
  return number < 0 ? p : LookupObject(view, number);
}

// The value of `key` in the dictionary at `dict` ("<<"), resolved once.
Cur ValueOf(const SourceView& view, Cur dict, Cur dict_end, std::string_view key) {
  Cur k = FindEntry(key, dict + 2, dict_end);
  if (k == nullptr) return nullptr;
  Cur v = k + key.size();
  if (!SkipSpace(v, dict_end) || v >= dict_end) return nullptr;
  Cur value = Follow(view, v);
  // The bound is view.end, not dict_end, because a followed value may lie in another object
  // outside this dictionary.
  return value != nullptr && SkipSpace(value, view.end) ? value : nullptr;
}

// The whole text of the value at p, when it opens with `open`.
std::string TextOf(const SourceView& view, Cur p, char open) {
  if (p == nullptr || *p != open) return {};
  Cur end = SkipValue(p, view.end);
  return end == nullptr ? std::string() : std::string(p, end);
}

// /D without /OFF, /ON and /Order, as "<< ... >>".
std::string DefaultRest(const SourceView& view, Cur d, Cur d_end, bool& base_off) {
  std::string rest = "<<";
  Cur p = d + 2;
  while (SkipSpace(p, d_end) && *p == '/') {
    Cur name_end = p + 1;
    while (name_end < d_end && !IsWhite(*name_end) && !IsDelimiter(*name_end)) ++name_end;
    Cur v = name_end;
    if (!SkipSpace(v, d_end)) break;
    Cur v_end = SkipValue(v, d_end);
    // An unreadable value ends the scan; the entries gathered so far are kept and the dictionary
    // is still closed.
    if (v_end == nullptr) break;
    // The match must end exactly at name_end, so a longer key such as /Ordering is not taken for
    // /Order.
    const bool apart = NameSpells(p, d_end, "/OFF") == name_end ||
                       NameSpells(p, d_end, "/ON") == name_end ||
                       NameSpells(p, d_end, "/Order") == name_end;
    // /BaseState is noted here and also stays in the copied text, since it is not one of the keys
    // set apart.
    if (NameSpells(p, d_end, "/BaseState") == name_end) {
      Cur state = Follow(view, v);
      base_off = state != nullptr && NameIs(state, view.end, "/OFF");
    }
    if (!apart) {
      rest.push_back(' ');
      // Copies key and value as they stand; a reference is not resolved, so "/Name 5 0 R" keeps
      // its 5.
      rest.append(p, v_end);
    }
    p = v_end;
  }
  rest += " >>";
  return rest;
}

// An array's elements, or nothing for what is not an array.
std::string_view Inner(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return {};
  // "[1 0 R]" gives "1 0 R", which lets several arrays be joined inside one pair of brackets.
  return text.substr(1, text.size() - 2);
}

bool Blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

}  // namespace

OptionalContent ReadOptionalContent(const Document& doc) {
  OptionalContent oc;
  const SourceView view = doc.view();
  Cur catalog = doc.root_number > 0 ? LookupObject(view, doc.root_number) : nullptr;
  ReaderError() = 0;
  if (catalog == nullptr || view.end - catalog < 2 || catalog[0] != '<' || catalog[1] != '<')
    return oc;
  Cur catalog_end = FindDictionaryEnd(catalog + 2, view.end);
  if (catalog_end == nullptr) return oc;
  Cur props = ValueOf(view, catalog, catalog_end, "/OCProperties");
  if (props == nullptr || view.end - props < 2 || props[0] != '<' || props[1] != '<') return oc;
  Cur props_end = FindDictionaryEnd(props + 2, view.end);
  if (props_end == nullptr) return oc;
  std::string groups = TextOf(view, ValueOf(view, props, props_end, "/OCGs"), '[');
  if (groups.empty()) return oc;
  // Sized only once groups are found, so `texts` is either empty or has kParts elements;
  // ComposeOptionalContent skips a source by that emptiness.
  oc.texts.assign(OptionalContent::kParts, std::string());
  oc.texts[OptionalContent::kGroups] = std::move(groups);
  oc.texts[OptionalContent::kConfigs] =
      TextOf(view, ValueOf(view, props, props_end, "/Configs"), '[');
  Cur d = ValueOf(view, props, props_end, "/D");
  Cur d_end = d != nullptr && view.end - d >= 2 && d[0] == '<' && d[1] == '<'
                  ? FindDictionaryEnd(d + 2, view.end)
                  : nullptr;
  if (d_end == nullptr) {
    // Without a usable /D the groups are still kept, with an empty default view and no /OFF, /ON
    // or /Order.
    oc.texts[OptionalContent::kDefault] = "<< >>";
    return oc;
  }
  oc.texts[OptionalContent::kDefault] = DefaultRest(view, d, d_end, oc.base_off);
  oc.texts[OptionalContent::kOff] = TextOf(view, ValueOf(view, d, d_end, "/OFF"), '[');
  oc.texts[OptionalContent::kOn] = TextOf(view, ValueOf(view, d, d_end, "/ON"), '[');
  oc.texts[OptionalContent::kOrder] = TextOf(view, ValueOf(view, d, d_end, "/Order"), '[');
  ReaderError() = 0;
  return oc;
}

std::string ComposeOptionalContent(std::span<const OptionalContent> sources,
                                   std::span<const std::vector<std::string>> rewritten) {
  using P = OptionalContent;
  std::string groups, off, on, order;
  const std::vector<std::string>* first = nullptr;
  bool base_off = false;
  for (size_t i = 0; i < sources.size() && i < rewritten.size(); ++i) {
    const std::vector<std::string>& r = rewritten[i];
    // A skipped source never becomes `first`, so the default view may come from a later one.
    if (sources[i].texts.empty() || r.size() != P::kParts || Blank(Inner(r[P::kGroups]))) continue;
    // The trailing blank keeps the last "R" of one source apart from the next source's first
    // number.
    groups.append(Inner(r[P::kGroups])).push_back(' ');
    off.append(Inner(r[P::kOff])).push_back(' ');
    if (first == nullptr) {
      first = &r;
      base_off = sources[i].base_off;
      on.append(Inner(r[P::kOn])).push_back(' ');
      order.append(Inner(r[P::kOrder])).push_back(' ');
      continue;
    }
    // Later /ON lists matter only when the first base state is off; otherwise groups start visible
    // unless /OFF names them.
    if (base_off) on.append(Inner(r[P::kOn])).push_back(' ');
    // Later groups join the first source's /Order as a flat list: "[1 0 R]" and groups "[7 0 R]"
    // give "1 0 R 7 0 R". If the first has no /Order, none is written.
    if (!(*first)[P::kOrder].empty()) order.append(Inner(r[P::kGroups])).push_back(' ');
  }
  if (first == nullptr) return {};
  const std::vector<std::string>& f = *first;
  std::string_view d = f[P::kDefault];
  // The rewritten /D is "<< ... >>": its entries, then those set apart.
  std::string_view d_inner = d.size() >= 4 ? d.substr(2, d.size() - 4) : std::string_view();
  // /D is left open after its copied entries so that /OFF, /ON and /Order can be added before the
  // closing ">>".
  std::string entry = "/OCProperties << /OCGs [" + groups + "] /D <<";
  entry.append(d_inner);
  if (!Blank(off)) entry += " /OFF [" + off + "]";
  if (!Blank(on)) entry += " /ON [" + on + "]";
  // Tests the first source's text, not the joined list, so an /Order given as "[]" is still
  // written.
  if (!f[P::kOrder].empty()) entry += " /Order [" + order + "]";
  entry += " >>";
  if (!Inner(f[P::kConfigs]).empty()) entry += " /Configs " + f[P::kConfigs];
  entry += " >>\n";
  return entry;
}

}  // namespace tavrix
