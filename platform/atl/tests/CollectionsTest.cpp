/*
 * Exercises the array, list, hash map and ordered map through their public calls, with standard
 * containers holding the expected contents. The tests build their own containers, so they share no
 * state and can run in any order. Iteration goes through POSITION values, which the GetNext and
 * GetPrev calls advance until they become null. Items uses that walk to turn a list into a vector,
 * so that one assertion compares both length and order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/atl/atlcoll.h"

namespace {

// GetNext returns the current element and moves pos on by reference; an empty list starts with a
// null position and gives an empty vector.
template <typename List>
std::vector<int> Items(const List& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
  return out;
}

TEST(CAtlArrayTest, InsertRemoveAndBadIndices) {
  CAtlArray<CString> array;
  array.Add(L"b");
  array.Add(L"d");
  array.InsertAt(0, L"a");
  // The array is a, b, d at this point, so two copies of c at index 2 push d to index 4.
  array.InsertAt(2, L"c", 2);
  ASSERT_EQ(array.GetCount(), 5u);
  EXPECT_EQ(array[0], CString(L"a"));
  EXPECT_EQ(array[2], CString(L"c"));
  EXPECT_EQ(array[3], CString(L"c"));
  EXPECT_EQ(array[4], CString(L"d"));
  array.RemoveAt(2, 2);
  EXPECT_EQ(array.GetCount(), 3u);
  EXPECT_EQ(array[2], CString(L"d"));
  // Writing index 5 of a three-element array grows it to six; the gap at 3 and 4 holds
  // default-constructed, empty strings.
  array.SetAtGrow(5, L"f");
  EXPECT_EQ(array.GetCount(), 6u);
  EXPECT_TRUE(array[4].IsEmpty());

  EXPECT_THROW(array.GetAt(6), CAtlException);
  // Index 5 exists, but 5 + 2 runs past the count of 6: the whole range has to fit, not just its
  // start.
  EXPECT_THROW(array.RemoveAt(5, 2), CAtlException);
  // Caught by hand because the error code is checked too; FAIL is reached only when SetAt returns
  // normally.
  try {
    array.SetAt(100, L"x");
    FAIL();
  } catch (const CAtlException& e) {
    EXPECT_EQ(e.m_hr, E_INVALIDARG);
  }
}

TEST(CAtlListTest, PositionsWalkInsertAndMove) {
  CAtlList<int> list;
  POSITION two = list.AddTail(2);
  list.AddHead(1);
  list.AddTail(4);
  // The position taken before the head and tail were added still names the node holding 2, since a
  // position is not an index.
  list.InsertAfter(two, 3);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list.GetAt(list.FindIndex(2)), 3);
  // Indices count from zero, so 4 is one past the last of four elements.
  EXPECT_EQ(list.FindIndex(4), nullptr);
  EXPECT_EQ(list.Find(4), list.GetTailPosition());
  EXPECT_EQ(list.Find(2, two), nullptr);  // the search starts after the position
  list.MoveToHead(list.GetTailPosition());
  EXPECT_EQ(Items(list), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(list.RemoveHead(), 4);
  EXPECT_EQ(list.RemoveTail(), 3);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 2}));
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_THROW(list.GetHead(), CAtlException);
  EXPECT_THROW(list.RemoveTail(), CAtlException);
}

// Covers all 16 pairs, among them an element with itself, neighbours in both orders and the two
// ends, where relinking differs. The backward walk checks the previous links, which a forward walk
// would not show to be broken.
TEST(CAtlListTest, SwapElementsInEveryArrangement) {
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      CAtlList<int> list;
      for (int i = 0; i < 4; ++i) list.AddTail(i);
      list.SwapElements(list.FindIndex(a), list.FindIndex(b));
      std::vector<int> expected{0, 1, 2, 3};
      std::swap(expected[a], expected[b]);
      EXPECT_EQ(Items(list), expected) << a << " <-> " << b;
      std::vector<int> backwards;
      for (POSITION pos = list.GetTailPosition(); pos;) backwards.insert(backwards.begin(), list.GetPrev(pos));
      EXPECT_EQ(backwards, expected);
    }
  }
}

TEST(CAtlListTest, NodesOutliveManyBlocks) {
  // A block size of 3 makes 50 nodes span many blocks, and strings over 40 characters make missed
  // construction or destruction of an element matter.
  CAtlList<std::string> list(3);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i) list.AddTail(std::to_string(i) + std::string(40, 'x'));
    for (int i = 0; i < 25; ++i) list.RemoveHeadNoReturn();
    EXPECT_EQ(list.GetCount(), 25u);
    EXPECT_EQ(list.GetHead(), std::to_string(25) + std::string(40, 'x'));
    list.RemoveAll();
  }
}

TEST(CAtlMapTest, GrowsAndShrinksItsBinsWithoutLosingKeys) {
  CAtlMap<int, int> map;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  for (int i = 0; i < 1000; ++i) map[i * 7] = i;
  EXPECT_GT(map.GetHashTableSize(), 1000u / 3);  // loads above 2.25 were rehashed towards 0.75
  // Looked up after the growth, so a key left in the wrong bin by a rehash would be missed.
  for (int i = 0; i < 1000; ++i) {
    int value = -1;
    ASSERT_TRUE(map.Lookup(i * 7, value));
    EXPECT_EQ(value, i);
  }
  std::set<int> seen;
  for (POSITION pos = map.GetStartPosition(); pos;) {
    auto* pair = map.GetNext(pos);
    // The insert reports false for a key visited twice; with the final size of 1000 this shows
    // that the walk meets each pair exactly once.
    EXPECT_TRUE(seen.insert(pair->m_key).second);
  }
  EXPECT_EQ(seen.size(), 1000u);
  UINT grown = map.GetHashTableSize();
  for (int i = 0; i < 990; ++i) EXPECT_TRUE(map.RemoveKey(i * 7));
  // 3 is not a multiple of 7, so it was never added.
  EXPECT_FALSE(map.RemoveKey(3));
  EXPECT_LT(map.GetHashTableSize(), grown);
  EXPECT_EQ(map.GetCount(), 10u);
  for (int i = 990; i < 1000; ++i) EXPECT_NE(map.Lookup(i * 7), nullptr);
}

TEST(CAtlMapTest, LockedRehashKeepsTheBinsAndStringKeysCompareExactly) {
  CAtlMap<CString, int> map(31);
  map.DisableAutoRehash();
  for (int i = 0; i < 200; ++i) {
    CString key;
    key.Format(L"Style%d", i);
    map.SetAt(key, i);
  }
  // 200 keys in 31 bins is a load of about 6.5, well above the 2.25 that would otherwise trigger a
  // rehash.
  EXPECT_EQ(map.GetHashTableSize(), 31u);
  map.EnableAutoRehash();
  EXPECT_NE(map.Lookup(CString(L"Style150")), nullptr);
  EXPECT_EQ(map.Lookup(CString(L"style150")), nullptr);
  // Setting an existing key replaces its value in place, so the count stays at 200.
  POSITION pos = map.SetAt(CString(L"Style7"), 70);
  EXPECT_EQ(map.GetValueAt(pos), 70);
  EXPECT_EQ(map.GetCount(), 200u);
  map.RemoveAtPos(pos);
  EXPECT_EQ(map.Lookup(CString(L"Style7")), nullptr);

  CAtlMap<CString, int, CStringElementTraitsI<CString>> folded;
  folded[CString(L"Default")] = 1;
  EXPECT_NE(folded.Lookup(CString(L"DEFAULT")), nullptr);
}

TEST(CRBMapTest, KeysComeInOrder) {
  CRBMap<int, CString> map;
  for (int key : {5, 1, 9, 3, 7}) {
    CString value;
    value.Format(L"v%d", key);
    map.SetAt(key, value);
  }
  std::vector<int> keys;
  for (POSITION pos = map.GetHeadPosition(); pos;) keys.push_back(map.GetNext(pos)->m_key);
  EXPECT_EQ(keys, (std::vector<int>{1, 3, 5, 7, 9}));
  keys.clear();
  for (POSITION pos = map.GetTailPosition(); pos;) keys.push_back(map.GetPrev(pos)->m_key);
  EXPECT_EQ(keys, (std::vector<int>{9, 7, 5, 3, 1}));
  // The search is strictly greater: 5 is itself a key, yet the answer is 7, and the largest key
  // has no successor.
  POSITION after = map.FindFirstKeyAfter(5);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(map.GetKeyAt(after), 7);
  EXPECT_EQ(map.FindFirstKeyAfter(9), nullptr);
  CString value;
  EXPECT_TRUE(map.Lookup(3, value));
  EXPECT_EQ(value, CString(L"v3"));
  EXPECT_TRUE(map.RemoveKey(3));
  EXPECT_FALSE(map.Lookup(3, value));
  EXPECT_EQ(map.GetCount(), 4u);
}

}  // namespace
