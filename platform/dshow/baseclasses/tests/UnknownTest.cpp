// CUnknown as an inner object of an aggregate and on its own.
#include <gtest/gtest.h>

#include "platform/dshow/baseclasses/streams.h"

namespace {

DECLARE_INTERFACE_IID_(ITestThing, IUnknown, "6A0C2E8B-3E51-4D7A-9B44-1C0F2B6D7E01") {
  STDMETHOD_(int, Value)() PURE;

 protected:
  ~ITestThing() = default;
};

// Takes its reference counting from CUnknown and adds one interface, so one class serves both the
// aggregated and the standalone case.
class Inner : public CUnknown, public ITestThing {
 public:
  // A null outer makes the object its own controlling unknown; otherwise its ordinary IUnknown
  // calls go to outer.
  explicit Inner(LPUNKNOWN outer, bool* destroyed) : CUnknown(L"Inner", outer), m_destroyed(destroyed) {}
  // The flag lives in the test, so it can still be read once the object is gone.
  ~Inner() override { *m_destroyed = true; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(ITestThing)) return GetInterface(static_cast<ITestThing*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(int) Value() override { return 42; }

 private:
  bool* m_destroyed;
};

// The controlling object: its own reference count, and ITestThing through the inner one.
struct Outer : IUnknown {
  // The test itself holds this first reference. Release only counts down and deletes nothing,
  // because the object lives on the stack.
  LONG refs = 1;
  IUnknown* inner = nullptr;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Answered here and not by the inner object, so that a client sees one identity for the whole
    // aggregate.
    if (riid == __uuidof(IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

TEST(Unknown, AggregatedObjectDelegatesToItsOuter) {
  bool destroyed = false;
  Outer outer;
  auto* inner = new Inner(&outer, &destroyed);
  // The outer object holds the inner through its non-delegating IUnknown.
  ASSERT_EQ(inner->NonDelegatingQueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.refs, 1);

  ITestThing* thing = nullptr;
  ASSERT_EQ(outer.QueryInterface(__uuidof(ITestThing), reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(thing->Value(), 42);
  EXPECT_EQ(outer.refs, 2) << "the interface's reference belongs to the outer object";

  IUnknown* back = nullptr;
  // The query delegates to the outer object and takes its count from 2 to 3; the two releases
  // below bring it back to 1.
  ASSERT_EQ(thing->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back, static_cast<IUnknown*>(&outer)) << "IUnknown from an inner interface is the outer's";
  back->Release();
  thing->Release();
  EXPECT_EQ(outer.refs, 1);

  EXPECT_FALSE(destroyed);
  outer.inner->Release();  // the inner IUnknown: its own count
  EXPECT_TRUE(destroyed);
}

TEST(Unknown, StandaloneObjectCountsItsOwnReferences) {
  bool destroyed = false;
  auto* obj = new Inner(nullptr, &destroyed);
  ITestThing* thing = nullptr;
  ASSERT_EQ(obj->NonDelegatingQueryInterface(__uuidof(ITestThing), reinterpret_cast<void**>(&thing)), S_OK);
  // A result of 2 shows that the query above took the object's first reference.
  EXPECT_EQ(thing->AddRef(), 2u);
  EXPECT_EQ(thing->Release(), 1u);
  // Starts non-null so that the check below proves a failed query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(thing->QueryInterface(__uuidof(IPin), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  thing->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
