/*
 * Checks outline writing end to end on sources built in memory. Hand-made items become records,
 * the records become a flat entry list through extraction (one source, by page selection) or
 * merging (several inputs, by page order), and the writer turns that list into PDF objects. The
 * text is then compared byte for byte, or split back into objects so that links and counts can be
 * checked as a graph. The error code behind ReaderError() is shared by all runs, so the common
 * write helper clears it before calling the writer. The last tests cover the titles made from file
 * names and number formatting under another locale.
 */
#include "pdfwrite/outline_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfread/scanner.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using namespace std::string_literals;

// One outline item of a hand-made source; empty texts mean "none".
struct Item {
  // The defaults let a test table name only what matters: {2, 0} is a level 2 item on page index 0
  // with no title, view or colour.
  Item(int level, int64_t page, std::string title = "", std::string view = "", int64_t count = 0,
       std::string colour = "", int64_t flags = 0)
      : level(level),
        page(page),
        title(std::move(title)),
        view(std::move(view)),
        count(count),
        colour(std::move(colour)),
        flags(flags) {}

  // Starts at 1, because level 0 belongs to the root. Source relies on this: level 0 would empty
  // its list of open items just before it reads the last one.
  int level;
  // Zero-based page index in the source file; -1 stands for an item that leads to no page.
  int64_t page;
  std::string title;
  std::string view;
  // The sign says whether the item is closed (negative) or open. The tests expect the size to be
  // worked out again from the children that are kept.
  int64_t count;
  std::string colour;
  int64_t flags;
};

// A source image holding the items' texts, and the records that point into
// it. Record 0 is the outline root.
class Source {
 public:
  // Works in two passes. All texts are appended to the image first, and pointers into it are taken
  // only afterwards, because appending can move the string's buffer and would leave earlier
  // pointers dangling.
  explicit Source(const std::vector<Item>& items, int64_t root_page = -1) {
    struct Span {
      size_t at = 0;
      size_t length = 0;
    };
    // Returns an offset instead of a pointer, since an offset stays right while the image still
    // grows.
    auto put = [this](const std::string& text) {
      Span span{image_.size(), text.size()};
      image_ += text;
      // The space keeps neighbouring texts apart and is not counted in the length, so code that
      // reads past a length picks up a foreign byte and the comparison shows it.
      image_ += ' ';
      return span;
    };
    std::vector<std::array<Span, 3>> spans;
    for (const Item& item : items)
      spans.push_back({put(item.title), put(item.view), put(item.colour)});

    OutlineRecord root;
    root.page_index = root_page;  // never copied, whatever it says
    tree_.push_back(root);
    std::vector<size_t> open = {0};  // record of the latest item at each level
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      OutlineRecord record;
      record.level = item.level;
      record.page_index = item.page;
      record.count = item.count;
      record.flags = item.flags;
      // An empty text leaves the record's pointer and length at their defaults, which is how "no
      // title" differs from a title of "()".
      auto span = [&](const Span& s, Cur& at, int64_t& length) {
        if (s.length == 0) return;
        at = image_.data() + s.at;
        length = static_cast<int64_t>(s.length);
      };
      span(spans[i][0], record.title, record.title_length);
      span(spans[i][1], record.view, record.view_length);
      span(spans[i][2], record.colour, record.colour_length);
      // Cuts the list back to the ancestors of this item, so that its last element is the parent.
      // With {0, 1, 2} open, a new level 2 item leaves {0, 1} and record 1 gets the child. If
      // levels are skipped, resize pads with 0: a level 4 item after {0, 1, 2} gives {0, 1, 2, 0}
      // and is counted under the root.
      open.resize(static_cast<size_t>(item.level));
      ++tree_[open.back()].child_count;
      // The size before the push is the index the new record is about to get, so this line must
      // stay ahead of the next one.
      open.push_back(tree_.size());
      tree_.push_back(record);
    }
  }
  // Records hold raw pointers into image_, so those of a copy would still point into the image of
  // the object it was copied from.
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Gives a reference, and the merge tests store its address in their inputs, so the Source has to
  // outlive the entries made from it.
  const OutlineTree& tree() const { return tree_; }

 private:
  std::string image_;
  OutlineTree tree_;
};

// The length is needed because the text in the image is followed by a space and the next text, not
// by a terminating zero.
std::string Title(const OutlineRecord* record) {
  if (record == nullptr || record->title == nullptr) return "";
  return std::string(record->title, static_cast<size_t>(record->title_length));
}

// An entry as "kind:what@position/level", for comparing lists.
std::string Describe(const OutlineEntry& entry) {
  std::string what;
  // The root returns at once, without position or level. The other kinds fall through to the
  // common suffix, giving for example "(A1)@0/2" for a level 2 item on the first output page, or
  // "file1@3/1" for the name of the second input.
  switch (entry.kind) {
    case OutlineEntryKind::kRoot:
      return "root";
    case OutlineEntryKind::kSource:
      what = Title(entry.record);
      break;
    case OutlineEntryKind::kFileName:
      what = "file" + std::to_string(entry.input);
      break;
    case OutlineEntryKind::kEmpty:
      what = "empty";
      break;
  }
  return what + "@" + std::to_string(entry.position) + "/" + std::to_string(entry.level);
}

std::vector<std::string> DescribeAll(const std::vector<OutlineEntry>& entries) {
  std::vector<std::string> out;
  for (const OutlineEntry& entry : entries) out.push_back(Describe(entry));
  return out;
}

