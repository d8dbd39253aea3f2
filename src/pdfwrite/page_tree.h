// The new page tree of every extracted or merged file: object 3 is the root
// /Pages node, every node has at most 10 kids, and the pages hang at two
// neighbouring depths, the deeper ones first. The plan is made before any page
// is copied, so that each page's object number and parent are known in
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/buffer.h"
#include "pdfread/failure_points.h"

namespace tavrix {

inline constexpr int32_t kPageTreeRoot = 3;
inline constexpr int kMaxPageTreeKids = 10;

struct PageTreeNode {
  int32_t number = 0;  // object number
  int32_t parent = 0;  // object number of the parent, 0 for the root
  int32_t count = 0;   // pages below the node (/Count)
  int32_t kid_count = 0;
  std::array<int32_t, kMaxPageTreeKids> kids{};  // object numbers, in order
};

struct PageTreePlan {
  int error = 0;  // 0, or one of the codes above
  // The /Pages nodes in object-number order; nodes[0] is the root. Page
  // objects fill the numbers between them.
  std::vector<PageTreeNode> nodes;
  // Per output position: the page's object number and its parent node.
  std::vector<int32_t> page_numbers;
  std::vector<int32_t> page_parents;
  // Where the page copy continues numbering.
  int64_t next_number = 0;
};

// Plans the tree for n output pages (1 to limits::kMaxPages). On failure the
// plan carries only `error`.
PageTreePlan PlanPageTree(int64_t n);

// The object number of the first output page, known before the plan exists
// (for the catalog's /OpenAction): 4 for n <= 10, 5 up to 100, and so on.
int64_t FirstPageNumber(int64_t n);

// The node with object number `number`, or nullptr when it is not a node.
const PageTreeNode* FindPageTreeNode(const PageTreePlan& plan, int64_t number);

// The nodes that are written: those with at least one kid, in object-number
// order.
std::vector<int32_t> WrittenPageTreeNodes(const PageTreePlan& plan);

// Appends the object text of node `node_number`. False, with nothing
// appended, when the plan has no such node.
bool AppendPagesNodeText(const PageTreePlan& plan, int64_t node_number, Buffer& out);

}  // namespace tavrix
