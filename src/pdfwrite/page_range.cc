#include "pdfwrite/page_range.h"

#include <charconv>
#include <cstddef>
#include <new>

#include "base/limits.h"
#include "pdfread/scanner.h"

namespace tavrix {
namespace {

constexpr int64_t kMaxPageValue = INT32_MAX;

// Spaces vanish, except that a space between two digits separates two pages:
// "1 3 5" is "1,3,5" while "3 - 5" is "3-5".
std::string DropSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ') {
      out.push_back(c);
      continue;
    }
    if (!out.empty() && i + 1 < text.size() && IsDigit(out.back()) && IsDigit(text[i + 1])) {
      out.push_back(',');
    }
  }
  return out;
}

// "-5" and "2,-5" start at page 1.
std::string FillOpenStarts(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-' && (i == 0 || text[i - 1] == ',')) out.push_back('1');
    out.push_back(text[i]);
  }
  return out;
}

bool IsOpenEnd(const std::string& text, size_t i) {
  return text[i] == '-' && (i + 1 == text.size() || text[i + 1] == ',');
}

bool HasOpenEnd(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsOpenEnd(text, i)) return true;
  }
  return false;
}

// "20-" ends at the last page.
std::string FillOpenEnds(const std::string& text, int64_t count) {
  char digits[24];
  auto written = std::to_chars(digits, digits + sizeof digits, count);
  std::string_view number(digits, static_cast<size_t>(written.ptr - digits));
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (IsOpenEnd(text, i)) out.append(number);
  }
  return out;
}

struct Item {
  int64_t first = 0;
  int64_t last = 0;
  bool range = false;
};

// Reads the digits at `i`. False when there are none or the value does not
// fit a 32-bit page number; the value is not accumulated past that point.
bool ReadPage(const std::string& text, size_t& i, int64_t& value) {
  size_t start = i;
  value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    if (value > kMaxPageValue) return false;
    ++i;
  }
  return i > start;
}

// Checks the grammar and counts the entries. The count is capped so that a
// text such as "1-2000000000" is refused before anything is allocated.
bool Validate(const std::string& text, std::vector<Item>& items, int64_t& count) {
  count = 0;
  size_t i = 0;
  for (;;) {
    Item item;
    if (!ReadPage(text, i, item.first)) return false;
    if (i < text.size() && text[i] == '-') {
      if (item.first == 0) return false;
      ++i;
      if (!ReadPage(text, i, item.last)) return false;
      item.range = true;
      count += (item.last > item.first ? item.last - item.first : item.first - item.last) + 1;
    } else {
      item.last = item.first;
      count += 1;
    }
    if (count > limits::kMaxPages) return false;
    items.push_back(item);
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

bool Expand(const std::vector<Item>& items, int64_t known_count, PageSelection& out,
            int64_t& beyond) {
  auto append = [&](int64_t page) {
    int64_t index = page - 1;
    if (known_count != 0 && index > known_count - 1) {
      beyond = page;
      return false;
    }
    out.push_back(static_cast<int32_t>(index));
    return true;
  };
  for (const Item& item : items) {
    if (!item.range) {
      if (item.first == 0 || !append(item.first)) return false;
      continue;
    }
    if (item.last == 0) return false;
    int64_t step = item.last >= item.first ? 1 : -1;
    for (int64_t page = item.first;; page += step) {
      if (!append(page)) return false;
      if (page == item.last) break;
    }
  }
  return true;
}

}  // namespace

PageRangeResult ParsePageRange(std::string_view text, int64_t known_count,
                               const PageCountProbe& probe) {
  PageRangeResult result;
  result.page_count = known_count;
  try {
    std::string normalized = FillOpenStarts(DropSpaces(text));
    // Only one trailing comma goes: "1,," stays invalid.
    if (!normalized.empty() && normalized.back() == ',') normalized.pop_back();

    if (HasOpenEnd(normalized)) {
      if (result.page_count <= 1) {
        int64_t probed = probe ? probe() : 0;
        result.probed = static_cast<bool>(probe);
        result.probe_result = probed;
        result.page_count = probed;
        if (probed <= 0 || probed == 1) {
          result.outcome =
              probed == 1 ? PageRangeOutcome::kOnlyOnePage : PageRangeOutcome::kProbeFailed;
          result.normalized = std::move(normalized);
          return result;
        }
      }
      normalized = FillOpenEnds(normalized, result.page_count);
    }
    result.normalized = std::move(normalized);

    std::vector<Item> items;
    int64_t count = 0;
    if (!Validate(result.normalized, items, count)) {
      result.outcome = PageRangeOutcome::kBadPageInput;
      return result;
    }
    result.selection.reserve(static_cast<size_t>(count));
    if (!Expand(items, result.page_count, result.selection, result.beyond)) {
      result.selection.clear();
      result.outcome = PageRangeOutcome::kBadPageInput;
      return result;
    }
    result.outcome = PageRangeOutcome::kSelected;
  } catch (const std::bad_alloc&) {
    result.selection = PageSelection();
    result.outcome = PageRangeOutcome::kOutOfMemory;
  }
  return result;
}

std::string BadPageInputMessage(std::string_view normalized, std::string_view lead) {
  std::string message;
  message.reserve(lead.size() + normalized.size() + 1);
  message.append(lead);
  message.append(normalized);
  message.push_back('"');
  return message;
}

}  // namespace tavrix
