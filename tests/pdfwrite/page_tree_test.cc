#include "pdfwrite/page_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/limits.h"

namespace tavrix {
namespace {

std::string NodeText(const PageTreePlan& plan, int64_t number) {
  Buffer out;
  EXPECT_TRUE(AppendPagesNodeText(plan, number, out)) << number;
  return std::string(out.view());
}

// Every written node, in the order the writer emits them.
std::string AllNodesText(const PageTreePlan& plan) {
  Buffer out;
  for (int32_t number : WrittenPageTreeNodes(plan)) {
    EXPECT_TRUE(AppendPagesNodeText(plan, number, out));
  }
  return std::string(out.view());
}

std::string Kids(int first, int step, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += std::to_string(first + k * step) + " 0 R ";
  return text;
}

std::string Node(int number, const std::string& kids, int count, int parent) {
  std::string text = std::to_string(number) + " 0 obj\n<<\n/Type /Pages\n/Kids [ " + kids +
                     "]\n/Count " + std::to_string(count) + "\n";
  if (parent != 0) text += "/Parent " + std::to_string(parent) + " 0 R\n";
  return text + ">>\nendobj\n";
}

TEST(PageTreeTest, SmallTreesByteExact) {
  PageTreePlan one = PlanPageTree(1);
  ASSERT_EQ(one.error, 0);
  EXPECT_EQ(AllNodesText(one),
            "3 0 obj\n<<\n/Type /Pages\n/Kids [ 4 0 R ]\n/Count 1\n>>\nendobj\n");
  EXPECT_EQ(one.page_numbers, (std::vector<int32_t>{4}));
  EXPECT_EQ(one.page_parents, (std::vector<int32_t>{3}));
  EXPECT_EQ(one.next_number, 5);

  PageTreePlan five = PlanPageTree(5);
  EXPECT_EQ(AllNodesText(five), Node(3, Kids(4, 1, 5), 5, 0));
  EXPECT_EQ(five.next_number, 9);

  PageTreePlan ten = PlanPageTree(10);
  EXPECT_EQ(AllNodesText(ten), Node(3, Kids(4, 1, 10), 10, 0));
  EXPECT_EQ(ten.next_number, 14);

  PageTreePlan eleven = PlanPageTree(11);
  EXPECT_EQ(AllNodesText(eleven),
            "3 0 obj\n<<\n/Type /Pages\n"
            "/Kids [ 4 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R ]\n"
            "/Count 11\n>>\nendobj\n"
            "4 0 obj\n<<\n/Type /Pages\n/Kids [ 5 0 R 6 0 R ]\n/Count 2\n/Parent 3 0 R\n"
            ">>\nendobj\n");
  EXPECT_EQ(eleven.page_numbers, (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(eleven.page_parents, (std::vector<int32_t>{4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(eleven.next_number, 16);

  PageTreePlan twenty_five = PlanPageTree(25);
  EXPECT_EQ(AllNodesText(twenty_five), Node(3, "4 0 R 15 0 R " + Kids(23, 1, 8), 25, 0) +
                                           Node(4, Kids(5, 1, 10), 10, 3) +
                                           Node(15, Kids(16, 1, 7), 7, 3));
  EXPECT_EQ(twenty_five.next_number, 31);
}

TEST(PageTreeTest, FullTreesByteExact) {
  PageTreePlan hundred = PlanPageTree(100);
  ASSERT_EQ(hundred.error, 0);
  std::string expected = Node(3, Kids(4, 11, 10), 100, 0);
  for (int k = 0; k < 10; ++k) expected += Node(4 + 11 * k, Kids(5 + 11 * k, 1, 10), 10, 3);
  EXPECT_EQ(AllNodesText(hundred), expected);
  EXPECT_EQ(hundred.page_numbers.front(), 5);
  EXPECT_EQ(hundred.next_number, 114);

  PageTreePlan thousand = PlanPageTree(1000);
  ASSERT_EQ(thousand.error, 0);
  EXPECT_EQ(NodeText(thousand, 3), Node(3, Kids(4, 111, 10), 1000, 0));
  EXPECT_EQ(NodeText(thousand, 4), Node(4, Kids(5, 11, 10), 100, 3));
  EXPECT_EQ(NodeText(thousand, 5), Node(5, Kids(6, 1, 10), 10, 4));
  EXPECT_EQ(NodeText(thousand, 1003), Node(1003, Kids(1004, 11, 10), 100, 3));
  EXPECT_EQ(NodeText(thousand, 1103), Node(1103, Kids(1104, 1, 10), 10, 1003));
  EXPECT_EQ(WrittenPageTreeNodes(thousand).size(), 111u);
  EXPECT_EQ(thousand.page_numbers.front(), 6);
  EXPECT_EQ(thousand.next_number, 1114);
}

TEST(PageTreeTest, RefusesWhatIsNoNode) {
  PageTreePlan plan = PlanPageTree(11);
  Buffer out;
  EXPECT_FALSE(AppendPagesNodeText(plan, 5, out));  // a page
  EXPECT_FALSE(AppendPagesNodeText(plan, 2, out));
  EXPECT_FALSE(AppendPagesNodeText(plan, 16, out));
  EXPECT_TRUE(out.empty());
}

TEST(PageTreeTest, RefusesCountsOutsideTheCap) {
  EXPECT_EQ(PlanPageTree(0).error, kErrPageTreePlan);
  EXPECT_EQ(PlanPageTree(-3).error, kErrPageTreePlan);
  EXPECT_EQ(PlanPageTree(limits::kMaxPages + 1).error, kErrPageTreePlan);
  EXPECT_TRUE(PlanPageTree(0).nodes.empty());
}

TEST(PageTreeTest, FirstPageNumberFormula) {
  const std::pair<int64_t, int64_t> kCases[] = {
      {1, 4},    {9, 4},    {10, 4},    {11, 5},     {100, 5},    {101, 6},
      {1000, 6}, {1001, 7}, {99999, 8}, {100000, 8}, {100001, 9}, {4000000, 10},
  };
  for (auto [n, first] : kCases) EXPECT_EQ(FirstPageNumber(n), first) << n;
}

// Checks one plan against every structural promise; returns false at the
// first broken one so that a sweep reports one line per bad n. The loops use
// raw pointers because the sweep runs millions of pages in a debug build.
::testing::AssertionResult PlanIsSound(int64_t n) {
  PageTreePlan plan = PlanPageTree(n);
  auto fail = [&](const std::string& what) {
    return ::testing::AssertionFailure() << "n = " << n << ": " << what;
  };
  if (plan.error != 0) return fail("error " + std::to_string(plan.error));
  if (static_cast<int64_t>(plan.page_numbers.size()) != n ||
      static_cast<int64_t>(plan.page_parents.size()) != n) {
    return fail("page lists");
  }
  if (plan.nodes.empty() || plan.nodes[0].number != 3 || plan.nodes[0].parent != 0) {
    return fail("root");
  }
  if (plan.nodes[0].count != n) return fail("root count");
  if (plan.page_numbers[0] != FirstPageNumber(n)) return fail("first page number");
  const int64_t node_count = static_cast<int64_t>(plan.nodes.size());
  if (plan.next_number != 4 + n + node_count - 1) return fail("next number");
  if (WrittenPageTreeNodes(plan).size() != plan.nodes.size()) return fail("empty node");

  // Every number from 3 to next - 1 is used once: by node i as i + 1, by a
  // page as -1.
  const int64_t size = plan.next_number;
  std::vector<int32_t> owner_table(static_cast<size_t>(size), 0);
  int32_t* owner = owner_table.data();
  const PageTreeNode* nodes = plan.nodes.data();
  const int32_t* pages = plan.page_numbers.data();
  const int32_t* parents = plan.page_parents.data();
  for (int64_t i = 0; i < node_count; ++i) {
    int32_t number = nodes[i].number;
    if (number < 3 || number >= size || owner[number] != 0) return fail("node number");
    owner[number] = static_cast<int32_t>(i + 1);
  }
  for (int64_t p = 0; p < n; ++p) {
    int32_t number = pages[p];
    if (number < 3 || number >= size || owner[number] != 0) return fail("page number");
    owner[number] = -1;
  }
  for (int64_t number = 3; number < size; ++number) {
    if (owner[number] == 0) return fail("unused number " + std::to_string(number));
  }

  // A depth-first walk meets the pages in output order, deeper ones first, at
  // depths that differ by at most one, under the parents the plan records;
  // the counts add up. Depth counts the nodes between the root and the page.
  struct Frame {
    int64_t node;
    int next_kid;
    int depth;
    int32_t pages_seen;
  };
  std::vector<Frame> stack_store(64);
  Frame* stack = stack_store.data();
  int top = 0;
  stack[0] = {0, 0, 0, 0};
  int64_t position = 0;
  int min_depth = 1 << 20;
  int previous_depth = 1 << 20;
  int first_depth = 0;
  while (top >= 0) {
    Frame& frame = stack[top];
    const PageTreeNode& node = nodes[frame.node];
    if (node.kid_count > kMaxPageTreeKids) return fail("too many kids");
    if (frame.next_kid == node.kid_count) {
      if (frame.pages_seen != node.count) return fail("count of " + std::to_string(node.number));
      --top;
      if (top >= 0) stack[top].pages_seen += frame.pages_seen;
      continue;
    }
    int32_t kid = node.kids[static_cast<size_t>(frame.next_kid++)];
    if (kid < 3 || kid >= size) return fail("kid number");
    if (owner[kid] > 0) {
      int64_t child = owner[kid] - 1;
      if (nodes[child].parent != node.number) return fail("node parent");
      if (top + 1 == static_cast<int>(stack_store.size())) return fail("too deep");
      stack[++top] = {child, 0, frame.depth + 1, 0};
      continue;
    }
    if (position >= n || pages[position] != kid) return fail("page order");
    if (parents[position] != node.number) return fail("page parent");
    if (position == 0) first_depth = frame.depth;
    ++position;
    ++frame.pages_seen;
    if (frame.depth > previous_depth) return fail("deeper page after a shallower one");
    previous_depth = frame.depth;
    if (frame.depth < min_depth) min_depth = frame.depth;
  }
  if (position != n) return fail("pages missing from the tree");
  // Depths never increase along the output, so the first page is the deepest.
  if (first_depth - min_depth > 1) return fail("depths spread");
  return ::testing::AssertionSuccess();
}

TEST(PageTreeTest, InvariantsForEveryCountUpTo5000) {
  for (int64_t n = 1; n <= 5000; ++n) {
    ASSERT_TRUE(PlanIsSound(n));
  }
}

TEST(PageTreeTest, InvariantsForLargeCounts) {
  for (int64_t n : {99999, 100000, 100001, 123457}) EXPECT_TRUE(PlanIsSound(n));
}

}  // namespace
}  // namespace tavrix