// One written object: its number and the lines between "<<" and ">>".
struct Object {
  int64_t number = 0;
  std::map<std::string, std::string> fields;  // "/Parent" -> "12 0 R"

  // Reads the object number at the start of a reference: stoll stops at the first space, so "12 0
  // R" gives 12. An absent key gives -1, which lets "no link" be compared like a number.
  int64_t Ref(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? -1 : std::stoll(it->second);
  }
  // Keeps a missing /Count apart from a count of 0, because items without children are expected to
  // have no such key at all.
  std::optional<int64_t> Count() const {
    auto it = fields.find("/Count");
    if (it == fields.end()) return std::nullopt;
    return std::stoll(it->second);
  }
  // A missing key reads as an empty string, so the root shows up as "" in title lists while an
  // empty item shows up as "()".
  std::string Field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? "" : it->second;
  }
};

// Splits outline objects with plain ASCII titles.
std::vector<Object> ParseObjects(std::string_view text) {
  // Relies on the writer's fixed layout of one key per line. A title with a raw line feed would be
  // split into two fields, hence the limit to plain titles.
  std::vector<Object> objects;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t header_end = text.find(" 0 obj\n<<\n", pos);
    size_t end = text.find(">>\nendobj\n", pos);
    if (header_end == std::string_view::npos || end == std::string_view::npos) {
      // Records a failure and stops, since the loop could not advance past text it cannot split.
      // The objects found so far are still returned.
      ADD_FAILURE() << "malformed object at " << pos;
      break;
    }
    Object object;
    object.number = std::stoll(std::string(text.substr(pos, header_end - pos)));
    // Both markers are 10 characters long, " 0 obj\n<<\n" here and ">>\nendobj\n" where pos is
    // moved on below.
    std::string_view body = text.substr(header_end + 10, end - header_end - 10);
    while (!body.empty()) {
      size_t line_end = body.find('\n');
      std::string_view line = body.substr(0, line_end);
      size_t space = line.find(' ');
      // The key runs up to the first space and the rest of the line is the value, so values may
      // contain spaces themselves, as in "/Dest [ 5 0 R /Fit ]".
      object.fields[std::string(line.substr(0, space))] =
          space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
      body.remove_prefix(line_end == std::string_view::npos ? body.size() : line_end + 1);
    }
    objects.push_back(object);
    pos = end + 10;
  }
  return objects;
}

// Checks that /First, /Last, /Prev and /Next agree with the /Parent links
// and the object order, as a viewer would walk them.
void ExpectConsistentLinks(const std::vector<Object>& objects) {
  // A fatal assertion leaves only this function, not the calling test. It is needed here because
  // objects[0] is read next.
  ASSERT_FALSE(objects.empty());
  const int64_t first = objects[0].number;
  EXPECT_EQ(objects[0].Ref("/Parent"), -1);
  // Built from the /Parent links alone, in object order. The sibling order found this way is then
  // the yardstick for the four other links.
  std::map<int64_t, std::vector<int64_t>> children;
  for (size_t k = 0; k < objects.size(); ++k) {
    // Numbers must run without gaps, because the lookup of a child below uses its number minus the
    // first one as an index: with first 20, object 23 is objects[3].
    EXPECT_EQ(objects[k].number, first + static_cast<int64_t>(k));
    if (k > 0) {
      int64_t parent = objects[k].Ref("/Parent");
      EXPECT_GE(parent, first);
      // A parent numbered below its child also rules out cycles.
      EXPECT_LT(parent, objects[k].number) << "parents come first";
      children[parent].push_back(objects[k].number);
    }
  }
  for (const Object& object : objects) {
    // operator[] creates an empty list for an object without children, for which /First and /Last
    // must then be missing.
    const std::vector<int64_t>& kids = children[object.number];
    EXPECT_EQ(object.Ref("/First"), kids.empty() ? -1 : kids.front()) << object.number;
    EXPECT_EQ(object.Ref("/Last"), kids.empty() ? -1 : kids.back()) << object.number;
    for (size_t i = 0; i < kids.size(); ++i) {
      const Object& kid = objects[static_cast<size_t>(kids[i] - first)];
      EXPECT_EQ(kid.Ref("/Prev"), i == 0 ? -1 : kids[i - 1]) << kid.number;
      EXPECT_EQ(kid.Ref("/Next"), i + 1 == kids.size() ? -1 : kids[i + 1]) << kid.number;
    }
  }
}

// The outcome of one run: the writer's return value, the text without the file header, and the
// next free object number.
struct Written {
  bool ok = false;
  std::string text;
  int64_t next_number = 0;
};

// Runs the writer on a fresh image starting with `prefix`, and checks that
// every object's offset was recorded.
Written Write(const std::vector<OutlineEntry>& entries, int keep, const FileOutlineStyle& style,
              std::span<const OutlineInput> inputs, std::vector<int32_t> page_numbers,
              int64_t first_number = 20) {
  OutputWriter writer;
  // With 9 bytes in front, the first object starts at offset 9. An offset counted from the start
  // of the outline instead of the image would thus be noticed.
  const std::string prefix = "%PDF-1.4\n";
  writer.image.Append(prefix);
  writer.next_number = first_number;
  // The code is shared state and may still hold the value of an earlier case; clearing it lets the
  // refusal test know that the error it reads comes from this run.
  ReaderError() = 0;
  Written written;
  written.ok = WriteOutlines(entries, keep, style, inputs, page_numbers, writer);
  written.text = std::string(writer.image.view().substr(prefix.size()));
  written.next_number = writer.next_number;
  // Object n has its offset at index n - 1. The at() call throws if the table was not grown far
  // enough. After a refusal the number is expected to be unchanged, so the loop then has nothing
  // to do.
  for (int64_t n = first_number; n < writer.next_number; ++n) {
    int64_t offset = writer.offsets.at(static_cast<size_t>(n - 1));
    std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(writer.image.view().substr(static_cast<size_t>(offset), header.size()), header);
  }
  return written;
}

