// The candidate list: what insertion refuses and the order it hands out.
#include <vector>

#include "graph/FGFilterList.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"

namespace qmv::graph::testing {
namespace {

DEFINE_GUID(kA, 0xA0000101, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kB, 0xA0000102, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// Reads the list as it is handed out: already sorted and without the entries whose merit is below
// do-use.
std::vector<CStringW> Names(CFGFilterList& list) {
  std::vector<CStringW> names;
  for (CFGFilter* filter : list.GetFilters()) names.push_back(filter->GetName());
  return names;
}

// A File item becomes a CCountedFile, which reports its deletion; a Plain item does not, so a
// refused Plain item would not show in the deleted count.
struct Item {
  enum Kind { Plain, File } kind;
  const GUID* clsid;
  const wchar_t* name;
  UINT64 merit;
  int group;
  bool exact;
};

struct OrderCase {
  const char* what;
  std::vector<Item> items;
  std::vector<CStringW> expected;
  int deleted;  // descriptors refused and deleted at insertion
};

TEST(FGFilterList, InsertionRefusesAndSortingOrders) {
  const UINT64 normal = MERIT64(MERIT_NORMAL), block = MERIT64_DO_NOT_USE;
  // In the block case, "late" is refused although its group is lower and its merit higher than
  // those of "blocked", because it was inserted afterwards; "early" was already in and stays. In
  // the file case, the File item goes ahead of an exact match of the same class. With unequal
  // classes that rule does not apply, and the exact match leads.
  const OrderCase cases[] = {
      {"same class and name refused, other name kept",
       {{Item::Plain, &kA, L"a", normal, 0, false},
        {Item::File, &kA, L"a", normal, 1, false},
        {Item::Plain, &kA, L"a2", normal, 0, false}},
       {L"a", L"a2"},
       1},
      {"a block refuses its class in every later group but keeps earlier entries",
       {{Item::Plain, &kA, L"early", normal, 3, false},
        {Item::Plain, &kA, L"blocked", block, 0, false},
        {Item::File, &kA, L"late", MERIT64_ABOVE_DSHOW, -5, true},
        {Item::Plain, &kB, L"b", normal, 1, false}},
       {L"b", L"early"},
       1},
      {"lower group first, then higher merit",
       {{Item::Plain, &kA, L"g1 high", MERIT64_ABOVE_DSHOW, 1, false},
        {Item::Plain, &kB, L"g0 low", MERIT64_DO_USE, 0, false},
        {Item::Plain, &kB, L"g0 high", normal + 1, 0, false},
        {Item::Plain, &GUID_NULL, L"g-1", MERIT64_DO_USE, -1, false}},
       {L"g-1", L"g0 high", L"g0 low", L"g1 high"},
       0},
      {"a file descriptor of the same class comes first, whatever the order",
       {{Item::Plain, &kA, L"registered", normal, 0, true}, {Item::File, &kA, L"file", normal, 0, false}},
       {L"file", L"registered"},
       0},
      {"the file rule needs equal classes; then exact match, then insertion",
       {{Item::Plain, &kA, L"first", normal, 0, false},
        {Item::File, &kB, L"file", normal, 0, false},
        {Item::Plain, &GUID_NULL, L"exact", normal, 0, true}},
       {L"exact", L"first", L"file"},
       0},
      {"below the do-use merit nothing is handed out",
       {{Item::Plain, &kA, L"a", MERIT64_DO_USE - 1, 0, false}, {Item::Plain, &kB, L"b", block, 0, false}},
       {},
       0},
  };
  for (const OrderCase& c : cases) {
    // Declared outside the list's scope because the list still deletes its owned descriptors, and
    // so writes the counter, while being destroyed.
    int deleted = 0;
    {
      CFGFilterList list;
      for (const Item& item : c.items) {
        // The two arms have unrelated pointer types, so one is cast to the common base for the
        // conditional to compile.
        CFGFilter* filter =
            item.kind == Item::File
                ? static_cast<CFGFilter*>(new CCountedFile(*item.clsid, item.name, item.merit, &deleted))
                : new CPlainFilter(*item.clsid, item.name, item.merit);
        list.Insert(filter, item.group, item.exact, true);
      }
      EXPECT_EQ(c.expected, Names(list)) << c.what;
      // Checked while the list is alive, so that only descriptors refused at insertion are
      // counted.
      EXPECT_EQ(c.deleted, deleted) << c.what;
    }
  }
}

// The second insertion of the same object is ignored even though it names another group. Clear
// deletes the owned descriptor but not "kept", giving a count of 1. The last Insert relies on the
// default arguments, which hand over ownership, and the list's destructor brings the count to 2.
TEST(FGFilterList, OwnsOnlyMarkedDescriptorsAndKeepsOneEntryPerObject) {
  int deleted = 0;
  // On the stack, so the list must not delete it. The counter is declared first and therefore
  // outlives it.
  CCountedFile kept(kA, L"kept", MERIT64(MERIT_NORMAL), &deleted);
  {
    CFGFilterList list;
    list.Insert(&kept, 0, false, false);
    list.Insert(&kept, 1, false, false);
    list.Insert(new CCountedFile(kB, L"owned", MERIT64(MERIT_UNLIKELY), &deleted), 0, false, true);
    EXPECT_EQ((std::vector<CStringW>{L"kept", L"owned"}), Names(list));
    const CFGFilter* first = list.GetFilters().front();
    EXPECT_EQ(&kept, first);
    list.Clear();
    EXPECT_EQ(1, deleted);
    EXPECT_TRUE(list.GetFilters().empty());
    list.Insert(new CCountedFile(kB, L"again", MERIT64(MERIT_UNLIKELY), &deleted), 0);
  }
  EXPECT_EQ(2, deleted);
}

using FGFilterListMonikers = RegistryTest;

// The moniker rule looks at one group at a time: the second descriptor for the same moniker is
// refused in group 0, but the third is accepted in group 1.
TEST_F(FGFilterListMonikers, EqualMonikersAreOneEntryPerGroup) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  ATL::CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER));
  ATL::CComPtr<IMoniker> moniker;
  // kB serves as the category here, which keeps the registration out of the default filter
  // category.
  ASSERT_EQ(S_OK, mapper->RegisterFilter(kA, L"Device", &moniker, &kB, L"device one", &rf2));

  CFGFilterList list;
  auto* first = new CFGFilterRegistry(moniker);
  first->SetName(L"first");  // names differ, so only the moniker rule can refuse
  list.Insert(first, 0);
  auto* sameGroup = new CFGFilterRegistry(moniker);
  sameGroup->SetName(L"same group");
  list.Insert(sameGroup, 0);
  auto* otherGroup = new CFGFilterRegistry(moniker);
  otherGroup->SetName(L"other group");
  list.Insert(otherGroup, 1);
  EXPECT_EQ((std::vector<CStringW>{L"first", L"other group"}), Names(list));
}

}  // namespace
}  // namespace qmv::graph::testing
