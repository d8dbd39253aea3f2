// The outline of a new file. The entry list puts the kept items in the order
// of their pages in the output; the writer then links them anew, because the
// source's own /Parent, /Prev, /Next and /Count no longer fit once items are
// left out, repeated or reordered.
#include "pdfwrite/outline_write.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <new>
#include <string_view>
#include <system_error>

#include "pdfread/scanner.h"

namespace tavrix {
namespace {

// The records of one tree grouped by destination page, each group in record
// order (a counting sort, so that building an entry list stays linear).
struct PageBuckets {
  std::vector<int64_t> start;  // group of page a: records[start[a] .. start[a + 1])
  std::vector<const OutlineRecord*> records;

  int64_t pages() const { return start.empty() ? 0 : static_cast<int64_t>(start.size()) - 1; }
  std::span<const OutlineRecord* const> At(int64_t page) const {
    if (page < 0 || page >= pages()) return {};
    size_t from = static_cast<size_t>(start[static_cast<size_t>(page)]);
    size_t to = static_cast<size_t>(start[static_cast<size_t>(page) + 1]);
    return {records.data() + from, to - from};
  }
};

// Groups the records (record 0 excluded) whose page index lies in
// [0, page_limit).
PageBuckets BucketByPage(const OutlineTree& tree, int64_t page_limit) {
  PageBuckets buckets;
  if (page_limit <= 0 || tree.size() <= 1) return buckets;
  buckets.start.assign(static_cast<size_t>(page_limit) + 1, 0);
  for (size_t r = 1; r < tree.size(); ++r) {
    int64_t page = tree[r].page_index;
    if (page >= 0 && page < page_limit) ++buckets.start[static_cast<size_t>(page) + 1];
  }
  for (size_t a = 1; a < buckets.start.size(); ++a) buckets.start[a] += buckets.start[a - 1];
  buckets.records.resize(static_cast<size_t>(buckets.start.back()));
  std::vector<int64_t> fill(buckets.start.begin(), buckets.start.end() - 1);
  for (size_t r = 1; r < tree.size(); ++r) {
    int64_t page = tree[r].page_index;
    if (page >= 0 && page < page_limit) {
      buckets.records[static_cast<size_t>(fill[static_cast<size_t>(page)]++)] = &tree[r];
    }
  }
  return buckets;
}

void CheckEntryRoom(int64_t entries, int64_t more) {
  if (more > kMaxOutlineEntries - entries) throw std::bad_alloc();
}

OutlineEntry RootEntry() {
  return OutlineEntry{};
}

// One outline object per entry, with its links by node index (-1: none).
struct Node {
  int64_t entry = -1;  // index into the entry list; -1 for an empty item
  int64_t parent = -1;
  int64_t prev = -1;
  int64_t next = -1;
  int64_t first = -1;
  int64_t last = -1;
  int64_t count = 0;
};

bool Fail() {
  ReaderError() = kErrOutlineWrite;
  return false;
}

// "%f": six decimals, the same digits as printf but never a locale's comma.
void AppendFixed(Buffer& out, double value) {
  char text[400];  // room for the widest double in fixed notation
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return;
  out.Append(text, static_cast<size_t>(result.ptr - text));
}

void AppendLink(Buffer& out, std::string_view key, int64_t first_number, int64_t node) {
  if (node < 0) return;
  out.Append(key);
  out.AppendRef(first_number + node);
  out.Push('\n');
}

void AppendSourceItem(Buffer& out, const OutlineRecord& record, int32_t page_number) {
  if (record.title != nullptr && record.title_length > 0) {
    out.Append("/Title ");
    out.Append(record.title, static_cast<size_t>(record.title_length));
    out.Push('\n');
  } else {
    out.Append("/Title ()\n");
  }
  if (record.colour != nullptr && record.colour_length > 0) {
    out.Append("/C [ ");
    out.Append(record.colour, static_cast<size_t>(record.colour_length));
    out.Append("]\n");
  }
  if (record.flags > 0) {
    out.Append("/F ");
    out.AppendInt(record.flags);
    out.Push('\n');
  }
  if (record.view != nullptr && record.view_length > 0) {
    out.Append("/Dest [ ");
    out.AppendRef(page_number);
    out.Push(' ');
    out.Append(record.view, static_cast<size_t>(record.view_length));
    out.Append("]\n");
  } else {
    out.Append("/Dest null\n");
  }
}

void AppendFileNameItem(Buffer& out, const OutlineInput& input, const FileOutlineStyle& style,
                        int32_t page_number) {
  out.Append("/Title (");
  out.Append(FileNameTitle(input.path));
  out.Append(")\n");
  if (style.colour != 0) {
    // COLORREF: red in the low byte. The small offset keeps each component
    // from printing just below its value after the division.
    const int components[3] = {style.colour & 0xFF, (style.colour >> 8) & 0xFF,
                               (style.colour >> 16) & 0xFF};
    out.Append("/C [");
    for (int component : components) {
      out.Push(' ');
      AppendFixed(out, (component + 0.000125) / 255);
    }
    out.Append(" ]\n");
  }
  int flags = (style.italic ? 1 : 0) + (style.bold ? 2 : 0);
  if (flags > 0) {
    out.Append("/F ");
    out.AppendInt(flags);
    out.Push('\n');
  }
  MediaBox box = kUnknownBox;
  if (input.boxes != nullptr && !input.boxes->empty()) box = input.boxes->front();
  // The view opens at the first page's top left corner: x1 and y2 of its
  // [x1 y1 x2 y2] media box.
  out.Append("/Dest [ ");
  out.AppendRef(page_number);
  out.Append(" /XYZ ");
  AppendFixed(out, box[0]);
  out.Push(' ');
  AppendFixed(out, box[3]);
  out.Append(" null]\n");
}

// Closed items (negative /Count) keep the total of their subtree to
// themselves; open ones pass it on. Nodes are in pre-order, so walking them
// backwards finishes every subtree before its parent, which gives the same
// counts as adding each positive count to its ancestors up to the first
// closed one, without the walk up the tree for every item.
void ComputeCounts(std::vector<Node>& nodes) {
  std::vector<int64_t> below(nodes.size(), 0);
  for (size_t k = nodes.size() - 1; k >= 1; --k) {
    Node& node = nodes[k];
    int64_t own = node.count;
    node.count = own < 0 ? own - below[k] : own + below[k];
    if (own > 0) below[static_cast<size_t>(node.parent)] += node.count;
  }
  nodes[0].count += below[0];
}

bool IsUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence at `text[i]`; returns its length,
// or 0 when the byte there does not start one.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = at(i);
  size_t left = text.size() - i;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!IsUtf8Continuation(at(i + k))) return 0;
  }
  char32_t value = b0 & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (at(i + k) & 0x3F);
  code = value;
  return length;
}