Written WriteExtract(const Source& source, const std::vector<int32_t>& selection, int keep,
                     std::vector<int32_t> page_numbers, int64_t first_number = 20) {
  // Extraction takes no keep value, so the whole list goes to the writer, which applies it. No
  // inputs are passed, as an extracted list has no file-name items.
  return Write(ExtractOutlineEntries(source.tree(), selection), keep, FileOutlineStyle{}, {},
               std::move(page_numbers), first_number);
}

// Stands in for the object numbers of the output pages, indexed by position: Numbers(4, 3) gives
// 4, 5, 6.
std::vector<int32_t> Numbers(int from, int count) {
  std::vector<int32_t> numbers;
  for (int k = 0; k < count; ++k) numbers.push_back(from + k);
  return numbers;
}

// The position of an entry is its place in the selection, not its source page: with {4, 0} page
// index 4 becomes position 0 and page index 0 position 1. The root record points to page 0 here
// and must still appear once only, as the root. Selecting -1 must not pick up the item without a
// page, and 99 matches nothing.
TEST(OutlineEntriesTest, ExtractFollowsTheSelection) {
  Source source({{1, 0, "(A)"}, {2, 4, "(A1)"}, {1, 4, "(B)"}, {1, -1, "(no page)"}, {1, 2, "(D)"}},
                /*root_page=*/0);
  struct Case {
    std::vector<int32_t> selection;
    std::vector<std::string> expected;
  } cases[] = {
      // '5,1': the items of page 5 come first, in record order.
      {{4, 0}, {"root", "(A1)@0/2", "(B)@0/1", "(A)@1/1"}},
      // A page selected twice brings its items twice.
      {{0, 0}, {"root", "(A)@0/1", "(A)@1/1"}},
      {{1, 3}, {"root"}},
      {{2, 99, -1}, {"root", "(D)@0/1"}},
      {{}, {"root"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeAll(ExtractOutlineEntries(source.tree(), c.selection)), c.expected);
  }
  // A tree without even a root record still yields the root entry, so the list starts the same way
  // for any source.
  EXPECT_EQ(DescribeAll(ExtractOutlineEntries(OutlineTree{}, std::vector<int32_t>{0})),
            std::vector<std::string>{"root"});
}

// Within one input the items are ordered by page, not by record: (Y) on page index 0 comes before
// (X) on page index 1, although (X) is the first record.
TEST(OutlineEntriesTest, MergeOrdersByPageAndAddsFileItems) {
  Source first({{1, 1, "(X)"},
                {1, 0, "(Y)"},
                {2, 0, "(Y1)"},
                {1, 3, "(beyond)"},  // the input has 3 pages
                {1, -1, "(none)"}});
  Source third({{1, 0, "(T)"}});
  OutlineTree empty;
  std::vector<OutlineInput> inputs(4);
  // The last two values are the position of the input's first page in the output and its page
  // count, so each start is the sum of the counts before it: 0, 3, 5, 6. The item (beyond) would
  // land on position 0 + 3, which is the first page of b.pdf, and so has to be dropped.
  inputs[0] = {&first.tree(), nullptr, "a.pdf", 0, 3};
  inputs[1] = {nullptr, nullptr, "b.pdf", 3, 2};
  // A tree without records has to behave like the null tree of b.pdf: both inputs contribute a
  // file-name item and nothing else.
  inputs[2] = {&empty, nullptr, "c.pdf", 5, 1};
  inputs[3] = {&third.tree(), nullptr, "d.pdf", 6, 1};

  struct Case {
    const char* name;
    // 0 drops the source items, 1 keeps them with their levels, and 2 puts them all at the top
    // level. With 2 the list still shows (Y1) at level 2, because the levels are flattened only
    // while writing.
    int keep;
    bool enabled;
    bool lower;
    std::vector<std::string> expected;
  } cases[] = {
      {"kept", 1, false, false, {"root", "(Y)@0/1", "(Y1)@0/2", "(X)@1/1", "(T)@6/1"}},
      {"not kept, no file items", 0, false, true, {"root"}},
      {"file items only",
       0,
       true,
       true,
       {"root", "file0@0/1", "file1@3/1", "file2@5/1", "file3@6/1"}},
      {"file items and lowered items",
       1,
       true,
       true,
       {"root", "file0@0/1", "(Y)@0/2", "(Y1)@0/3", "(X)@1/2", "file1@3/1", "file2@5/1",
        "file3@6/1", "(T)@6/2"}},
      {"file items beside the items",
       2,
       true,
       false,
       {"root", "file0@0/1", "(Y)@0/1", "(Y1)@0/2", "(X)@1/1", "file1@3/1", "file2@5/1",
        "file3@6/1", "(T)@6/1"}},
      // Lowering only applies together with file-name items.
      {"lower alone", 1, false, true, {"root", "(Y)@0/1", "(Y1)@0/2", "(X)@1/1", "(T)@6/1"}},
  };
  for (const Case& c : cases) {
    FileOutlineStyle style;
    style.enabled = c.enabled;
    style.lower = c.lower;
    std::vector<OutlineEntry> entries = MergeOutlineEntries(inputs, c.keep, style);
    EXPECT_EQ(DescribeAll(entries), c.expected) << c.name;
    // Describe does not show the input of a source item, so it is checked separately here.
    for (const OutlineEntry& entry : entries) {
      if (entry.kind == OutlineEntryKind::kSource) {
        EXPECT_GE(entry.input, 0) << c.name;
      }
    }
  }
}

// Pins down key order, spacing and numbering. In the first case the section on page index 3 is at
// position 1 of {2, 3, 4} and so leads to page object 5. It has level 2 with no level 1 item
// before it, so an empty item takes number 11 and the section becomes 12. In the second case (A)
// comes with a count of 2 but keeps one child, hence /Count 1.
TEST(OutlineWriteTest, NestedObjectsByteExact) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    // Zero-based source pages, matched by place with page_numbers below: the page at selection[i]
    // is written as object page_numbers[i].
    std::vector<int32_t> selection;
    std::vector<int32_t> page_numbers;
    int64_t first_number;
    std::string expected;
  } cases[] = {
      {"pages 3-5 of Chapter 1 (page 1) / Section 1.1 (page 4)",
       {{1, 0, "(Chapter 1)", "/XYZ 0 792 0 "}, {2, 3, "(Section 1.1)", "/XYZ 0 792 0 "}},
       {2, 3, 4},
       {4, 5, 6},
       10,
       "10 0 obj\n<<\n/First 11 0 R\n/Last 11 0 R\n/Count 2\n>>\nendobj\n"
       "11 0 obj\n<<\n/Title ()\n/Dest null\n/Parent 10 0 R\n/First 12 0 R\n/Last 12 0 R\n"
       "/Count 1\n>>\nendobj\n"
       "12 0 obj\n<<\n/Title (Section 1.1)\n/Dest [ 5 0 R /XYZ 0 792 0 ]\n/Parent 11 0 R\n"
       ">>\nendobj\n"},
      {"colour, flags, no title, hexadecimal title",
       {{1, 0, "(A)", "/Fit ", 2, "1 0 0 ", 2}, {2, 0}, {1, 1, "<FEFF0042>", "/XYZ null null 0 "}},
       {0, 1},
       {7, 8},
       30,
       "30 0 obj\n<<\n/First 31 0 R\n/Last 33 0 R\n/Count 3\n>>\nendobj\n"
       "31 0 obj\n<<\n/Title (A)\n/C [ 1 0 0 ]\n/F 2\n/Dest [ 7 0 R /Fit ]\n/Parent 30 0 R\n"
       "/Next 33 0 R\n/First 32 0 R\n/Last 32 0 R\n/Count 1\n>>\nendobj\n"
       "32 0 obj\n<<\n/Title ()\n/Dest null\n/Parent 31 0 R\n>>\nendobj\n"
       "33 0 obj\n<<\n/Title <FEFF0042>\n/Dest [ 8 0 R /XYZ null null 0 ]\n/Parent 30 0 R\n"
       "/Prev 31 0 R\n>>\nendobj\n"},
      {"two skipped levels, then back up",
       {{1, 5, "(Gone)"}, {2, 5, "(Gone too)"}, {3, 0, "(Deep)"}, {1, 1, "(Top)"}},
       {0, 1},
       {4, 5},
       40,
       "40 0 obj\n<<\n/First 41 0 R\n/Last 44 0 R\n/Count 4\n>>\nendobj\n"
       "41 0 obj\n<<\n/Title ()\n/Dest null\n/Parent 40 0 R\n/Next 44 0 R\n/First 42 0 R\n"
       "/Last 42 0 R\n/Count 2\n>>\nendobj\n"
       "42 0 obj\n<<\n/Title ()\n/Dest null\n/Parent 41 0 R\n/First 43 0 R\n/Last 43 0 R\n"
       "/Count 1\n>>\nendobj\n"
       "43 0 obj\n<<\n/Title (Deep)\n/Dest null\n/Parent 42 0 R\n>>\nendobj\n"
       "44 0 obj\n<<\n/Title (Top)\n/Dest null\n/Parent 40 0 R\n/Prev 41 0 R\n>>\nendobj\n"},
  };
  for (const Case& c : cases) {
    Source source(c.items);
    Written written = WriteExtract(source, c.selection, 1, c.page_numbers, c.first_number);
    EXPECT_TRUE(written.ok) << c.name;
    EXPECT_EQ(written.text, c.expected) << c.name;
    // The root and the empty items use up numbers as well: the first case starts at 10, writes
    // three objects and must end at 13.
    EXPECT_EQ(written.next_number,
              c.first_number + static_cast<int64_t>(ParseObjects(c.expected).size()))
        << c.name;
  }
}

