/*
 * Saves an object to a memory stream and loads it back through OleSaveToStream and
 * OleLoadFromStream, with the class identifier written ahead of the object's state. The fixture
 * initializes COM and registers a factory for CCounter, which is how loading turns the stored
 * identifier into a new object that then reads its own state. The failing cases cut the stream
 * short at different points or name an unregistered class. Each test must rewind between writing
 * and reading, since both share one stream position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"
#include "platform/com/ole2.h"

namespace {

const CLSID CLSID_Counter = {0x6A0E2F11, 0x51C3, 0x4B8E, {0x9A, 0x21, 0x3C, 0x44, 0x7E, 0x10, 0x2B, 0x91}};

// An object whose whole state is one number, saved as four bytes.
class CCounter final : public qmv::platform::ComObject<IPersistStream> {
 public:
  explicit CCounter(ULONG value = 0) : m_value(value) {}
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = CLSID_Counter;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  // A stream may report success for a short read, so the byte count is checked too; anything less
  // than the full four bytes becomes E_FAIL.
  STDMETHODIMP Load(IStream* stream) override {
    ULONG read = 0;
    HRESULT hr = stream->Read(&m_value, sizeof(m_value), &read);
    return SUCCEEDED(hr) && read == sizeof(m_value) ? S_OK : E_FAIL;
  }
  // The clear-dirty argument is ignored because this object does not track changes; IsDirty gives
  // the same answer each time.
  STDMETHODIMP Save(IStream* stream, BOOL) override { return stream->Write(&m_value, sizeof(m_value), nullptr); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = sizeof(m_value);
    return S_OK;
  }
  ULONG Value() const { return m_value; }

 private:
  ULONG m_value;
};

class PersistStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // The factory creates an object with the default value 0, so a nonzero value after loading can
    // only come from the stream.
    qmv::platform::RegisterBuiltinClass(CLSID_Counter, [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
      auto* object = new CCounter;
      HRESULT hr = object->QueryInterface(riid, ppv);
      // Gives up the creator's reference. After a successful query the caller's reference keeps
      // the object alive; after a failed one nothing does.
      object->Release();
      return hr;
    });
  }
  // Undoes SetUp in reverse, so the class is withdrawn while COM is still initialized.
  void TearDown() override {
    qmv::platform::UnregisterBuiltinClass(CLSID_Counter);
    CoUninitialize();
  }

  static CComPtr<IStream> Stream() {
    CComPtr<IStream> stream;
    // A null handle asks the stream to allocate its own block, and TRUE frees that block with the
    // stream.
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
  }
  static void Rewind(IStream* stream) {
    LARGE_INTEGER zero{};
    ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  }
};

TEST_F(PersistStreamTest, ObjectsRoundTripThroughTheirClassIdentifier) {
  CComPtr<IStream> stream = Stream();
  auto* counter = new CCounter(0xA1B2C3D4);
  ASSERT_EQ(S_OK, OleSaveToStream(counter, stream));
  // The saved object is released before loading, so the value checked below comes from a second
  // object.
  counter->Release();

  STATSTG stat{};
  ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(20u, stat.cbSize.QuadPart);  // 16 bytes of class, 4 of state
  Rewind(stream);
  CLSID read{};
  ASSERT_EQ(S_OK, ReadClassStm(stream, &read));
  EXPECT_TRUE(read == CLSID_Counter);

  Rewind(stream);
  CComPtr<IPersistStream> loaded;
  ASSERT_EQ(S_OK, OleLoadFromStream(stream, __uuidof(IPersistStream), reinterpret_cast<void**>(&loaded)));
  // The cast to the concrete class holds because the factory registered in SetUp makes CCounter
  // objects in this process.
  EXPECT_EQ(0xA1B2C3D4u, static_cast<CCounter*>(loaded.p)->Value());
}

TEST_F(PersistStreamTest, ShortAndUnknownStreamsFail) {
  CComPtr<IStream> stream = Stream();
  ASSERT_EQ(S_OK, stream->Write("short", 5, nullptr));
  Rewind(stream);
  // A known nonzero value makes a partial write visible: only 5 of the 16 identifier bytes exist,
  // and none of them may reach the output.
  CLSID read = CLSID_Counter;
  EXPECT_EQ(STG_E_READFAULT, ReadClassStm(stream, &read));
  EXPECT_TRUE(read == CLSID_Counter);  // untouched

  stream = Stream();
  const CLSID unknown = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  ASSERT_EQ(S_OK, WriteClassStm(stream, unknown));
  Rewind(stream);
  // A non-null marker, so the null check shows that a failed load clears the caller's pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, OleLoadFromStream(stream, __uuidof(IPersistStream), &object));
  EXPECT_EQ(nullptr, object);

  stream = Stream();  // the class is known but its data is missing
  ASSERT_EQ(S_OK, WriteClassStm(stream, CLSID_Counter));
  Rewind(stream);
  // The identifier is found and the object is created, but its Load reads 0 of 4 bytes and returns
  // E_FAIL, which is passed on.
  EXPECT_EQ(E_FAIL, OleLoadFromStream(stream, __uuidof(IPersistStream), &object));
  EXPECT_EQ(nullptr, object);

  EXPECT_EQ(E_INVALIDARG, OleSaveToStream(nullptr, stream));
  EXPECT_EQ(E_INVALIDARG, WriteClassStm(nullptr, CLSID_Counter));
  EXPECT_EQ(E_POINTER, OleLoadFromStream(stream, __uuidof(IPersistStream), nullptr));
}

}  // namespace