bool NeedsEscape(unsigned char byte) {
  return byte == 0x5C || byte == 0x28 || byte == 0x29 || byte == 0x0D;
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr size_t kMaxTitleUnits = 259;
constexpr size_t kMaxTitleBytes = 522;  // escaped, byte-order mark included

}  // namespace

std::vector<OutlineEntry> ExtractOutlineEntries(const OutlineTree& tree,
                                                std::span<const int32_t> selection) {
  std::vector<OutlineEntry> entries;
  entries.push_back(RootEntry());

  // Page indices at or above the page limit belong to no document.
  int64_t page_limit = 0;
  for (size_t r = 1; r < tree.size(); ++r) {
    int64_t page = tree[r].page_index;
    if (page >= 0 && page < limits::kMaxPages) page_limit = std::max(page_limit, page + 1);
  }
  PageBuckets buckets = BucketByPage(tree, page_limit);
  if (buckets.records.empty()) return entries;

  int64_t total = 1;
  for (int32_t page : selection) {
    int64_t more = static_cast<int64_t>(buckets.At(page).size());
    CheckEntryRoom(total, more);
    total += more;
  }
  entries.reserve(static_cast<size_t>(total));
  for (size_t p = 0; p < selection.size(); ++p) {
    for (const OutlineRecord* record : buckets.At(selection[p])) {
      OutlineEntry entry;
      entry.kind = OutlineEntryKind::kSource;
      entry.level = record->level;
      entry.record = record;
      entry.position = static_cast<int64_t>(p);
      entries.push_back(entry);
    }
  }
  return entries;
}

