#include "pdfwrite/page_tree.h"

#include <algorithm>
#include <new>

#include "base/limits.h"

namespace tavrix {
namespace {

// L = digits of n minus 1, and 10^L.
void DecimalMagnitude(int64_t n, int& digits_less_one, int64_t& power) {
  digits_less_one = 0;
  power = 1;
  while (power <= n / 10) {
    power *= 10;
    ++digits_less_one;
  }
}

PageTreePlan Failed(int error) {
  PageTreePlan plan;
  plan.error = error;
  return plan;
}

}  // namespace

int64_t FirstPageNumber(int64_t n) {
  if (n <= 1) return 4;
  int depth = 0;
  int64_t power = 1;
  DecimalMagnitude(n, depth, power);
  // A power of ten fills every node exactly one level higher.
  return 4 + (n == power ? depth - 1 : depth);
}

PageTreePlan PlanPageTree(int64_t n) {
  if (n < 1 || n > limits::kMaxPages) return Failed(kErrPageTreePlan);

  PageTreePlan plan;
  try {
    plan.page_numbers.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return Failed(kErrPageTreePages);
  }
  try {
    plan.page_parents.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return Failed(kErrPageTreeParents);
  }

  int levels = 0;
  int64_t power = 1;
  DecimalMagnitude(n, levels, power);
  const int64_t q = (n - power) / 9;
  const int64_t r = n - 9 * q - power;
  // The first `deep` pages sit at depth L, the rest at L - 1; a power of ten
  // (above 1) has all its pages at L - 1.
  const int64_t deep = (q == 0 && r == 0 && n > 1) ? 0 : 10 * q + r + 1;

  try {
    // Parent links by index, for climbing while the plan is made.
    std::vector<int32_t> up_link;
    size_t expected_nodes = static_cast<size_t>(n / 9 + levels + 2);
    plan.nodes.reserve(expected_nodes);
    up_link.reserve(expected_nodes);

    PageTreeNode root;
    root.number = kPageTreeRoot;
    plan.nodes.push_back(root);
    up_link.push_back(-1);

    int32_t* page_number = plan.page_numbers.data();
    int32_t* page_parent = plan.page_parents.data();
    int32_t next = kPageTreeRoot + 1;
    size_t current = 0;
    int depth = 0;
    // Each node counts its own pages; a node's count is added to its parent
    // when the walk leaves it, which gives every ancestor the same total as
    // counting each page all the way up.
    auto go_up = [&]() {
      int32_t parent = up_link[current];
      if (parent < 0) return false;
      plan.nodes[static_cast<size_t>(parent)].count += plan.nodes[current].count;
      current = static_cast<size_t>(parent);
      --depth;
      return true;
    };
    for (int64_t position = 0; position < n; ++position) {
      const int target = position < deep ? levels : levels - 1;
      for (;;) {
        PageTreeNode* node = &plan.nodes[current];
        bool full = node->kid_count == kMaxPageTreeKids;
        if (target < depth || (full && target >= depth)) {
          // The root has no parent: a page without a place is a failed plan.
          if (!go_up()) return Failed(kErrPageTreePlan);
          continue;
        }
        int32_t number = next++;
        node->kids[static_cast<size_t>(node->kid_count++)] = number;
        if (target > depth) {
          PageTreeNode child;
          child.number = number;
          child.parent = node->number;
          plan.nodes.push_back(child);
          up_link.push_back(static_cast<int32_t>(current));
          current = plan.nodes.size() - 1;
          ++depth;
          continue;
        }
        page_number[position] = number;
        page_parent[position] = node->number;
        ++node->count;
        break;
      }
    }
    while (go_up()) {
    }
    plan.next_number = next;
  } catch (const std::bad_alloc&) {
    return Failed(kErrPageTreeNodes);
  }
  return plan;
}

const PageTreeNode* FindPageTreeNode(const PageTreePlan& plan, int64_t number) {
  // Nodes are created in object-number order.
  auto it = std::lower_bound(
      plan.nodes.begin(), plan.nodes.end(), number,
      [](const PageTreeNode& node, int64_t wanted) { return node.number < wanted; });
  if (it == plan.nodes.end() || it->number != number) return nullptr;
  return &*it;
}

std::vector<int32_t> WrittenPageTreeNodes(const PageTreePlan& plan) {
  std::vector<int32_t> numbers;
  numbers.reserve(plan.nodes.size());
  for (const PageTreeNode& node : plan.nodes) {
    if (node.kid_count > 0) numbers.push_back(node.number);
  }
  return numbers;
}

bool AppendPagesNodeText(const PageTreePlan& plan, int64_t node_number, Buffer& out) {
  const PageTreeNode* node = FindPageTreeNode(plan, node_number);
  if (node == nullptr) return false;
  out.AppendInt(node->number);
  out.Append(" 0 obj\n<<\n/Type /Pages\n/Kids [ ");
  for (int k = 0; k < node->kid_count; ++k) {
    out.AppendInt(node->kids[static_cast<size_t>(k)]);
    out.Append(" 0 R ");
  }
  out.Append("]\n/Count ");
  out.AppendInt(node->count);
  out.Append("\n");
  if (node->parent != 0) {
    out.Append("/Parent ");
    out.AppendInt(node->parent);
    out.Append(" 0 R\n");
  }
  out.Append(">>\nendobj\n");
  return true;
}

}  // namespace tavrix
