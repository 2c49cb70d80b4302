/*
 * Tests the ComObject base class through a small object with two listed interfaces and its own
 * Find override. QueryInterface takes its answer from Find, so a class can add an interface or
 * withhold a listed one depending on its state. Each case checks the pointer returned, the
 * reference it carries and the destruction after the last release.
 */
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/com/objidl.h"

namespace {

DECLARE_INTERFACE_IID_(ITwice, IUnknown, "5D1E8B20-7C43-4A0F-9E61-2B7D4C9A3E18") {
  STDMETHOD_(ULONG, Twice)(ULONG value) PURE;
};

// A file object that also doubles numbers, but only while it is switched on,
// and is reached as IPersist through its IPersistFile.
class CFileObject final : public qmv::platform::ComObject<IPersistFile, ITwice> {
 public:
  // `destroyed` is written by the destructor, so the flag must outlive the object.
  CFileObject(bool doubles, bool* destroyed) : m_doubles(doubles), m_destroyed(destroyed) {}

  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP_(ULONG) Twice(ULONG value) override { return value * 2; }

 private:
  ~CFileObject() override { *m_destroyed = true; }
  // Returns the interface pointer as void*, so the cast chosen here decides which face the caller
  // gets; null means not offered. The special cases come first, because the base class would
  // otherwise offer ITwice whatever the state.
  void* Find(REFIID riid) override {
    // IPersist is not in the template list and is reached only as the base of IPersistFile.
    if (riid == __uuidof(IPersist)) return static_cast<IPersistFile*>(this);
    if (riid == __uuidof(ITwice) && !m_doubles) return nullptr;
    return ComObject::Find(riid);
  }

  bool m_doubles;
  bool* m_destroyed;
};

TEST(ComObjectTest, AnswersListedInterfacesAndThoseTheClassAdds) {
  enum Face { kNone, kFile, kTwice };
  struct Case {
    const char* what;
    IID iid;
    bool doubles;
    HRESULT hr;
    Face face;
  };
  const Case cases[] = {
      {"identity", __uuidof(IUnknown), true, S_OK, kFile},
      {"first listed", __uuidof(IPersistFile), true, S_OK, kFile},
      {"second listed", __uuidof(ITwice), true, S_OK, kTwice},
      {"base through the class's own answer", __uuidof(IPersist), false, S_OK, kFile},
      {"listed but refused in this state", __uuidof(ITwice), false, E_NOINTERFACE, kNone},
      {"not offered", __uuidof(IPersistStream), true, E_NOINTERFACE, kNone},
  };
  for (const Case& c : cases) {
    bool destroyed = false;
    auto* object = new CFileObject(c.doubles, &destroyed);
    // A non-null start shows that a refused query clears the pointer.
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(c.iid, &found), c.hr) << c.what;
    // The two faces of one object have different addresses, so the expected pointer has to be cast
    // through the right interface.
    void* expected = c.face == kFile    ? static_cast<void*>(static_cast<IPersistFile*>(object))
                     : c.face == kTwice ? static_cast<void*>(static_cast<ITwice*>(object))
                                        : nullptr;
    EXPECT_EQ(found, expected) << c.what;
    if (c.face == kTwice) {
      EXPECT_EQ(static_cast<ITwice*>(found)->Twice(21), 42u) << c.what;
    }
    // A successful answer holds a reference of its own.
    const ULONG held = c.hr == S_OK ? 2 : 1;
    // After a successful query the count is 2: this release returns 1 and the one through `found`
    // destroys the object. After a refusal this release returns 0 and destroys it at once.
    EXPECT_EQ(object->Release(), held - 1) << c.what;
    if (c.hr == S_OK) static_cast<IUnknown*>(found)->Release();
    EXPECT_TRUE(destroyed) << c.what;
  }
}

TEST(ComObjectTest, RefusesANullOutParameter) {
  bool destroyed = false;
  auto* object = new CFileObject(true, &destroyed);
  EXPECT_EQ(object->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
  // A result of 0 shows that the refused query took no reference.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

}  // namespace