std::vector<OutlineEntry> MergeOutlineEntries(std::span<const OutlineInput> inputs,
                                              int outline_keep, const FileOutlineStyle& style) {
  const bool keep = outline_keep == 1 || outline_keep == 2;
  const bool lower = style.enabled && style.lower;

  std::vector<OutlineEntry> entries;
  int64_t expected = 1;
  for (const OutlineInput& input : inputs) {
    if (style.enabled) ++expected;
    if (keep && input.tree != nullptr && !input.tree->empty()) {
      expected += static_cast<int64_t>(input.tree->size()) - 1;
    }
  }
  entries.reserve(static_cast<size_t>(std::min(expected, kMaxOutlineEntries)));
  entries.push_back(RootEntry());

  for (size_t l = 0; l < inputs.size(); ++l) {
    const OutlineInput& input = inputs[l];
    if (style.enabled) {
      CheckEntryRoom(static_cast<int64_t>(entries.size()), 1);
      OutlineEntry entry;
      entry.kind = OutlineEntryKind::kFileName;
      entry.level = 1;
      entry.input = static_cast<int64_t>(l);
      entry.position = input.first_output_page;
      entries.push_back(entry);
    }
    if (!keep || input.tree == nullptr) continue;
    PageBuckets buckets =
        BucketByPage(*input.tree, std::clamp<int64_t>(input.page_count, 0, limits::kMaxPages));
    CheckEntryRoom(static_cast<int64_t>(entries.size()),
                   static_cast<int64_t>(buckets.records.size()));
    for (int64_t a = 0; a < buckets.pages(); ++a) {
      for (const OutlineRecord* record : buckets.At(a)) {
        OutlineEntry entry;
        entry.kind = OutlineEntryKind::kSource;
        // A level that could not be lowered is refused by the writer.
        entry.level = lower && record->level < INT_MAX ? record->level + 1 : record->level;
        entry.record = record;
        entry.input = static_cast<int64_t>(l);
        entry.position = input.first_output_page + a;
        entries.push_back(entry);
      }
    }
  }
  return entries;
}

bool WriteOutlines(const std::vector<OutlineEntry>& entries, int outline_keep,
                   const FileOutlineStyle& style, std::span<const OutlineInput> inputs,
                   std::span<const int32_t> page_numbers, OutputWriter& writer) {
  if (entries.size() <= 1) return true;
  const bool flat = outline_keep == 2;
  const int64_t positions = static_cast<int64_t>(page_numbers.size());

  // Everything is checked before the first byte is written, so that a list
  // that does not fit its inputs leaves the image as it was.
  if (entries[0].kind != OutlineEntryKind::kRoot) return Fail();
  int64_t total = 1;
  int64_t text_bytes = 0;
  int previous_level = 0;
  for (size_t k = 1; k < entries.size(); ++k) {
    const OutlineEntry& entry = entries[k];
    switch (entry.kind) {
      case OutlineEntryKind::kRoot:
        return Fail();
      case OutlineEntryKind::kSource:
        if (entry.record == nullptr) return Fail();
        if (entry.position < 0 || entry.position >= positions) return Fail();
        text_bytes += std::max<int64_t>(entry.record->title_length, 0) +
                      std::max<int64_t>(entry.record->view_length, 0) +
                      std::max<int64_t>(entry.record->colour_length, 0);
        break;
      case OutlineEntryKind::kFileName:
        if (entry.input < 0 || entry.input >= static_cast<int64_t>(inputs.size())) return Fail();
        if (entry.position < 0 || entry.position >= positions) return Fail();
        text_bytes += static_cast<int64_t>(kMaxTitleBytes) + 128;
        break;
      case OutlineEntryKind::kEmpty:
        break;
    }
    int64_t gap = 0;
    if (!flat) {
      if (entry.level < 1 || entry.level > limits::kMaxTreeDepth + 1) return Fail();
      gap = std::max(entry.level - previous_level - 1, 0);
      previous_level = entry.level;
    }
    if (total > kMaxOutlineEntries - 1 - gap) return Fail();
    total += 1 + gap;
  }
  const int64_t first_number = writer.next_number;
  if (first_number < 1 || first_number > limits::kMaxObjectNumber - (total - 1)) return Fail();

  std::vector<Node> nodes;
  nodes.reserve(static_cast<size_t>(total));
  nodes.emplace_back();
  if (flat) {
    for (int64_t k = 1; k < total; ++k) {
      Node node;
      node.entry = k;
      node.parent = 0;
      node.prev = k > 1 ? k - 1 : -1;
      node.next = k + 1 < total ? k + 1 : -1;
      nodes.push_back(node);
    }
    nodes[0].first = 1;
    nodes[0].last = total - 1;
    nodes[0].count = total - 1;
  } else {
    // The latest node at each level: a new node's parent is the latest one
    // a level up. Empty items fill the levels a kept item skips, so levels
    // rise one at a time and that node always exists.
    std::vector<int64_t> latest(static_cast<size_t>(limits::kMaxTreeDepth) + 2, -1);
    latest[0] = 0;
    auto add = [&](int64_t entry, int level) {
      int64_t index = static_cast<int64_t>(nodes.size());
      Node node;
      node.entry = entry;
      node.parent = latest[static_cast<size_t>(level) - 1];
      Node& parent = nodes[static_cast<size_t>(node.parent)];
      if (parent.last < 0) {
        parent.first = index;
      } else {
        node.prev = parent.last;
        nodes[static_cast<size_t>(parent.last)].next = index;
      }
      parent.last = index;
      ++parent.count;
      nodes.push_back(node);
      latest[static_cast<size_t>(level)] = index;
    };
    int level_before = 0;
    for (size_t k = 1; k < entries.size(); ++k) {
      const int level = entries[k].level;
      for (int gap_level = level_before + 1; gap_level < level; ++gap_level) add(-1, gap_level);
      add(static_cast<int64_t>(k), level);
      level_before = level;
    }

    const bool closed_files = style.enabled && style.lower && !style.open;
    for (size_t k = 1; k < nodes.size(); ++k) {
      if (nodes[k].entry < 0) continue;
      const OutlineEntry& entry = entries[static_cast<size_t>(nodes[k].entry)];
      bool closed = (entry.kind == OutlineEntryKind::kSource && entry.record->count < 0) ||
                    (entry.kind == OutlineEntryKind::kFileName && closed_files);
      if (closed) nodes[k].count = -nodes[k].count;
    }
    ComputeCounts(nodes);
  }

  Buffer& out = writer.image;
  if (writer.target == nullptr) {
    out.Reserve(out.size() + static_cast<size_t>(text_bytes) + static_cast<size_t>(total) * 192);
  }
  writer.offsets.reserve(static_cast<size_t>(first_number + total - 1));
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Node& node = nodes[k];
    writer.BeginObject(first_number + static_cast<int64_t>(k));
    out.Append("<<\n");
    if (k > 0) {
      const OutlineEntry* entry =
          node.entry < 0 ? nullptr : &entries[static_cast<size_t>(node.entry)];
      if (entry == nullptr || entry->kind == OutlineEntryKind::kEmpty) {
        out.Append("/Title ()\n/Dest null\n");
      } else if (entry->kind == OutlineEntryKind::kSource) {
        AppendSourceItem(out, *entry->record, page_numbers[static_cast<size_t>(entry->position)]);
      } else {
        AppendFileNameItem(out, inputs[static_cast<size_t>(entry->input)], style,
                           page_numbers[static_cast<size_t>(entry->position)]);
      }
    }
    AppendLink(out, "/Parent ", first_number, node.parent);
    AppendLink(out, "/Prev ", first_number, node.prev);
    AppendLink(out, "/Next ", first_number, node.next);
    AppendLink(out, "/First ", first_number, node.first);
    AppendLink(out, "/Last ", first_number, node.last);
    if (node.count != 0) {
      out.Append("/Count ");
      out.AppendInt(node.count);
      out.Push('\n');
    }
    out.Append(">>\nendobj\n");
  }
  writer.next_number = first_number + total;
  return true;
}