// The selection drops page index 1 and with it (A1), so the -3 of (A) no longer fits its children.
// Only the sign may survive; the size has to be counted again.
TEST(OutlineWriteTest, ClosedItemsKeepNegativeCountsOfKeptChildren) {
  Source source({{1, 0, "(A)", "", -3},
                 {2, 1, "(A1)"},  // page not selected
                 {2, 2, "(A2)", "", 1},
                 {3, 2, "(A2a)"},
                 {1, 2, "(B)", "", -1},
                 {2, 2, "(B1)"}});
  Written written = WriteExtract(source, {0, 2}, 1, {4, 5});
  // Fatal, because a refused write gives no text and the checks below would only report follow-on
  // failures.
  ASSERT_TRUE(written.ok);
  std::vector<Object> objects = ParseObjects(written.text);
  ExpectConsistentLinks(objects);
  std::vector<std::string> titles;
  std::vector<std::optional<int64_t>> counts;
  for (const Object& object : objects) {
    titles.push_back(object.Field("/Title"));
    counts.push_back(object.Count());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"", "(A)", "(A2)", "(A2a)", "(B)", "(B1)"}));
  // A shows A2 when opened, and A2 (open) its child: -2. The root sees only
  // the closed A and B.
  EXPECT_EQ(counts,
            (std::vector<std::optional<int64_t>>{2, -2, 1, std::nullopt, -1, std::nullopt}));
}

