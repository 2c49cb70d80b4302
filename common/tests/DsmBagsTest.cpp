/*
 * Exercises the property, resource and chapter bags on their own, without a splitter or a media
 * file. Properties and resources are reached through a small COM object that owns both bags, as
 * well as through a bare resource bag whose array the test can inspect. The registry tests follow
 * resource records through growth, copying and removal, and look them up by token. Chapters are
 * appended, looked up and sorted in a stand-alone bag. Throughout, texts and buffers handed out by
 * a bag belong to the caller, which frees them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/DsmBags.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/testing/MediaTimes.h"

namespace {

using qmv::testing::kSecond;

// The way a splitter offers the bags: one object, its own IUnknown, the
// Impl classes behind QueryInterface.
class TestBagOwner : public CUnknown, public IDSMPropertyBagImpl, public IDSMResourceBagImpl {
 public:
  TestBagOwner() : CUnknown(L"TestBagOwner", nullptr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast picks the right base among several, since each has its own vtable pointer.
    // GetInterface also adds the reference that the caller must release.
    if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    // Any result but S_OK means the interface is not one of the property bag's, and the base class
    // gets to answer.
    if (QueryPropertyBagInterface(riid, ppv) == S_OK) return S_OK;
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
};

// Gives back the reference taken in MakeOwner. The object deletes itself when its count reaches
// zero, so the pointer must not use plain delete.
struct ReleaseOwner {
  void operator()(TestBagOwner* p) const { p->NonDelegatingRelease(); }
};
using OwnerPtr = std::unique_ptr<TestBagOwner, ReleaseOwner>;

// A CUnknown starts with a count of zero. Without this first reference, a QueryInterface followed
// by Release would bring the count back to zero and destroy the object during the test.
OwnerPtr MakeOwner() {
  auto* owner = new TestBagOwner;
  owner->NonDelegatingAddRef();
  return OwnerPtr(owner);
}

// Takes ownership of the string and frees it, so a BSTR may be passed here only once. Null gives
// an empty text, which means the result does not tell null from empty.
std::wstring TakeBstr(BSTR b) {
  std::wstring text = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
  SysFreeString(b);
  return text;
}

// ---------------------------------------------------------------- properties

TEST(DsmPropertyBag, QueryInterfaceGivesTheSameBagThroughEveryName) {
  // Declared before the interface pointers, so it is destroyed after them and they release a live
  // object.
  auto owner = MakeOwner();
  CComPtr<IDSMPropertyBag> dsm;
  CComPtr<IPropertyBag2> bag2;
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(owner->QueryInterface(IID_IDSMPropertyBag, reinterpret_cast<void**>(&dsm)), S_OK);
  ASSERT_EQ(owner->QueryInterface(IID_IPropertyBag2, reinterpret_cast<void**>(&bag2)), S_OK);
  ASSERT_EQ(owner->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
  // Both sides are brought to the same interface type first, because pointers to different bases
  // of one object may differ in address.
  EXPECT_EQ(static_cast<IPropertyBag2*>(dsm.p), bag2.p);

  // Written through one interface and read back through another, which shows that they share one
  // store.
  ASSERT_EQ(dsm->SetPropertyText(L"TITL", L"Night Train"), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(bag->Read(L"TITL", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"Night Train");
  VariantClear(&v);
}

// Three sets under two names leave two properties, as a second set overwrites the value in place
// of adding an entry.
TEST(DsmPropertyBag, SecondSetOfTheSameNameReplacesAndEmptyValuesReadDifferently) {
  auto owner = MakeOwner();
  ASSERT_EQ(owner->SetPropertyText(L"AUTH", L""), S_OK);
  ASSERT_EQ(owner->SetPropertyText(L"LANG", L""), S_OK);
  ASSERT_EQ(owner->SetPropertyText(L"AUTH", L"Anna"), S_OK);
  ULONG count = 0;
  ASSERT_EQ(owner->CountProperties(&count), S_OK);
  EXPECT_EQ(count, 2u);

  BSTR value = nullptr;
  ASSERT_EQ(owner->GetPropertyText(L"AUTH", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"Anna");

  // An empty value is there for GetPropertyText but absent for IPropertyBag.
  ASSERT_EQ(owner->GetPropertyText(L"LANG", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"");
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(static_cast<IPropertyBag*>(owner.get())->Read(L"LANG", &v, nullptr), E_FAIL);
  EXPECT_EQ(v.vt, VT_EMPTY);
  // Names are case-sensitive.
  EXPECT_EQ(owner->GetPropertyText(L"auth", &value), E_FAIL);
}

// A missing name is not an error here: its slot gets an empty string and S_OK. Read of
// IPropertyBag returns E_FAIL for an empty value instead.
TEST(DsmPropertyBag, ReadThroughPropertyBag2FillsEverySlot) {
  auto owner = MakeOwner();
  owner->SetPropertyText(L"TITL", L"one");
  owner->SetPropertyText(L"AUTH", L"two");
  PROPBAG2 names[3] = {};
  names[0].pstrName = const_cast<LPOLESTR>(L"AUTH");
  names[1].pstrName = const_cast<LPOLESTR>(L"MISSING");
  names[2].pstrName = const_cast<LPOLESTR>(L"TITL");
  VARIANT values[3];
  for (auto& v : values) VariantInit(&v);
  // Starts at E_FAIL, so an S_OK found afterwards must have been written by the call.
  HRESULT errors[3] = {E_FAIL, E_FAIL, E_FAIL};
  ASSERT_EQ(
      static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(owner.get()))->Read(3, names, nullptr, values, errors),
      S_OK);
  const wchar_t* expected[3] = {L"two", L"", L"one"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i], S_OK) << i;
    ASSERT_EQ(values[i].vt, VT_BSTR) << i;
    EXPECT_EQ(std::wstring(values[i].bstrVal), expected[i]) << i;
    VariantClear(&values[i]);
  }
  EXPECT_EQ(static_cast<IDSMPropertyBag*>(owner.get())->Read(3, names, nullptr, nullptr, errors), E_POINTER);
}

TEST(DsmPropertyBag, VariantsOtherThanTextAreRefused) {
  auto owner = MakeOwner();
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  EXPECT_EQ(owner->SetPropertyVariant(L"TRCK", &number), E_INVALIDARG);
  EXPECT_EQ(static_cast<IPropertyBag*>(owner.get())->Write(L"TRCK", &number), E_INVALIDARG);
  // Starts at a value the bag cannot hold here, so the zero below proves both that the count was
  // written and that the refused variants left no empty property behind.
  ULONG count = 99;
  owner->CountProperties(&count);
  EXPECT_EQ(count, 0u);

  CComVariant text(L"Nine");
  EXPECT_EQ(static_cast<IPropertyBag*>(owner.get())->Write(L"TRCK", &text), S_OK);
  BSTR value = nullptr;
  ASSERT_EQ(owner->GetPropertyText(L"TRCK", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"Nine");

  // The type already in the variant tells Read what the caller wants. VT_I4 cannot be served from
  // a text, so the call fails even though the property exists.
  VARIANT notEmpty;
  VariantInit(&notEmpty);
  notEmpty.vt = VT_I4;
  EXPECT_EQ(static_cast<IPropertyBag*>(owner.get())->Read(L"TRCK", &notEmpty, nullptr), E_INVALIDARG);
  EXPECT_EQ(owner->SetPropertyText(nullptr, L"x"), E_POINTER);
  EXPECT_EQ(owner->SetPropertyVariant(L"x", nullptr), E_POINTER);
}

TEST(DsmPropertyBag, WriteThroughPropertyBag2StoresTextsOnly) {
  auto owner = MakeOwner();
  PROPBAG2 names[2] = {};
  names[0].pstrName = const_cast<LPOLESTR>(L"TITL");
  names[1].pstrName = const_cast<LPOLESTR>(L"TRCK");
  VARIANT values[2];
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  values[0].vt = VT_BSTR;
  values[0].bstrVal = SysAllocString(L"Overture");
  values[1].vt = VT_I4;
  values[1].lVal = 3;
  // IPropertyBag2 is reached by way of IDSMPropertyBag, which derives from it.
  IPropertyBag2* bag = static_cast<IDSMPropertyBag*>(owner.get());
  // The integer is refused on its own; the call as a whole succeeds.
  ASSERT_EQ(bag->Write(2, names, values), S_OK);
  ULONG count = 0;
  bag->CountProperties(&count);
  EXPECT_EQ(count, 1u);
  BSTR value = nullptr;
  ASSERT_EQ(owner->GetPropertyText(L"TITL", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"Overture");
  EXPECT_EQ(bag->Write(2, nullptr, values), E_POINTER);
  // The caller still owns the variants it passed to Write and clears its string itself.
  VariantClear(&values[0]);
}

TEST(DsmPropertyBag, RemoveAndPropertyInfo) {
  auto owner = MakeOwner();
  owner->SetPropertyText(L"A", L"1");
  owner->SetPropertyText(L"B", L"2");
  owner->SetPropertyText(L"C", L"3");
  // Removing an unknown name is a success code, S_FALSE, so SUCCEEDED() does not tell it from a
  // real removal.
  EXPECT_EQ(owner->RemoveProperty(L"Z"), S_FALSE);
  EXPECT_EQ(owner->RemoveProperty(L"B"), S_OK);

  PROPBAG2 info[2] = {};
  ULONG fetched = 0;
  // With B gone, A and C are expected at indexes 0 and 1: the remaining properties close the gap
  // and keep their order.
  ASSERT_EQ(owner->GetPropertyInfo(0, 2, info, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(std::wstring(info[0].pstrName), L"A");
  EXPECT_EQ(std::wstring(info[1].pstrName), L"C");
  // Each returned name is allocated for the caller and has to be freed with CoTaskMemFree.
  CoTaskMemFree(info[0].pstrName);
  CoTaskMemFree(info[1].pstrName);

  PROPBAG2 past[2] = {};
  fetched = 0;
  // Two entries are asked for from index 1, but only C is left. The call fails with E_BOUNDS yet
  // still fills one slot, whose name must be freed like any other.
  EXPECT_EQ(owner->GetPropertyInfo(1, 2, past, &fetched), E_BOUNDS);
  EXPECT_EQ(fetched, 1u);
  CoTaskMemFree(past[0].pstrName);
  EXPECT_EQ(owner->LoadObject(L"A", 0, nullptr, nullptr), E_NOTIMPL);

  EXPECT_EQ(owner->RemoveAllProperties(), S_OK);
  ULONG count = 9;
  owner->CountProperties(&count);
  EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------- resources

TEST(DsmResourceBag, ResourcesRoundTrip) {
  auto owner = MakeOwner();
  // Contains a zero byte, so the data survives only if the length is used and not a terminator.
  const BYTE cover[] = {0x89, 'P', 'N', 'G', 0, 1};
  ASSERT_EQ(owner->AppendResource(L"cover.png", L"Front", L"image/png", cover, sizeof cover, 7), S_OK);
  ASSERT_EQ(owner->AppendResource(L"font.ttf", nullptr, nullptr, nullptr, 0, 0), S_OK);
  EXPECT_EQ(owner->GetResourceCount(), 2u);

  BSTR name = nullptr, desc = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  DWORD length = 0;
  DWORD_PTR tag = 0;
  // The three texts come back as BSTRs and the data as a CoTaskMem block, so they are freed in
  // different ways.
  ASSERT_EQ(owner->GetResource(0, &name, &desc, &mime, &data, &length, &tag), S_OK);
  EXPECT_EQ(TakeBstr(name), L"cover.png");
  EXPECT_EQ(TakeBstr(desc), L"Front");
  EXPECT_EQ(TakeBstr(mime), L"image/png");
  EXPECT_EQ(std::vector<BYTE>(data, data + length), std::vector<BYTE>(cover, cover + sizeof cover));
  EXPECT_EQ(tag, 7u);
  CoTaskMemFree(data);

  // The second resource was stored without a type and reports the generic one. Outputs that are
  // not wanted may be null.
  ASSERT_EQ(owner->GetResource(1, nullptr, nullptr, &mime, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeBstr(mime), L"application/octet-stream");

  // Data without a place for its length is refused, since the caller could not know how much to
  // read.
  EXPECT_EQ(owner->GetResource(0, nullptr, nullptr, nullptr, &data, nullptr, nullptr), E_POINTER);
  // Two resources are stored, so 2 is the first index out of range.
  EXPECT_EQ(owner->GetResource(2, &name, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(DsmResourceBag, SetResourceDataRules) {
  struct Case {
    const BYTE* data;
    DWORD length;
    std::vector<BYTE> expected;
  };
  const BYTE replacement[] = {9, 8};
  const Case cases[] = {
      {nullptr, 5, {1, 2, 3}},  // no data and a length: the data stays
      {nullptr, 0, {}},         // no data and no length: emptied
      {replacement, 2, {9, 8}},
  };
  for (const Case& c : cases) {
    auto owner = MakeOwner();
    const BYTE original[] = {1, 2, 3};
    owner->AppendResource(L"n", L"d", L"m", original, 3, 4);
    // A null name or type keeps the stored one, while the tag is replaced: 4 becomes 5. For the
    // data, null with length 5 keeps the three bytes, but null with length 0 empties them.
    ASSERT_EQ(owner->SetResource(0, nullptr, L"new", nullptr, c.data, c.length, 5), S_OK);
    BSTR name = nullptr, desc = nullptr;
    BYTE* data = nullptr;
    DWORD length = 0;
    DWORD_PTR tag = 0;
    ASSERT_EQ(owner->GetResource(0, &name, &desc, nullptr, &data, &length, &tag), S_OK);
    EXPECT_EQ(TakeBstr(name), L"n");
    EXPECT_EQ(TakeBstr(desc), L"new");
    EXPECT_EQ(std::vector<BYTE>(data, data + length), c.expected);
    EXPECT_EQ(tag, 5u);
    CoTaskMemFree(data);
  }
  auto owner = MakeOwner();
  // Setting does not append: in an empty bag even index 0 is out of range.
  EXPECT_EQ(owner->SetResource(0, L"x", nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);
}

TEST(DsmResourceBag, RemoveByTagAndAll) {
  auto owner = MakeOwner();
  // Removing tag 1 takes out the first, third and last entries and leaves 2 and 3 in their
  // original order.
  const DWORD_PTR tags[] = {1, 2, 1, 3, 1};
  for (DWORD_PTR t : tags) owner->AppendResource(std::to_wstring(t).c_str(), nullptr, nullptr, nullptr, 0, t);
  ASSERT_EQ(owner->RemoveAllResources(1), S_OK);
  ASSERT_EQ(owner->GetResourceCount(), 2u);
  DWORD_PTR tag = 0;
  owner->GetResource(0, nullptr, nullptr, nullptr, nullptr, nullptr, &tag);
  EXPECT_EQ(tag, 2u);
  owner->GetResource(1, nullptr, nullptr, nullptr, nullptr, nullptr, &tag);
  EXPECT_EQ(tag, 3u);
  EXPECT_EQ(owner->RemoveResourceAt(5), E_INVALIDARG);
  EXPECT_EQ(owner->RemoveResourceAt(0), S_OK);
  EXPECT_EQ(owner->GetResourceCount(), 1u);
  // Tag 0 stands for every resource: the one still stored has tag 3 and is removed as well.
  ASSERT_EQ(owner->RemoveAllResources(0), S_OK);
  EXPECT_EQ(owner->GetResourceCount(), 0u);
}

// Exposes the array so the test can look at the addresses of its elements.
class InspectableResourceBag : public IDSMResourceBagImpl {
 public:
  // The object lives on the stack, so the reference counting is a dummy and no Release can delete
  // it.
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Returns the array itself. Pointers to its elements become stale once an append makes it grow.
  std::vector<CDSMResource>& Resources() { return m_resources; }
};

// Lower-case digits without a prefix, the form in which CopyResourceByText is given a token. 64
// bits need at most 16 digits, well within the buffer.
std::wstring Hex(unsigned long long value) {
  wchar_t text[32];
  swprintf(text, 32, L"%llx", value);
  return text;
}

TEST(DsmResourceRegistry, TracksLiveResourcesAtTheirCurrentAddresses) {
  InspectableResourceBag bag;
  const BYTE bytes[] = {'h', 'i'};
  bag.AppendResource(L"first", nullptr, L"text/plain", bytes, 2, 0);
  const void* firstAddress = &bag.Resources()[0];
  // Growing the array moves the first element.
  for (int i = 0; i < 40; ++i) bag.AppendResource(L"more", nullptr, nullptr, nullptr, 0, 0);
  const CDSMResource* moved = &bag.Resources()[0];
  ASSERT_NE(firstAddress, static_cast<const void*>(moved));
  // The registry has to follow the element to its new place, so the address after the move must be
  // known to it.
  EXPECT_TRUE(DSMResourceRegistry::IsLive(moved));

  std::vector<BYTE> data;
  CStringW mime;
  const std::wstring token = Hex(DSMResourceRegistry::TokenOf(moved));
  ASSERT_TRUE(DSMResourceRegistry::CopyResourceByText(token.c_str(), &data, &mime));
  EXPECT_EQ(data, (std::vector<BYTE>{'h', 'i'}));
  EXPECT_EQ(std::wstring(mime.GetString()), L"text/plain");

  bag.RemoveAllResources(0);
  // The element is destroyed by now. The old pointer serves only as an address to look up and must
  // not be read through.
  EXPECT_FALSE(DSMResourceRegistry::IsLive(moved));
  EXPECT_FALSE(DSMResourceRegistry::CopyResourceByText(token.c_str(), &data, &mime));
  // Text with characters that are not hexadecimal digits finds no record.
  EXPECT_FALSE(DSMResourceRegistry::CopyResourceByText(L"12zz", &data, &mime));
  {
    // A copy is registered in its own right, next to the record it was made from.
    CDSMResource local(L"n", L"d", L"m", bytes, 2);
    CDSMResource copy(local);
    EXPECT_TRUE(DSMResourceRegistry::IsLive(&local));
    EXPECT_TRUE(DSMResourceRegistry::IsLive(&copy));
  }
}

// Outside readers name a record by a random token, never by where it lives
// in memory.
TEST(DsmResourceRegistry, ARecordIsNamedByItsOwnTokenNotItsAddress) {
  const BYTE bytes[] = {'a', 'b', 'c'};
  CDSMResource first(L"a", L"", L"text/a", bytes, 3);
  // The copy shares neither token nor data with the first record. Changing its bytes below leaves
  // the first one's as they were.
  CDSMResource second(first);
  const unsigned long long firstToken = DSMResourceRegistry::TokenOf(&first);
  const unsigned long long secondToken = DSMResourceRegistry::TokenOf(&second);
  EXPECT_NE(firstToken, 0u);
  EXPECT_NE(firstToken, secondToken);
  EXPECT_NE(firstToken, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&first)));
  std::vector<BYTE> data;
  // The address written as hexadecimal text must find nothing, and the output stays empty.
  EXPECT_FALSE(DSMResourceRegistry::CopyResourceByText(
      Hex(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&first))).c_str(), &data, nullptr));
  EXPECT_TRUE(data.empty());
  // Changed after the token was read: the token stays valid, and the lookup returns the bytes the
  // record holds at that moment.
  second.data.assign({'x'});
  ASSERT_TRUE(DSMResourceRegistry::CopyResource(secondToken, &data, nullptr));
  EXPECT_EQ(data, std::vector<BYTE>{'x'});
  ASSERT_TRUE(DSMResourceRegistry::CopyResource(firstToken, &data, nullptr));
  EXPECT_EQ(data, (std::vector<BYTE>{'a', 'b', 'c'}));
  // Zero is the token of no record. TokenOf gives it for null, so passing such a result on fails
  // cleanly.
  EXPECT_FALSE(DSMResourceRegistry::CopyResource(0, &data, nullptr));
  EXPECT_EQ(DSMResourceRegistry::TokenOf(nullptr), 0u);
}

// ---------------------------------------------------------------- chapters

CComPtr<IDSMChapterBag> MakeChapterBag() {
  // The new bag has a count of zero. The query adds the only reference, which the returned pointer
  // owns, so the bag is deleted when the last pointer to it goes.
  HRESULT hr = S_OK;
  auto* bag = new CDSMChapterBag(nullptr, &hr);
  CComPtr<IDSMChapterBag> result;
  EXPECT_EQ(bag->NonDelegatingQueryInterface(IID_IDSMChapterBag, reinterpret_cast<void**>(&result)), S_OK);
  return result;
}

TEST(DsmChapterBag, StandAloneBagAnswersOnlyItsInterfaces) {
  HRESULT hr = S_OK;
  auto* bag = new CDSMChapterBag(nullptr, &hr);
  // Holds the bag through the failed queries below. The release at the end of the test is the
  // counterpart and deletes it.
  bag->NonDelegatingAddRef();
  void* p = nullptr;
  // A refused query also sets the output to null.
  EXPECT_EQ(bag->NonDelegatingQueryInterface(__uuidof(IPropertyBag), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(bag->NonDelegatingQueryInterface(IID_IDSMChapterBag, nullptr), E_POINTER);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(bag->NonDelegatingQueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  bag->NonDelegatingRelease();
}

TEST(DsmChapterBag, LookupsBeforeAndAfterSorting) {
  auto bag = MakeChapterBag();
  bag->AppendChapter(30 * kSecond, L"thirty");
  bag->AppendChapter(10 * kSecond, L"ten");
  bag->AppendChapter(20 * kSecond, L"twenty");

  struct Lookup {
    REFERENCE_TIME at;
    LONG index;
  };
  // Indexes follow the order of appending: 30 s is 0, 10 s is 1, 20 s is 2. The lookup picks the
  // latest chapter starting at or before the time, so 25 s finds index 2 and 5 s, before them all,
  // gives -1.
  const Lookup unsorted[] = {{25 * kSecond, 2}, {5 * kSecond, -1}, {30 * kSecond, 0}, {10 * kSecond, 1}};
  for (const Lookup& l : unsorted) {
    REFERENCE_TIME t = l.at;
    EXPECT_EQ(bag->LookupChapter(&t, nullptr), l.index) << l.at;
  }
  REFERENCE_TIME t = 25 * kSecond;
  BSTR name = nullptr;
  // The time is both input and output: 25 s goes in, and the start of the chapter found, 20 s,
  // comes out.
  ASSERT_EQ(bag->LookupChapter(&t, &name), 2);
  EXPECT_EQ(t, 20 * kSecond);
  EXPECT_EQ(TakeBstr(name), L"twenty");

  EXPECT_EQ(bag->SortChapters(), S_OK);
  // S_FALSE means that the chapters were already sorted and nothing was done.
  EXPECT_EQ(bag->SortChapters(), S_FALSE);

  struct Case {
    // A pointer to a member function lets one table drive all three lookups.
    LONG (STDMETHODCALLTYPE IDSMChapterBag::*lookup)(REFERENCE_TIME*, BSTR*);
    REFERENCE_TIME at;
    LONG index;
  };
  // Sorted, 10, 20 and 30 s have the indexes 0, 1 and 2. Next wants a strictly later start, so 10
  // s gives 1 and 30 s gives -1. Previous steps back from an exact start, 20 s to index 0, but
  // stays on the first chapter at 10 s. From 35 s it gives the chapter at 30 s, and before the
  // first chapter it gives -1.
  const Case sorted[] = {
      {&IDSMChapterBag::LookupChapter, 25 * kSecond, 1},
      {&IDSMChapterBag::LookupChapter, 40 * kSecond, 2},
      {&IDSMChapterBag::LookupChapter, 10 * kSecond, 0},
      {&IDSMChapterBag::LookupChapter, 9 * kSecond, -1},
      {&IDSMChapterBag::LookupNextChapter, 10 * kSecond, 1},
      {&IDSMChapterBag::LookupNextChapter, 30 * kSecond, -1},
      {&IDSMChapterBag::LookupNextChapter, 0, 0},
      {&IDSMChapterBag::LookupPreviousChapter, 20 * kSecond, 0},
      {&IDSMChapterBag::LookupPreviousChapter, 10 * kSecond, 0},
      {&IDSMChapterBag::LookupPreviousChapter, 35 * kSecond, 2},
      {&IDSMChapterBag::LookupPreviousChapter, 5 * kSecond, -1},
      {&IDSMChapterBag::LookupPreviousChapter, -1, -1},
  };
  for (const Case& c : sorted) {
    // A copy, because the lookup may write the chapter's start through the pointer while the table
    // is const.
    REFERENCE_TIME at = c.at;
    EXPECT_EQ(((*bag).*c.lookup)(&at, nullptr), c.index) << c.at;
  }
  EXPECT_EQ(bag->LookupChapter(nullptr, nullptr), -1);
}

TEST(DsmChapterBag, EqualTimesKeepAppendOrderAfterSorting) {
  auto bag = MakeChapterBag();
  // Appended first but latest in time, so sorting really has to move entries while the three equal
  // ones keep their order.
  bag->AppendChapter(5 * kSecond, L"later");
  bag->AppendChapter(kSecond, L"a");
  bag->AppendChapter(kSecond, L"b");
  bag->AppendChapter(kSecond, L"c");
  ASSERT_EQ(bag->SortChapters(), S_OK);
  const wchar_t* expected[] = {L"a", L"b", L"c", L"later"};
  for (DWORD i = 0; i < 4; ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(bag->GetChapter(i, nullptr, &name), S_OK);
    EXPECT_EQ(TakeBstr(name), expected[i]);
  }
}

TEST(DsmChapterBag, EditingChapters) {
  auto bag = MakeChapterBag();
  EXPECT_EQ(bag->GetChapter(0, nullptr, nullptr), E_INVALIDARG);
  bag->AppendChapter(kSecond, L"one");
  bag->AppendChapter(2 * kSecond, L"two");
  bag->SortChapters();
  // Moves "one" from 1 s to 3 s, behind "two" at 2 s. The null name leaves the stored name alone,
  // so after sorting index 1 is "one" with the new time.
  ASSERT_EQ(bag->SetChapter(0, 3 * kSecond, nullptr), S_OK);
  // SetChapter clears the sorted mark, so sorting runs again.
  EXPECT_EQ(bag->SortChapters(), S_OK);
  REFERENCE_TIME rt = 0;
  BSTR name = nullptr;
  ASSERT_EQ(bag->GetChapter(1, &rt, &name), S_OK);
  EXPECT_EQ(rt, 3 * kSecond);
  EXPECT_EQ(TakeBstr(name), L"one");
  EXPECT_EQ(bag->SetChapter(2, 0, L"x"), E_INVALIDARG);
  EXPECT_EQ(bag->RemoveChapterAt(2), E_INVALIDARG);
  EXPECT_EQ(bag->RemoveChapterAt(0), S_OK);
  EXPECT_EQ(bag->GetChapterCount(), 1u);
  EXPECT_EQ(bag->RemoveAllChapters(), S_OK);
  EXPECT_EQ(bag->GetChapterCount(), 0u);
  // S_OK and not S_FALSE: removing all chapters clears the sorted mark too, even though an empty
  // bag has nothing to sort.
  EXPECT_EQ(bag->SortChapters(), S_OK);
}

TEST(DsmChapterBag, OrderNumbersAreUniqueAcrossThreads) {
  // Sized before the threads start, so the references they capture stay valid. Each thread writes
  // only to its own list, and no lock is needed.
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> threads;
  for (auto& list : seen) {
    threads.emplace_back([&list] {
      // Every temporary entry draws a new order number on construction, 2,000 over the four
      // threads.
      for (int i = 0; i < 500; ++i) list.push_back(DSMChapterEntry().order);
    });
  }
  // The lists may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  std::vector<int> all;
  for (auto& list : seen) all.insert(all.end(), list.begin(), list.end());
  // Sorting brings equal numbers next to each other, which is the only place adjacent_find looks
  // for them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