std::string FileNameTitle(const std::string& path) {
  std::string_view name(path);
  size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  if (name.size() > 4) name.remove_suffix(4);

  char16_t units[kMaxTitleUnits];
  size_t count = 0;
  for (size_t i = 0; i < name.size() && count < kMaxTitleUnits;) {
    char32_t code = 0;
    size_t length = DecodeUtf8(name, i, code);
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    i += length;
    if (code >= 0x10000) {
      if (count + 2 > kMaxTitleUnits) break;  // never half a surrogate pair
      code -= 0x10000;
      units[count++] = static_cast<char16_t>(0xD800 + (code >> 10));
      units[count++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units[count++] = static_cast<char16_t>(code);
    }
  }
  // Too long names lose whole characters from their end; a surrogate pair is
  // never split (the decoder only makes complete pairs).
  size_t escaped = 2;
  size_t kept = 0;
  while (kept < count) {
    size_t take = IsHighSurrogate(units[kept]) ? 2 : 1;
    size_t bytes = 0;
    for (size_t u = kept; u < kept + take; ++u) {
      bytes += 2 + (NeedsEscape(static_cast<unsigned char>(units[u] >> 8)) ? 1 : 0) +
               (NeedsEscape(static_cast<unsigned char>(units[u] & 0xFF)) ? 1 : 0);
    }
    if (escaped + bytes > kMaxTitleBytes) break;
    escaped += bytes;
    kept += take;
  }
  if (kept == 0) return std::string();

  std::string title;
  title.reserve(escaped);
  title += "\xFE\xFF";
  for (size_t u = 0; u < kept; ++u) {
    for (unsigned char byte :
         {static_cast<unsigned char>(units[u] >> 8), static_cast<unsigned char>(units[u] & 0xFF)}) {
      if (byte == 0x0D) {
        title += "\\r";
        continue;
      }
      if (NeedsEscape(byte)) title += '\\';
      title += static_cast<char>(byte);
    }
  }
  return title;
}

}  // namespace tavrix
