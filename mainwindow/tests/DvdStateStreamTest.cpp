/*
 * Checks how a DVD navigator state is kept as text and brought back. SaveDvdStateText writes the
 * class identifier and then the object's own bytes as hexadecimal; LoadDvdStateText checks such
 * text, creates the object through the registered classes and lets it read the bytes. The fixture
 * registers two classes whose factories count their calls, which shows whether a refusal came
 * before creation. The remaining tests use the memory stream and the favourite fields on their
 * own, without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mainwindow/DvdStateStream.h"
#include "platform/com/ComObject.h"
#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"

namespace {

using namespace mainwindow;

// Its bytes all differ, so a wrong byte order would show in the text: the first field, 0x0A1B2C3D,
// is stored as 3D 2C 1B 0A.
const CLSID CLSID_State = {0x0A1B2C3D, 0x4E5F, 0x4071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
const CLSID CLSID_Other = {0x99999999, 0x8888, 0x7777, {6, 6, 6, 6, 6, 6, 6, 6}};

// Counts factory calls only; states the tests make with new are not included.
int g_created = 0;

// A navigator state of three numbers (title, chapter, seconds).
class CState final : public qmv::platform::ComObject<IPersistStream> {
 public:
  CState(REFCLSID clsid, uint32_t title) : m_clsid(clsid), m_values{title, 7, 3600} {}
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = m_clsid;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* s) override {
    ULONG read = 0;
    // A short read succeeds on the stream, so the count must be compared as well to notice
    // truncated data.
    return SUCCEEDED(s->Read(m_values, sizeof(m_values), &read)) && read == sizeof(m_values) ? S_OK : E_FAIL;
  }
  STDMETHODIMP Save(IStream* s, BOOL) override { return s->Write(m_values, sizeof(m_values), nullptr); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = sizeof(m_values);
    return S_OK;
  }
  uint32_t Title() const { return m_values[0]; }

 private:
  CLSID m_clsid;
  uint32_t m_values[3];
};

class DvdStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Demands S_OK, so a thread on which COM is already initialised (S_FALSE) fails here.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    g_created = 0;
    for (const CLSID* clsid : {&CLSID_State, &CLSID_Other}) {
      // Copied so that the factory, which outlives this loop, holds the identifier by value.
      const CLSID id = *clsid;
      qmv::platform::RegisterBuiltinClass(id, [id](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
        ++g_created;
        // Title 0 makes sure that a title seen after loading came from the stream.
        auto* object = new CState(id, 0);
        HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the creator's reference: the caller's from QueryInterface remains, or the object
        // goes if that failed.
        object->Release();
        return hr;
      });
    }
  }
  void TearDown() override {
    qmv::platform::UnregisterBuiltinClass(CLSID_State);
    qmv::platform::UnregisterBuiltinClass(CLSID_Other);
    CoUninitialize();
  }
};

TEST_F(DvdStateTest, StateRoundTripsThroughItsHexText) {
  auto* state = new CState(CLSID_State, 12);
  const std::wstring text = SaveDvdStateText(state);
  state->Release();
  // 16 identifier bytes and three 4-byte numbers, at two digits a byte, make 56 characters.
  ASSERT_EQ(2u * (16 + 12), text.size());
  EXPECT_EQ(L"3D2C1B0A5F4E7140", text.substr(0, 16));  // the class identifier's bytes, upper case
  EXPECT_EQ(L"0C000000", text.substr(32, 8));

  CComPtr<IPersistStream> loaded;
  ASSERT_EQ(S_OK, LoadDvdStateText(text, CLSID_State, __uuidof(IPersistStream), reinterpret_cast<void**>(&loaded)));
  EXPECT_EQ(12u, static_cast<CState*>(loaded.p)->Title());
  EXPECT_EQ(L"0", SaveDvdStateText(nullptr));
}

TEST_F(DvdStateTest, OnlyTheStateClassIsCreatedFromTheProfile) {
  auto* other = new CState(CLSID_Other, 1);
  const std::wstring otherText = SaveDvdStateText(other);
  other->Release();
  auto* state = new CState(CLSID_State, 1);
  const std::wstring good = SaveDvdStateText(state);
  state->Release();

  // Each cut of the 56-character text breaks one rule: 55 characters are odd, 30 hold only 15
  // bytes, and ZZ replaces two digits so that the length stays right.
  const std::wstring refused[] = {
      L"0",
      otherText,                                         // another class, even a registered one
      good.substr(0, good.size() - 1),                   // odd length
      good.substr(0, 30),                                // shorter than a class identifier
      good.substr(0, 20) + L"ZZ" + good.substr(22),      // not hexadecimal
      good + std::wstring(2 * kMaxDvdStateBytes, L'0'),  // too large
  };
  for (const std::wstring& text : refused) {
    // Starts non-null to prove that a refusal clears the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_INVALIDARG, LoadDvdStateText(text, CLSID_State, __uuidof(IPersistStream), &object))
        << text.substr(0, 40);
    EXPECT_EQ(nullptr, object);
  }
  EXPECT_EQ(0, g_created);  // nothing was created for any of them
  // Saving writes upper case, but loading must accept lower case too.
  std::wstring lower = good;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  void* object = nullptr;
  ASSERT_EQ(S_OK, LoadDvdStateText(lower, CLSID_State, __uuidof(IPersistStream), &object));
  static_cast<IUnknown*>(object)->Release();
}

TEST(DvdStateStream, StreamAppendsAndReadsOnItsOwnPosition) {
  CDVDStateStream stream;
  ULONG n = 0;
  ASSERT_EQ(S_OK, stream.Write("abcdef", 6, &n));
  EXPECT_EQ(6u, n);
  char buffer[8] = {};
  ASSERT_EQ(S_OK, stream.Read(buffer, 4, &n));
  EXPECT_EQ(4u, n);
  EXPECT_EQ(0, std::memcmp(buffer, "abcd", 4));
  // Writing goes to the end, not to the read position 4: the stream becomes "abcdefgh" and the
  // next read returns "efgh".
  ASSERT_EQ(S_OK, stream.Write("gh", 2, nullptr));
  ASSERT_EQ(S_OK, stream.Read(buffer, 8, &n));
  EXPECT_EQ(4u, n);
  EXPECT_EQ(0, std::memcmp(buffer, "efgh", 4));
  ASSERT_EQ(S_OK, stream.Read(buffer, 8, &n));
  // At the end a read still returns S_OK, with a count of zero.
  EXPECT_EQ(0u, n);

  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, stream.QueryInterface(__uuidof(IPersistStream), &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_POINTER, stream.QueryInterface(__uuidof(IStream), nullptr));
  ASSERT_EQ(S_OK, stream.QueryInterface(__uuidof(IStream), &p));
  static_cast<IStream*>(p)->Release();
  EXPECT_EQ(E_NOTIMPL, stream.Clone(nullptr));
}

TEST(DvdStateStream, FavoriteEntryFields) {
  // The semicolon separates fields, so one inside the name is escaped; trailing separators of
  // either kind are cut from the path.
  const std::wstring entry = MakeDvdFavorite(L"Film; part 1", L"ABCD", L"/media/dvd/VIDEO_TS\\/");
  EXPECT_EQ(L"Film\\; part 1;ABCD;/media/dvd/VIDEO_TS", entry);
  EXPECT_EQ((std::vector<std::wstring>{L"Film; part 1", L"ABCD", L"/media/dvd/VIDEO_TS"}), SplitFavoriteFields(entry));
  // Spaces are kept, and a closing semicolon yields an empty last field.
  EXPECT_EQ((std::vector<std::wstring>{L" a ", L""}), SplitFavoriteFields(L" a ;"));
}

}  // namespace