// The counts as the PDF rule defines them, computed the slow way: each
// positive count is added to every ancestor up to and including the first
// closed one.
std::vector<int64_t> ReferenceCounts(const std::vector<int64_t>& parent,
                                     const std::vector<bool>& closed) {
  // Starts with the number of direct children. For the outline of the previous test this gives 2,
  // 1, 1, 0, 1, 0; closing (A) and (B) makes it 2, -1, 1, 0, -1, 0; adding the 1 of (A2) to the
  // closed (A) ends at 2, -2, 1, 0, -1, 0.
  std::vector<int64_t> count(parent.size(), 0);
  for (size_t k = 1; k < parent.size(); ++k) ++count[static_cast<size_t>(parent[k])];
  // Starts at 1 since the root cannot be closed. A closed item without children stays at 0.
  for (size_t k = 1; k < parent.size(); ++k) {
    if (closed[k]) count[k] = -count[k];
  }
  // The amounts added come from this snapshot. Reading them from count while it changes would add
  // the same descendants more than once.
  std::vector<int64_t> initial = count;
  for (size_t k = 1; k < parent.size(); ++k) {
    if (initial[k] <= 0) continue;
    // Climbs until the root, whose parent is -1. A closed ancestor is below zero at this point,
    // because it has at least one child, and it takes the amount but hides it from everything
    // above.
    for (int64_t a = parent[k]; a >= 0; a = parent[static_cast<size_t>(a)]) {
      if (count[static_cast<size_t>(a)] < 0) {
        count[static_cast<size_t>(a)] -= initial[k];
        break;
      }
      count[static_cast<size_t>(a)] += initial[k];
    }
  }
  return count;
}

// Compares the writer's counts with the slow reference on an outline too big to work out by hand.
// The seed is constant, so a failure can be repeated.
TEST(OutlineWriteTest, CountsOfALargeShuffledOutlineFollowThePdfRule) {
  // A pseudo-random outline (closed items marked by their title) extracted
  // with repeats and reordering, so that many gaps need empty items.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    // Unsigned arithmetic wraps, which makes the sequence the same on every run. The upper half of
    // the value is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  std::vector<Item> items;
  int level = 0;
  for (int i = 0; i < 400; ++i) {
    // Gives 1 up to the previous level plus 1, so the source itself never skips a level; the gaps
    // arise only from selecting and reordering pages. The first item gets 1 + next(1), which is
    // level 1.
    level = 1 + static_cast<int>(next(static_cast<uint32_t>(level + 1)));
    bool closed = next(3) == 0;
    items.push_back(
        {level, static_cast<int64_t>(next(30)), closed ? "(c)" : "(o)", "/Fit ", closed ? -1 : 1});
  }
  Source source(items);
  std::vector<int32_t> selection;
  // Forty picks from 32 values must contain repeats. Items lie on pages 0 to 29 only, so the
  // values 30 and 31 select pages without items.
  for (int p = 0; p < 40; ++p) selection.push_back(static_cast<int32_t>(next(32)));

  Written written = WriteExtract(source, selection, 1, Numbers(100, 40), 1000);
  ASSERT_TRUE(written.ok);
  std::vector<Object> objects = ParseObjects(written.text);
  ExpectConsistentLinks(objects);
  ASSERT_GT(objects.size(), 400u);

  std::vector<int64_t> parent(objects.size(), -1);
  std::vector<bool> closed(objects.size(), false);
  size_t empty_items = 0;
  for (size_t k = 1; k < objects.size(); ++k) {
    // Turns an object number into an index, as the root is object 1000. The root itself keeps its
    // -1, where the reference stops climbing.
    parent[k] = objects[k].Ref("/Parent") - 1000;
    closed[k] = objects[k].Field("/Title") == "(c)";
    if (objects[k].Field("/Title") == "()") {
      ++empty_items;
      // Empty items are added only when the level jumps down by more than one, and then directly
      // below the object just written, which has no children yet.
      EXPECT_EQ(objects[k].Ref("/Prev"), -1) << "an empty item is always a first child";
      EXPECT_EQ(objects[k].Field("/Dest"), "null");
    }
  }
  // Guards the test itself: without a fair number of filled gaps the comparison below would say
  // little about empty items.
  EXPECT_GT(empty_items, 10u);
  std::vector<int64_t> expected = ReferenceCounts(parent, closed);
  for (size_t k = 0; k < objects.size(); ++k) {
    // A leaf has no /Count in the file and 0 in the reference, so the two are treated as equal.
    EXPECT_EQ(objects[k].Count().value_or(0), expected[k]) << "object " << objects[k].number;
  }
}

