// Internal descriptors make the player's own classes without registration.
#include "graph/NullRendererFilters.h"
#include "graph/tests/GraphTestSupport.h"

namespace qmv::graph::testing {
namespace {

// Makes a filter of class T through an internal descriptor and compares both the descriptor's
// class id and the one the filter itself reports with clsid. A failed ASSERT leaves only this
// helper, not the calling test, so the remaining classes are still tried.
template <class T>
void ExpectCreates(const CLSID& clsid) {
  CFGFilterInternal<T> descriptor(L"internal", MERIT64(MERIT_NORMAL));
  EXPECT_EQ(clsid, descriptor.GetCLSID());
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, descriptor.Create(&filter, extra));
  ASSERT_NE(nullptr, filter.p);
  CLSID made = GUID_NULL;
  filter->GetClassID(&made);
  EXPECT_EQ(clsid, made);
  EXPECT_TRUE(extra.empty());
  // A null out pointer is refused with its own code, not E_FAIL.
  EXPECT_EQ(E_POINTER, descriptor.Create(nullptr, extra));
}

TEST(FGFilterInternal, NullRenderersAreMadeWithTheirClass) {
  ExpectCreates<CNullVideoRenderer>(CLSID_NullVideoRenderer);
  ExpectCreates<CNullUVideoRenderer>(CLSID_NullUVideoRenderer);
  ExpectCreates<CNullAudioRenderer>(CLSID_NullAudioRenderer);
  ExpectCreates<CNullUAudioRenderer>(CLSID_NullUAudioRenderer);
  ExpectCreates<CNullTextRenderer>(CLSID_NullTextRenderer);
}

}  // namespace
}  // namespace qmv::graph::testing
