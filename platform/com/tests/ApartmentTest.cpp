/*
 * Checks how threads enter and leave COM apartments, and when activation is allowed. Since
 * initialisation belongs to a thread, the cases run on short-lived threads that begin with none.
 * The tests pair each successful initialisation with its closing call, except where a thread
 * deliberately ends without one. The activation test also uses a second thread that holds the
 * process's multithreaded apartment open while others try to create an object.
 */
#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <thread>

#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"

namespace {

// Runs `body` on a thread of its own, so that every case starts uninitialised.
template <class F>
void OnFreshThread(F body) {
  // The join before returning lets bodies capture the caller's locals by reference.
  std::thread thread(body);
  thread.join();
}

struct InitCase {
  const char* name;
  DWORD first;
  DWORD second;
  HRESULT secondResult;
};

// GoogleTest uses this to print the parameter by name instead of as raw bytes.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class ApartmentSequenceTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(ApartmentSequenceTest, SecondCallOnAThreadReportsTheModel) {
  const InitCase c = GetParam();
  OnFreshThread([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, c.first), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, c.second), c.secondResult);
    // S_FALSE is a success and opens another level, which needs its own close. A refused change of
    // model opens nothing, so MtaThenSta closes once and StaThenSta twice.
    if (SUCCEEDED(c.secondResult)) CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: any model may be chosen again.
    EXPECT_EQ(CoInitializeEx(nullptr, c.second), S_OK);
    CoUninitialize();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Models, ApartmentSequenceTest,
    ::testing::Values(InitCase{"StaThenSta", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
                      InitCase{"MtaThenMta", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE},
                      InitCase{"MtaThenSta", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
                      InitCase{"StaThenMta", COINIT_APARTMENTTHREADED,
                               COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE, RPC_E_CHANGED_MODE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApartmentTest, CountsArePerThreadAndBalanced) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    // One initialisation is still open.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // The nested thread may choose the other model while this one is still single-threaded.
    OnFreshThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); CoUninitialize(); });
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(ApartmentTest, BadArgumentsAreRefused) {
  OnFreshThread([] {
    int reserved = 0;
    // The reserved pointer must be null, so the address of any variable is refused.
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    // Neither call initialised anything.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(ApartmentTest, OleInitializeNeedsASingleThreadedApartment) {
  OnFreshThread([] {
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    // S_FALSE shows that OleInitialize opened a single-threaded apartment on the same count, so
    // two closes follow, in reverse order.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The refused call adds nothing to the count, so one CoUninitialize is enough.
    EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
}

DEFINE_GUID(CLSID_ApartmentProbe, 0x7A3E0F10, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

// Creates and at once releases the probe object, so that only the activation result matters to the
// caller.
HRESULT CreateProbe() {
  IUnknown* object = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ApartmentProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  if (object) object->Release();
  return hr;
}

TEST(ApartmentTest, ActivationNeedsCoInitializeOrAProcessMta) {
  qmv::platform::RegisterBuiltinClass(CLSID_ApartmentProbe, [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
    // A single static object serves every request. Its reference counts are constants because it
    // is never destroyed.
    static struct : IUnknown {
      STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
      }
      STDMETHODIMP_(ULONG) AddRef() override { return 2; }
      STDMETHODIMP_(ULONG) Release() override { return 1; }
    } object;
    return object.QueryInterface(riid, ppv);
  });
  OnFreshThread([] { EXPECT_EQ(CreateProbe(), CO_E_NOTINITIALIZED); });

  // `mtaReady` holds back the checks until the apartment exists, and `done` keeps it open until
  // they have finished.
  std::promise<void> mtaReady, done;
  std::thread mta([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    mtaReady.set_value();
    done.get_future().wait();
    CoUninitialize();
  });
  mtaReady.get_future().wait();
  // While another thread holds the process's MTA, uninitialised threads join it.
  OnFreshThread([] { EXPECT_EQ(CreateProbe(), S_OK); });
  done.set_value();
  mta.join();
  // Joining the holder first ensures that it has left the apartment, so activation must fail
  // again.
  OnFreshThread([] { EXPECT_EQ(CreateProbe(), CO_E_NOTINITIALIZED); });

  // A thread that ends without uninitialising leaves the apartment all the same.
  OnFreshThread([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
  OnFreshThread([] { EXPECT_EQ(CreateProbe(), CO_E_NOTINITIALIZED); });
  qmv::platform::UnregisterBuiltinClass(CLSID_ApartmentProbe);
}

}  // namespace