// With keep 2 the levels no longer matter: (Deep) at level 4 needs no empty items and (A) loses
// its closed state along with its child. The selection {1, 0} puts the items of page index 1
// first.
TEST(OutlineWriteTest, AllToTopLevel) {
  Source source(
      {{1, 0, "(A)", "/Fit ", -2}, {2, 0, "(A1)"}, {4, 1, "(Deep)"}, {1, 1, "(B)", "", 3}});
  Written written = WriteExtract(source, {1, 0}, 2, {4, 5}, 10);
  ASSERT_TRUE(written.ok);
  std::vector<Object> objects = ParseObjects(written.text);
  ExpectConsistentLinks(objects);
  ASSERT_EQ(objects.size(), 5u);  // no empty items
  EXPECT_EQ(written.next_number, 15);
  EXPECT_EQ(objects[0].Count(), 4);
  std::vector<std::string> titles;
  for (size_t k = 1; k < objects.size(); ++k) {
    titles.push_back(objects[k].Field("/Title"));
    EXPECT_EQ(objects[k].Ref("/Parent"), 10);
    EXPECT_FALSE(objects[k].Count().has_value());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"(Deep)", "(B)", "(A)", "(A1)"}));
  // objects[3] is (A), whose page is second in the selection, hence page object 5.
  EXPECT_EQ(objects[3].Field("/Dest"), "[ 5 0 R /Fit ]");
}

TEST(OutlineWriteTest, FileNameItemsOfInputsWithoutOutlines) {
  // A file-name item opens at the top left corner of its first page.
  std::vector<MediaBox> boxes = {{36, 18, 612, 792}, {0, 0, 100, 100}};
  // An unknown box must give the same target as no box list at all, -1 for both coordinates.
  std::vector<MediaBox> unknown = {kUnknownBox};
  std::vector<OutlineInput> inputs(3);
  inputs[0] = {nullptr, &boxes, "/home/u/first.pdf", 0, 2};
  inputs[1] = {nullptr, nullptr, "C:\\x\\second.pdf", 2, 1};
  inputs[2] = {nullptr, &unknown, "3.pdf", 3, 1};
  FileOutlineStyle style;
  style.enabled = true;
  style.bold = true;
  // The lowest byte is the first colour component: 0xFF gives 1.000000, 0x80 gives 128 / 255 =
  // 0.501961 and 0x00 gives 0.000000. Bold appears as /F 2.
  style.colour = 0x0080FF;
  // Off only matters with `lower`.
  style.open = false;

  Written written = Write(MergeOutlineEntries(inputs, 0, style), 0, style, inputs, {4, 5, 6, 7}, 8);
  ASSERT_TRUE(written.ok);
  const std::string rest = "/C [ 1.000000 0.501961 0.000000 ]\n/F 2\n/Dest [ ";
  // The titles contain zero bytes, so these literals need the s suffix; a plain literal would end
  // at the first zero. The digit of "3.pdf" is spelled \x33 because "\03" would be read as a
  // single octal escape.
  EXPECT_EQ(written.text,
            "8 0 obj\n<<\n/First 9 0 R\n/Last 11 0 R\n/Count 3\n>>\nendobj\n"
            "9 0 obj\n<<\n/Title (\xFE\xFF\0f\0i\0r\0s\0t)\n"s +
                rest +
                "4 0 R /XYZ 36.000000 792.000000 null]\n/Parent 8 0 R\n/Next 10 0 R\n"
                ">>\nendobj\n"
                "10 0 obj\n<<\n/Title (\xFE\xFF\0s\0e\0c\0o\0n\0d)\n"s +
                rest +
                "6 0 R /XYZ -1.000000 -1.000000 null]\n/Parent 8 0 R\n/Prev 9 0 R\n"
                "/Next 11 0 R\n>>\nendobj\n"
                "11 0 obj\n<<\n/Title (\xFE\xFF\0\x33)\n"s +
                rest +
                "7 0 R /XYZ -1.000000 -1.000000 null]\n/Parent 8 0 R\n/Prev 10 0 R\n"
                ">>\nendobj\n");
  EXPECT_EQ(written.next_number, 12);
}

