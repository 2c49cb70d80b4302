/*
 * Exercises the ATL-style owners: interface pointers, BSTRs, variants and task memory. Most tests
 * watch ownership from outside, through a CCounted object's reference count and the flag it sets
 * when destroyed, or by comparing buffer addresses. Copies must own something of their own, while
 * moves, Attach and Detach hand over what is already owned.
 */
#include <gtest/gtest.h>

#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"
#include "platform/com/tests/CountedObject.h"

namespace {

DEFINE_GUID(CLSID_AtlSample, 0x2F1E0D0C, 0x3333, 0x4444, 0x85, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x01);

TEST(CComPtrTest, CopiesMovesAndReleasesCountReferences) {
  bool destroyed = false;
  // The raw pointer is kept for reading the count and is valid only while some reference is held.
  auto* object = new CCounted(1, &destroyed);
  {
    CComPtr<ICounted> a(object);
    object->Release();  // a holds the only reference
    EXPECT_EQ(object->Refs(), 1u);
    CComPtr<ICounted> b = a;
    EXPECT_EQ(object->Refs(), 2u);
    // A move hands over the reference, so the count stays at 2 and the source becomes null.
    CComPtr<ICounted> c = std::move(b);
    EXPECT_EQ(b.p, nullptr);
    EXPECT_EQ(object->Refs(), 2u);
    c = nullptr;
    EXPECT_EQ(object->Refs(), 1u);
    a = a;  // self-assignment keeps the reference
    EXPECT_EQ(object->Refs(), 1u);
    ICounted* raw = nullptr;
    // CopyTo gives the caller a reference of its own, which the Release below returns.
    EXPECT_EQ(a.CopyTo(&raw), S_OK);
    EXPECT_EQ(object->Refs(), 2u);
    raw->Release();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(CComPtrTest, AttachAndDetachMoveOwnershipWithoutCounting) {
  bool destroyed = false;
  auto* object = new CCounted(1, &destroyed);
  CComPtr<ICounted> holder;
  // Attach takes over the reference the object was created with. Constructing from the pointer
  // would add a second one.
  holder.Attach(object);
  EXPECT_EQ(object->Refs(), 1u);
  ICounted* back = holder.Detach();
  EXPECT_EQ(holder.p, nullptr);
  EXPECT_EQ(object->Refs(), 1u);
  back->Release();
  EXPECT_TRUE(destroyed);
}

TEST(CComPtrTest, QueryInterfaceAndIdentity) {
  CComPtr<ICounted> counted;
  counted.Attach(new CCounted(4));
  CComPtr<IPersist> persist;
  ASSERT_EQ(counted.QueryInterface(&persist), S_OK);
  // Identity is compared across different interface types. Below, two objects with the same id
  // still count as different.
  EXPECT_TRUE(counted.IsEqualObject(persist));
  CComPtr<ICounted> other;
  other.Attach(new CCounted(4));
  EXPECT_FALSE(counted.IsEqualObject(other));
  CComPtr<IClassFactory> none;
  EXPECT_EQ(counted.QueryInterface(&none), E_NOINTERFACE);
  EXPECT_EQ(none.p, nullptr);

  // Assigning from another interface type asks the object.
  CComPtr<ICounted> again;
  again = persist;
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Id(), 4);
}

TEST(CComPtrTest, AddressOfANonEmptyPointerAsserts) {
  CComPtr<ICounted> full;
  full.Attach(new CCounted);
  // Writing through the address of a full pointer would lose the reference it holds, so taking
  // that address must stop the program.
  EXPECT_DEATH((void)&full, "");
}

TEST(CComQIPtrTest, AsksForItsInterfaceOnEveryAssignment) {
  CComPtr<ICounted> counted;
  counted.Attach(new CCounted(9));
  CComQIPtr<IPersist> persist(counted.p);
  ASSERT_TRUE(persist);
  CLSID id;
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  // A failed query leaves the pointer null instead of reporting an error.
  CComQIPtr<IClassFactory> factory = counted;
  EXPECT_FALSE(factory);
  CComQIPtr<ICounted> back;
  // The source is a plain IUnknown, so ICounted can only be obtained by asking the object.
  back = static_cast<IUnknown*>(persist.p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Id(), 9);
  CComQIPtr<IUnknown> unknown(persist.p);
  EXPECT_TRUE(counted.IsEqualObject(unknown));
}

TEST(CComPtrTest, CoCreateInstanceMember) {
  qmv::platform::RegisterBuiltinClass(CLSID_AtlSample, [](IUnknown*, REFIID riid, void** ppv) {
    auto* object = new CCounted(77);
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    // The inner scope releases the created object before CoUninitialize runs.
    CComPtr<ICounted> created;
    ASSERT_EQ(created.CoCreateInstance(CLSID_AtlSample), S_OK);
    EXPECT_EQ(created->Id(), 77);
    CComPtr<IClassFactory> wrong;
    EXPECT_EQ(wrong.CoCreateInstance(CLSID_AtlSample), E_NOINTERFACE);
  }
  CoUninitialize();
  qmv::platform::UnregisterBuiltinClass(CLSID_AtlSample);
}

TEST(CComBSTRTest, OwnsCopiesAndAppends) {
  CComBSTR text(L"media");
  EXPECT_EQ(text.Length(), 5u);
  // Five characters at four bytes each; the terminator is not counted.
  EXPECT_EQ(text.ByteLength(), 20u);
  CComBSTR copy = text;
  EXPECT_NE(copy.m_str, text.m_str);
  EXPECT_TRUE(copy == text);
  EXPECT_EQ(copy.Append(L" player"), S_OK);
  EXPECT_TRUE(copy == L"media player");
  copy += text;
  EXPECT_TRUE(copy == L"media playermedia");
  // Twelve characters of "media player" plus the five appended.
  EXPECT_EQ(copy.Length(), 17u);

  BSTR out = nullptr;
  EXPECT_EQ(text.CopyTo(&out), S_OK);
  EXPECT_EQ(SysStringLen(out), 5u);
  SysFreeString(out);
  BSTR detached = text.Detach();
  EXPECT_TRUE(!text);
  CComBSTR adopted;
  // The detached string now belongs to `adopted`, which frees it, so it needs no SysFreeString
  // here.
  adopted.Attach(detached);
  EXPECT_TRUE(adopted == L"media");
  CComBSTR sized(3, L"abcdef");
  EXPECT_TRUE(sized == L"abc");
  CComBSTR empty;
  EXPECT_TRUE(empty == nullptr);
  EXPECT_EQ(empty.Append(L"x"), S_OK);
  EXPECT_TRUE(empty == L"x");
}

TEST(CComVariantTest, HoldsValuesAndConverts) {
  CComVariant number(42);
  EXPECT_EQ(number.vt, VT_I4);
  EXPECT_EQ(number.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(number.vt, VT_BSTR);
  EXPECT_STREQ(number.bstrVal, L"42");
  CComVariant text(L"42");
  // Equality compares contents: the two variants hold separate strings.
  EXPECT_TRUE(number == text);
  CComVariant copy = text;
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  copy = 3.5;
  EXPECT_EQ(copy.vt, VT_R8);
  EXPECT_EQ(copy.dblVal, 3.5);

  bool destroyed = false;
  auto* object = new CCounted(1, &destroyed);
  {
    CComVariant held(static_cast<IUnknown*>(static_cast<ICounted*>(object)));
    // From here the variant holds the only reference. Detach moves it to `out` without counting,
    // and clearing `out` destroys the object.
    object->Release();
    EXPECT_FALSE(destroyed);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(held.Detach(&out), S_OK);
    EXPECT_EQ(held.vt, VT_EMPTY);
    VariantClear(&out);
  }
  EXPECT_TRUE(destroyed);
}

TEST(CComHeapPtrTest, FreesTaskMemory) {
  CComHeapPtr<int> numbers;
  // Sizes are in elements, so four makes index 3 the last valid one. Reallocation must keep its
  // value.
  ASSERT_TRUE(numbers.Allocate(4));
  numbers[3] = 7;
  ASSERT_TRUE(numbers.Reallocate(1000));
  EXPECT_EQ(numbers[3], 7);
  // After Detach the caller owns the block and has to free it.
  int* taken = numbers.Detach();
  EXPECT_EQ(static_cast<int*>(numbers), nullptr);
  CoTaskMemFree(taken);
}

}  // namespace
