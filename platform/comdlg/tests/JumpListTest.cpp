// The jump list: recent documents read back as shell items, taken off one by
// one or all at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/comdlg/jumplists.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"

namespace {

// The tests' one scenario fills the recent documents through SHAddToRecentDocs, reads them back
// through IApplicationDocumentLists and removes them through IApplicationDestinations. Listed
// turns the current list into plain paths, so that each change can be compared as a whole. The
// list outlives a single object and is therefore cleared first. Com keeps COM initialised for its
// scope, so it is declared before any interface is created.
struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { CoUninitialize(); }
};

// The interface id comes from T, so the id and the pointer type cannot disagree. A failure is
// recorded without stopping the test and gives null, which the caller must check; the caller also
// owns the reference.
template <class T>
T* Create(REFCLSID clsid) {
  T* object = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), reinterpret_cast<void**>(&object)),
            S_OK);
  return object;
}

// The file-system paths of the recent list, as a program reads them.
std::vector<std::wstring> Listed(IApplicationDocumentLists* lists, UINT wanted = 0) {
  std::vector<std::wstring> out;
  IObjectArray* items = nullptr;
  // A failed GetList looks like an empty list to the caller. A wanted count of 0 sets no limit:
  // with three documents, 0 gives all three and 2 gives the two newest.
  if (FAILED(lists->GetList(ADLT_RECENT, wanted, __uuidof(IObjectArray), reinterpret_cast<void**>(&items))))
    return out;
  UINT count = 0;
  items->GetCount(&count);
  for (UINT i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    // An item that cannot be had as a shell item is left out, so the result may be shorter than
    // the count.
    if (FAILED(items->GetAt(i, __uuidof(IShellItem), reinterpret_cast<void**>(&item)))) continue;
    LPWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      out.push_back(path);
      CoTaskMemFree(path);
    }
    item->Release();
  }
  items->Release();
  return out;
}

TEST(JumpList, RecentDocumentsAreListedAndTakenOff) {
  Com com;
  // A null path clears the recent documents, so entries from earlier use cannot disturb the exact
  // comparisons below.
  SHAddToRecentDocs(SHARD_PATHW, nullptr);
  // Documents need not exist any more to be on the list.
  for (const wchar_t* path : {L"Z:\\gone\\a.mkv", L"Z:\\gone\\b.mkv", L"Z:\\gone\\c.mkv"})
    SHAddToRecentDocs(SHARD_PATHW, path);
  auto* lists = Create<IApplicationDocumentLists>(CLSID_ApplicationDocumentLists);
  auto* destinations = Create<IApplicationDestinations>(CLSID_ApplicationDestinations);
  ASSERT_NE(lists, nullptr);
  ASSERT_NE(destinations, nullptr);
  // The newest document comes first, the reverse of the order in which they were added.
  EXPECT_EQ(Listed(lists), (std::vector<std::wstring>{L"Z:\\gone\\c.mkv", L"Z:\\gone\\b.mkv", L"Z:\\gone\\a.mkv"}));
  EXPECT_EQ(Listed(lists, 2), (std::vector<std::wstring>{L"Z:\\gone\\c.mkv", L"Z:\\gone\\b.mkv"}));

  // Taken off by the list's own item, as a history dialog does.
  IObjectArray* items = nullptr;
  ASSERT_EQ(lists->GetList(ADLT_RECENT, 0, __uuidof(IObjectArray), reinterpret_cast<void**>(&items)), S_OK);
  IShellItem* second = nullptr;
  // With c, b, a in the list, index 1 is b.mkv; removing it must leave c and a in their order.
  ASSERT_EQ(items->GetAt(1, __uuidof(IShellItem), reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(destinations->RemoveDestination(second), S_OK);
  EXPECT_EQ(destinations->RemoveDestination(second), E_INVALIDARG);  // no longer there
  IUnknown* none = nullptr;
  // The array holds at most three items, so index 9 is out of range and must be refused.
  EXPECT_EQ(items->GetAt(9, __uuidof(IShellItem), reinterpret_cast<void**>(&none)), E_INVALIDARG);
  second->Release();
  items->Release();
  EXPECT_EQ(Listed(lists), (std::vector<std::wstring>{L"Z:\\gone\\c.mkv", L"Z:\\gone\\a.mkv"}));
  EXPECT_EQ(destinations->RemoveDestination(nullptr), E_INVALIDARG);

  // Clearing must show in both views: the COM list and the shell's own RecentDocuments.
  EXPECT_EQ(destinations->RemoveAllDestinations(), S_OK);
  EXPECT_TRUE(Listed(lists).empty());
  EXPECT_TRUE(qmv::platform::shell::RecentDocuments().empty());
  // The value 5 is neither the recent nor the frequent list. The array in items was released
  // above; the variable only serves as the output argument here.
  EXPECT_EQ(lists->GetList(static_cast<APPDOCLISTTYPE>(5), 0, __uuidof(IObjectArray), reinterpret_cast<void**>(&items)),
            E_INVALIDARG);
  lists->Release();
  destinations->Release();
}

}  // namespace