// Covers how the open state of the file-name items feeds into the counts, with one input that has
// no outline and therefore a file-name item without children.
TEST(OutlineWriteTest, FileNameItemsWithLoweredItems) {
  Source first({{1, 0, "(A)"}, {2, 1, "(A1)"}, {1, 1, "(B)"}});
  Source second({{1, 0, "(C)", "", -1}, {2, 0, "(C1)"}});
  std::vector<OutlineInput> inputs(3);
  inputs[0] = {&first.tree(), nullptr, "one.pdf", 0, 2};
  inputs[1] = {&second.tree(), nullptr, "two.pdf", 2, 1};
  inputs[2] = {nullptr, nullptr, "three.pdf", 3, 1};
  struct Case {
    const char* name;
    bool lower;
    // Lowered and closed, "one" hides (A), (A1) and (B), giving -3, and the root counts just the
    // three file items. Opened, the root counts 3 + 3 + 1 = 7, since (C) is closed and hides (C1).
    // Not lowered, it has six children plus (A1), which is 7 again.
    bool open;
    std::vector<std::string> titles;
    std::vector<std::optional<int64_t>> counts;
  } cases[] = {
      // Closed file-name items: the root shows the three of them.
      {"lower, closed",
       true,
       false,
       {"", "one", "(A)", "(A1)", "(B)", "two", "(C)", "(C1)", "three"},
       {3, -3, 1, std::nullopt, std::nullopt, -1, -1, std::nullopt, std::nullopt}},
      {"lower, open",
       true,
       true,
       {"", "one", "(A)", "(A1)", "(B)", "two", "(C)", "(C1)", "three"},
       {7, 3, 1, std::nullopt, std::nullopt, 1, -1, std::nullopt, std::nullopt}},
      // Without lowering the items stand beside the file-name items.
      {"not lowered",
       false,
       false,
       {"", "one", "(A)", "(A1)", "(B)", "two", "(C)", "(C1)", "three"},
       {7, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, -1, std::nullopt,
        std::nullopt}},
  };
  for (const Case& c : cases) {
    FileOutlineStyle style;
    style.enabled = true;
    style.lower = c.lower;
    style.open = c.open;
    Written written =
        Write(MergeOutlineEntries(inputs, 1, style), 1, style, inputs, Numbers(4, 4), 20);
    ASSERT_TRUE(written.ok) << c.name;
    std::vector<Object> objects = ParseObjects(written.text);
    ExpectConsistentLinks(objects);
    std::vector<std::string> titles;
    std::vector<std::optional<int64_t>> counts;
    for (const Object& object : objects) {
      std::string title = object.Field("/Title");
      // File-name titles: keep the ASCII letters of the UTF-16 text.
      if (title.rfind("(\xFE\xFF", 0) == 0) {
        std::string letters;
        // Index 0 is the parenthesis, 1 and 2 are the byte order mark and 3 is the high byte of
        // the first unit, so the low bytes sit at 4, 6, 8. The last byte is the closing
        // parenthesis. This works only while no byte of the title is escaped.
        for (size_t i = 4; i < title.size() - 1; i += 2) letters += title[i];
        title = letters;
      }
      titles.push_back(title);
      counts.push_back(object.Count());
    }
    EXPECT_EQ(titles, c.titles) << c.name;
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST(OutlineWriteTest, NothingToWrite) {
  // Items without page, or on pages that were not selected, never appear.
  Source source({{1, -1, "(no page)"}, {1, 7, "(page 8)"}});
  const std::vector<int32_t> selection = {0, 1, 2};
  std::vector<OutlineEntry> entries = ExtractOutlineEntries(source.tree(), selection);
  // Only the root entry is left. The writer must treat that as success and write no object, not
  // even an empty outline root.
  ASSERT_EQ(entries.size(), 1u);
  Written written = Write(entries, 1, FileOutlineStyle{}, {}, {4, 5, 6}, 9);
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.text, "");
  EXPECT_EQ(written.next_number, 9);
}

TEST(OutlineWriteTest, EntryListsThatDoNotFitTheirInputsAreRefused) {
  Source source({{1, 0, "(A)"}});
  // Points into the tree of source, which stays alive for the whole test. Index 0 is the root
  // record, so 1 is (A).
  const OutlineRecord* record = &source.tree()[1];
  std::vector<OutlineInput> inputs(1);
  inputs[0] = {nullptr, nullptr, "a.pdf", 0, 1};
  // The lists below use a default-made entry as their root.
  OutlineEntry root;
  auto item = [&](int level, int64_t position) {
    OutlineEntry entry;
    entry.kind = OutlineEntryKind::kSource;
    entry.level = level;
    entry.record = record;
    entry.position = position;
    return entry;
  };
  OutlineEntry file;
  file.kind = OutlineEntryKind::kFileName;
  file.level = 1;
  // One past the end, as there is a single input with index 0.
  file.input = 1;
  file.position = 0;
  OutlineEntry no_record = item(1, 0);
  no_record.record = nullptr;
  struct Case {
    const char* name;
    std::vector<OutlineEntry> entries;
    int keep;
  } cases[] = {
      {"position past the pages", {root, item(1, 0), item(1, 1)}, 1},
      {"negative position", {root, item(1, -1)}, 2},
      {"unknown input", {root, file}, 1},
      {"no record", {root, no_record}, 1},
      {"level 0", {root, item(0, 0)}, 1},
      {"level beyond any tree", {root, item(limits::kMaxTreeDepth + 2, 0)}, 1},
      {"no root", {item(1, 0), item(1, 0)}, 1},
      {"second root", {root, root}, 1},
  };
  for (const Case& c : cases) {
    Written written = Write(c.entries, c.keep, FileOutlineStyle{}, inputs, {4}, 20);
    EXPECT_FALSE(written.ok) << c.name;
    EXPECT_EQ(ReaderError(), kErrOutlineWrite) << c.name;
    // A refusal must leave neither bytes nor used object numbers behind, so the output is as it
    // was before the call.
    EXPECT_EQ(written.text, "") << c.name;
    EXPECT_EQ(written.next_number, 20) << c.name;
  }
  // Object numbers past the PDF limit.
  Written written =
      Write({root, item(1, 0)}, 1, FileOutlineStyle{}, inputs, {4}, limits::kMaxObjectNumber);
  // The root would get the highest number allowed and the item the one after it.
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(ReaderError(), kErrOutlineWrite);
}

// The expected text is what goes between the parentheses of a PDF string: UTF-16 with its byte
// order mark, escaped byte by byte. A carriage return byte has to be escaped because PDF readers
// turn a raw one into a line feed. A path that ends in a separator leaves no name, and then even
// the byte order mark is missing. Overlong forms and encoded surrogates count as bytes that are
// not UTF-8.
TEST(FileNameTitleTest, Names) {
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\docs\\ab.pdf", "\xFE\xFF\0a\0b"s},
      {"/home/u/ab.pdf", "\xFE\xFF\0a\0b"s},
      {"ab.pdf", "\xFE\xFF\0a\0b"s},
      {"C:\\a/b\\cd.pdf", "\xFE\xFF\0c\0d"s},
      // U+4E00 then a Latin letter.
      {"\xE4\xB8\x80"
       "a.pdf",
       "\xFE\xFF\x4E\0\0a"s},
      // Only names longer than four bytes lose their last four.
      {".pdf", "\xFE\xFF\0.\0p\0d\0f"s},
      {"abcde", "\xFE\xFF\0a"s},
      {"dir/", ""},
      {"", ""},
      // Escapes inside code units: U+0028, U+2829, U+5C00, U+0D0A.
      {"(.pdf", "\xFE\xFF\0\\("s},
      {"\xE2\xA0\xA9.pdf", "\xFE\xFF\\(\\)"s},
      {"\xE5\xB0\x80.pdf", "\xFE\xFF\\\\\0"s},
      {"\xE0\xB4\x8A.pdf", "\xFE\xFF\\r\n"s},
      // Outside the basic plane: a surrogate pair.
      {"\xF0\x9F\x98\x80.pdf", "\xFE\xFF\xD8\x3D\xDE\x00"s},
      // Bytes that are not UTF-8 become U+FFFD one by one.
      {"\xFFx.pdf", "\xFE\xFF\xFF\xFD\0x"s},
      {"\xE4\xB8x.pdf", "\xFE\xFF\xFF\xFD\xFF\xFD\0x"s},
      {"\xED\xA0\x80.pdf", "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD"s},
      {"\xC0\xAF.pdf", "\xFE\xFF\xFF\xFD\xFF\xFD"s},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameTitle(c.path), c.expected) << c.path;
}

