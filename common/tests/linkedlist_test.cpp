#include "common/lists/linkedlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vm {
namespace {

struct Node : TLinkedListItem {
  explicit Node(int aValue, int* aFreed = nullptr) : value(aValue), freed(aFreed) {}
  ~Node() override {
    if (freed) ++*freed;
  }
  int value;
  int* freed;
};

using NodeList = TLinkedList<Node>;

// Values in link order, checked against the back links, the parents and the count.
std::vector<int> Values(NodeList& aList) {
  std::vector<int> out;
  Node* prev = nullptr;
  for (Node* n = aList.First(); n; n = static_cast<Node*>(n->Next())) {
    EXPECT_EQ(n->Prev(), prev);
    EXPECT_EQ(n->Parent(), &aList);
    out.push_back(n->value);
    prev = n;
  }
  EXPECT_EQ(aList.Last(), prev);
  EXPECT_EQ(aList.Count(), static_cast<int32_t>(out.size()));
  return out;
}

NodeList* Filled(NodeList& aList, std::initializer_list<int> aValues) {
  for (int v : aValues) aList.Add(new Node(v));
  return &aList;
}

TEST(TLinkedList, InsertAddAndAddAfterLinkBothWays) {
  NodeList list;
  Node* only = new Node(1);
  list.Insert(only);
  EXPECT_EQ(list.First(), only);
  EXPECT_EQ(list.Last(), only);
  EXPECT_EQ(only->Prev(), nullptr);
  EXPECT_EQ(only->Next(), nullptr);
  EXPECT_EQ(list.Count(), 1);

  list.Add(new Node(3));
  list.Insert(new Node(0));
  list.AddAfter(only, new Node(2));
  list.AddAfter(list.Last(), new Node(4));
  list.AddAfter(nullptr, new Node(-1));
  EXPECT_EQ(Values(list), (std::vector<int>{-1, 0, 1, 2, 3, 4}));

  NodeList empty;
  empty.AddAfter(nullptr, new Node(7));
  EXPECT_EQ(Values(empty), std::vector<int>{7});
}

TEST(TLinkedList, AddingAnElementOfAnotherListMovesIt) {
  NodeList a, b;
  Filled(a, {1, 2, 3});
  Filled(b, {9});
  a.GetItem(2);
  ASSERT_EQ(a.CursorIndex(), 2);
  Node* two = a.GetItem(1);
  b.Add(two);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 3}));
  EXPECT_EQ(a.CursorIndex(), -1);
  EXPECT_EQ(Values(b), (std::vector<int>{9, 2}));
  b.Insert(a.Last());
  EXPECT_EQ(Values(a), std::vector<int>{1});
  EXPECT_EQ(Values(b), (std::vector<int>{3, 9, 2}));
}

TEST(TLinkedList, IndexAccessWalksOneLinkPerIndexStepFromTheCursor) {
  NodeList list;
  Filled(list, {10, 11, 12, 13, 14});
  struct Step {
    int32_t index;
    int expectedValue;
    int64_t expectedSteps;  // links followed by this access
  };
  const std::vector<Step> steps = {{2, 12, 2}, {1, 11, 1}, {3, 13, 2}, {3, 13, 0}, {0, 10, 3}, {4, 14, 4}};
  for (const Step& s : steps) {
    int64_t before = list.WalkSteps();
    EXPECT_EQ(list[s.index]->value, s.expectedValue) << s.index;
    EXPECT_EQ(list.WalkSteps() - before, s.expectedSteps) << s.index;
    EXPECT_EQ(list.CursorIndex(), s.index);
  }
  // Insert at the front shifts every index: the cursor is dropped and the new order is seen.
  list.Insert(new Node(9));
  EXPECT_EQ(list.CursorIndex(), -1);
  EXPECT_EQ(list[1]->value, 10);
  EXPECT_EQ(list[5]->value, 14);
  // Add keeps the cursor: no index moved.
  list.Add(new Node(15));
  EXPECT_EQ(list.CursorIndex(), 5);
  EXPECT_EQ(list[6]->value, 15);
}

TEST(TLinkedList, UnlinkingAnyElementClearsTheCursor) {
  NodeList list;
  Filled(list, {0, 1, 2, 3});
  for (int32_t victim : {2, 0}) {  // the element at the cursor, then another one
    list.GetItem(2);
    ASSERT_EQ(list.CursorIndex(), 2);
    Node* n = list.GetItem(victim);
    n->Unlink();
    EXPECT_EQ(n->Parent(), nullptr);
    EXPECT_EQ(n->Next(), nullptr);
    EXPECT_EQ(n->Prev(), nullptr);
    delete n;
    EXPECT_EQ(list.CursorIndex(), -1);
  }
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list[1]->value, 3);
}

TEST(TLinkedList, PopShiftPeekAndEmptyList) {
  NodeList list;
  EXPECT_EQ(list.Pop(), nullptr);
  EXPECT_EQ(list.Shift(), nullptr);
  EXPECT_EQ(list.Peek(), nullptr);
  Filled(list, {1, 2, 3});
  EXPECT_EQ(list.Peek()->value, 3);
  std::unique_ptr<Node> last(list.Pop());
  std::unique_ptr<Node> first(list.Shift());
  EXPECT_EQ(last->value, 3);
  EXPECT_EQ(first->value, 1);
  EXPECT_EQ(last->Parent(), nullptr);
  std::unique_ptr<Node> single(list.Pop());
  EXPECT_EQ(single->value, 2);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TLinkedList, IndexOutOfBoundsRaisesItsMessage) {
  NodeList list;
  Filled(list, {1, 2});
  for (int32_t index : {2, 5, -1}) {
    try {
      list.GetItem(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const ELinkedListException& e) {
      EXPECT_EQ(e.Message(), "GetItem: List index out of bounds \"" + std::to_string(index) + "\"");
    }
  }
}

TEST(TLinkedList, OwnsItsElementsAndFreesEachOnce) {
  int freed = 0;
  {
    NodeList list;
    for (int i = 0; i < 4; ++i) list.Add(new Node(i, &freed));
    delete list.GetItem(1);  // freeing one directly unlinks it
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2, 3}));
    list.Clear();
    EXPECT_EQ(freed, 4);
    EXPECT_EQ(list.Count(), 0);
    list.Add(new Node(5, &freed));
  }
  EXPECT_EQ(freed, 5);
}

TEST(TLinkedList, UntypedFormHoldsAnyElement) {
  TLinkedList<> list;
  list.Add(new Node(1));
  list.Push(new TLinkedListItem());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(static_cast<Node*>(list.First())->value, 1);
}

}  // namespace
}  // namespace vm
