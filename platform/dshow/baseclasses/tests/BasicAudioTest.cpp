// CBasicAudio as a renderer embeds it: an inner object whose interfaces speak
// for the filter that owns it.
#include <gtest/gtest.h>

#include "platform/dshow/baseclasses/streams.h"

namespace {

// The least a concrete CBasicAudio needs: the volume is stored so that it can be read back, and
// balance is refused.
class Volume : public CBasicAudio {
 public:
  explicit Volume(LPUNKNOWN owner) : CBasicAudio(L"Volume", owner) {}
  STDMETHODIMP put_Volume(LONG v) override {
    m_volume = v;
    return S_OK;
  }
  STDMETHODIMP get_Volume(LONG* v) override {
    *v = m_volume;
    return S_OK;
  }
  STDMETHODIMP put_Balance(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Balance(LONG*) override { return E_NOTIMPL; }

 private:
  LONG m_volume = 0;
};

// An owner that answers IBasicAudio through its embedded member.
class Owner : public CUnknown, public IUnknown {
 public:
  // The CUnknown base is built before the member, so GetOwner is ready to be passed on. The inner
  // object then forwards its IUnknown calls to this one.
  Owner() : CUnknown(L"Owner", nullptr), m_audio(GetOwner()) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Asking the inner object's delegating QueryInterface would come straight back here and
    // recurse without end.
    if (riid == __uuidof(IBasicAudio)) return m_audio.NonDelegatingQueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  // Reads the count as the result of a matched AddRef and Release. The caller must hold a
  // reference, or the Release would destroy the object.
  ULONG Refs() {
    AddRef();
    return Release();
  }

 private:
  Volume m_audio;
};

TEST(BasicAudio, EmbeddedObjectSpeaksForItsOwner) {
  auto* owner = new Owner;
  owner->NonDelegatingAddRef();
  IUnknown* identity = nullptr;
  ASSERT_EQ(owner->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)), S_OK);

  IBasicAudio* audio = nullptr;
  ASSERT_EQ(owner->QueryInterface(__uuidof(IBasicAudio), reinterpret_cast<void**>(&audio)), S_OK);
  // The three are the test's own first reference, identity and audio.
  EXPECT_EQ(owner->Refs(), 3u) << "the interface's reference belongs to the owner";
  ASSERT_EQ(audio->put_Volume(-600), S_OK);
  LONG v = 0;
  ASSERT_EQ(audio->get_Volume(&v), S_OK);
  EXPECT_EQ(v, -600);

  // Back to the owner's identity, and IDispatch is the same face.
  IUnknown* back = nullptr;
  ASSERT_EQ(audio->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&back)), S_OK);
  // COM compares objects by their IUnknown pointer, so equality here means the two are one object.
  EXPECT_EQ(back, identity);
  back->Release();
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(audio->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE)
      << "the owner decides what it answers; IDispatch is reached only from the inner object";
  ASSERT_EQ(static_cast<Volume*>(audio)->NonDelegatingQueryInterface(__uuidof(IDispatch),
                                                                     reinterpret_cast<void**>(&dispatch)),
            S_OK);
  // IBasicAudio derives from IDispatch, so both pointers have the same address.
  EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(audio));

  // No type library: late binding finds nothing to call.
  UINT count = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dispatch->GetTypeInfoCount(nullptr), E_POINTER);
  // Starts non-null so that the failing call must be seen to clear it.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  dispatch->Release();

  audio->Release();
  identity->Release();
  // With dispatch, audio and identity released, only the first reference is left, and the next
  // line drops it and destroys the owner.
  EXPECT_EQ(owner->Refs(), 1u);
  owner->NonDelegatingRelease();
}

}  // namespace