// Two limits apply together, 259 UTF-16 units and 522 bytes with the byte order mark and escapes
// included. The expected strings are built by lambdas called on the spot, and their literals need
// the s suffix to keep the zero bytes.
TEST(FileNameTitleTest, LongNamesAreShortenedToWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  } cases[] = {
      // At most 259 code units.
      {"259 units", std::string(300, 'a') + ".pdf",
       "\xFE\xFF" +
           [] {
             // 259 plain units take 2 + 518 = 520 bytes, so here the unit limit decides.
             std::string units;
             for (int i = 0; i < 259; ++i) units += "\0a"s;
             return units;
           }()},
      // 173 escaped parentheses take 519 bytes, a 174th would pass 522.
      {"escapes", std::string(200, '(') + ".pdf",
       "\xFE\xFF" +
           [] {
             // With the byte order mark this is 521 bytes in only 173 units, so here the byte
             // limit decides.
             std::string units;
             for (int i = 0; i < 173; ++i) units += "\0\\("s;
             return units;
           }()},
      // Two bytes of room are left: the pair does not fit and goes whole.
      {"pair at the byte limit", std::string(172, '(') + "a" + emoji + ".pdf",
       "\xFE\xFF" +
           [] {
             // 2 + 172 * 3 + 2 = 520 bytes are used, and the surrogate pair would need 4 more.
             // Writing half of it would leave an invalid unit.
             std::string units;
             for (int i = 0; i < 172; ++i) units += "\0\\("s;
             return units + "\0a"s;
           }()},
      {"pair that fits exactly", std::string(172, '(') + emoji + ".pdf",
       "\xFE\xFF" +
           [] {
             // Without the extra letter the pair ends at 2 + 516 + 4 = 522 bytes, exactly the
             // limit.
             std::string units;
             for (int i = 0; i < 172; ++i) units += "\0\\("s;
             return units + "\xD8\x3D\xDE\x00"s;
           }()},
      // A pair that would be cut by the unit limit goes whole too.
      {"pair at the unit limit", std::string(258, 'a') + emoji + ".pdf",
       "\xFE\xFF" +
           [] {
             // The pair would fit by size, 518 + 4 = 522 bytes, but would make 260 units.
             std::string units;
             for (int i = 0; i < 258; ++i) units += "\0a"s;
             return units;
           }()},
  };
  for (const Case& c : cases) {
    std::string title = FileNameTitle(c.path);
    EXPECT_EQ(title, c.expected) << c.name;
    EXPECT_LE(title.size(), 522u) << c.name;
  }
}

TEST(OutlineWriteTest, NumbersIgnoreTheLocale) {
  if (!test::UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma installed";
  // These fractions are exact in binary, so the printed digits do not depend on rounding.
  std::vector<MediaBox> boxes = {{12.5f, 0, 595.5f, 842.25f}};
  std::vector<OutlineInput> inputs(1);
  inputs[0] = {nullptr, &boxes, "a.pdf", 0, 1};
  FileOutlineStyle style;
  style.enabled = true;
  style.colour = 0x10FF00;
  Written written = Write(MergeOutlineEntries(inputs, 0, style), 0, style, inputs, {4}, 5);
  // Must come before the fatal assertion, which would otherwise leave the test with the comma
  // locale still set for the tests after it.
  test::UseClassicLocale();
  ASSERT_TRUE(written.ok);
  EXPECT_NE(written.text.find("/C [ 0.000000 1.000000 0.062746 ]\n"), std::string::npos)
      << written.text;
  EXPECT_NE(written.text.find("/Dest [ 4 0 R /XYZ 12.500000 842.250000 null]\n"), std::string::npos)
      << written.text;
}

}  // namespace
}  // namespace tavrix
