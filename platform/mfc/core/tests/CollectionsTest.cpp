/*
 * Exercises the array, list and map templates, with their string and typed-pointer variants, by
 * comparing whole contents after a run of edits. The containers are local to their test, so
 * nothing carries over between tests. Improper indexes, counts and positions go through one helper
 * that turns the thrown exception into a bool.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/mfc/core/afxcoll.h"

namespace {

// Catches CInvalidArgException by pointer, as the framework throws it, and calls Delete because
// the exception ends here. An exception of another type passes through and fails the test.
template <typename F>
bool ThrowsInvalidArg(F&& f) {
  try {
    f();
  } catch (CInvalidArgException* e) {
    e->Delete();
    return true;
  }
  return false;
}

TEST(CArrayTest, GrowInsertRemoveAndBounds) {
  CArray<int> array;
  array.SetSize(3);
  EXPECT_EQ(array.GetSize(), 3);
  EXPECT_EQ(array.GetUpperBound(), 2);
  for (int i = 0; i < 3; ++i) array[i] = i * 10;
  array.InsertAt(1, 5, 2);
  EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetSize()), (std::vector<int>{0, 5, 5, 10, 20}));
  // Inserting an element of the array itself copies it first.
  array.InsertAt(0, array[4]);
  EXPECT_EQ(array[0], 20);
  // Starts from 20, 0, 5, 5, 10, 20 and drops the elements at 1 to 3.
  array.RemoveAt(1, 3);
  EXPECT_EQ(std::vector<int>(array.GetData(), array.GetData() + array.GetSize()), (std::vector<int>{20, 10, 20}));
  // Index 5 is past the end of three elements, so the array grows to six. Index 4 was never
  // written and must read as zero.
  array.SetAtGrow(5, 7);
  EXPECT_EQ(array.GetSize(), 6);
  EXPECT_EQ(array[4], 0);

  CArray<int> other;
  other.Add(1);
  // Append returns the index where the added run starts, here the old size 1; 1 + 6 elements give
  // 7.
  EXPECT_EQ(other.Append(array), 1);
  EXPECT_EQ(other.GetSize(), 7);

  EXPECT_TRUE(ThrowsInvalidArg([&] { array.GetAt(6); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { array.GetAt(-1); }));
  // Index 4 alone is valid, but 4 + 3 passes the size of 6, so start and count must be checked
  // together.
  EXPECT_TRUE(ThrowsInvalidArg([&] { array.RemoveAt(4, 3); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { array.SetSize(-1); }));
}

TEST(CListTest, FindUsesElementComparison) {
  CStringList list;
  list.AddTail(L"two");
  list.AddHead(L"one");
  list.AddTail(CString(L"three"));
  list.AddTail(L"two");
  POSITION first = list.Find(L"two");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.GetAt(first), CString(L"two"));
  // The search begins after the given position; otherwise it would return first again.
  POSITION second = list.Find(L"two", first);
  EXPECT_EQ(second, list.GetTailPosition());
  EXPECT_EQ(list.Find(L"four"), nullptr);
  list.InsertBefore(first, L"one and a half");
  list.RemoveAt(second);
  std::vector<CString> items;
  // GetNext returns the element at pos and moves pos on, leaving null after the tail, which ends
  // the loop.
  for (POSITION pos = list.GetHeadPosition(); pos;) items.push_back(list.GetNext(pos));
  EXPECT_EQ(items, (std::vector<CString>{L"one", L"one and a half", L"two", L"three"}));
  EXPECT_EQ(list.GetAt(list.FindIndex(3)), CString(L"three"));
  EXPECT_EQ(list.FindIndex(-1), nullptr);
  list.RemoveAll();
  EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveHead(); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] {
    POSITION none = nullptr;
    list.GetNext(none);
  }));
}

TEST(CMapTest, StringMapsLookupReplaceAndVisitEveryPair) {
  CMapStringToString map;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  for (int i = 0; i < 100; ++i) {
    CString key, value;
    key.Format(L"key%d", i);
    value.Format(L"value%d", i);
    map.SetAt(key, value);
  }
  // Assigning through operator[] to a present key replaces its value, so the count stays at 100.
  map[L"key5"] = L"five";
  EXPECT_EQ(map.GetCount(), 100);
  CString value;
  EXPECT_TRUE(map.Lookup(L"key5", value));
  EXPECT_EQ(value, CString(L"five"));
  EXPECT_FALSE(map.Lookup(L"KEY5", value));
  EXPECT_TRUE(map.RemoveKey(L"key99"));
  EXPECT_FALSE(map.RemoveKey(L"key99"));

  std::map<CString, CString> seen;
  POSITION pos = map.GetStartPosition();
  while (pos) {
    CString k, v;
    map.GetNextAssoc(pos, k, v);
    // emplace reports false for a repeated key. Together with the size of 99 this shows that each
    // pair is visited exactly once.
    EXPECT_TRUE(seen.emplace(k, v).second);
  }
  EXPECT_EQ(seen.size(), 99u);
  EXPECT_EQ(seen[CString(L"key42")], CString(L"value42"));

  int visited = 0;
  for (auto* pair = map.PGetFirstAssoc(); pair; pair = map.PGetNextAssoc(pair)) ++visited;
  EXPECT_EQ(visited, 99);
  EXPECT_EQ(map.GetHashTableSize(), 17u);  // never rehashed by itself
  // The table can be resized only while the map is empty: the call throws with 99 pairs and works
  // after RemoveAll.
  EXPECT_TRUE(ThrowsInvalidArg([&] { map.InitHashTable(101); }));
  map.RemoveAll();
  map.InitHashTable(101);
  EXPECT_EQ(map.GetHashTableSize(), 101u);
}

TEST(CMapTest, IntegerKeysAndTypedPointers) {
  CMap<int, int, double, double> map;
  // Keys run from -800 to 784 in steps of 16, so negative keys are hashed too; i = -48 stores
  // -24.0 under -768.
  for (int i = -50; i < 50; ++i) map[i * 16] = i / 2.0;
  double v = 0;
  EXPECT_TRUE(map.Lookup(-48 * 16, v));
  EXPECT_DOUBLE_EQ(v, -24.0);
  ASSERT_NE(map.PLookup(16), nullptr);
  EXPECT_DOUBLE_EQ(map.PLookup(16)->value, 0.5);

  int a = 1, b = 2;
  CTypedPtrArray<CPtrArray, int*> pointers;
  pointers.Add(&a);
  pointers.Add(&b);
  EXPECT_EQ(*pointers[1], 2);
  CTypedPtrMap<CMapStringToPtr, CString, int*> named;
  named.SetAt(L"a", &a);
  int* found = nullptr;
  EXPECT_TRUE(named.Lookup(L"a", found));
  EXPECT_EQ(found, &a);
  POSITION pos = named.GetStartPosition();
  CString key;
  named.GetNextAssoc(pos, key, found);
  EXPECT_EQ(key, CString(L"a"));
  EXPECT_EQ(pos, nullptr);
}

}  // namespace
