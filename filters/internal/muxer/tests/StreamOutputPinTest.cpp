/*
 * Calls the stream output pin's media type and buffer methods directly, without a graph or a
 * connection. A host filter without pins gives the pin an owner, and the fixture builds both anew
 * for each test.
 */
#include <gtest/gtest.h>

#include "filters/internal/muxer/StreamOutputPin.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/allocator.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

const GUID kSubtype = {0x1B7C3F40, 0x2D5A, 0x4E19, {0x8C, 0x61, 0x0F, 0x42, 0x9A, 0x7D, 0x33, 0xE5}};

// A filter with no pins of its own, to hold the pin under test.
class CHostFilter : public CBaseFilter {
 public:
  CHostFilter() : CBaseFilter(L"host", nullptr, &m_lock, GUID_NULL) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};

struct StreamOutputPinTest : testing::Test {
  CHostFilter host;
  CCritSec lock;
  HRESULT hr = S_OK;
  // Declared last because it is built from the addresses of the host, the lock and hr, and so it
  // is also destroyed before them.
  CStreamOutputPin pin{L"pin", L"Output", &host, &lock, &hr, kSubtype};
};

TEST_F(StreamOutputPinTest, AcceptsOnlyAStreamOfItsSubtype) {
  ASSERT_EQ(hr, S_OK);
  struct Case {
    const char* name;
    GUID major, sub;
    HRESULT result;
  };
  const Case cases[] = {
      {"its stream", MEDIATYPE_Stream, kSubtype, S_OK},
      {"a stream of another subtype", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, E_INVALIDARG},
      {"a stream of no subtype", MEDIATYPE_Stream, GUID_NULL, E_INVALIDARG},
      {"another major type", MEDIATYPE_Audio, kSubtype, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    CMediaType mt;
    mt.majortype = c.major;
    mt.subtype = c.sub;
    EXPECT_EQ(pin.CheckMediaType(&mt), c.result) << c.name;
  }
}

TEST_F(StreamOutputPinTest, OffersOneTypeAndReplacesWhatTheTypeHeld) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  // The type starts out as video with a format block, so the checks below show that the pin clears
  // old contents and does not just set its own fields.
  ASSERT_NE(mt.AllocFormatBuffer(88), nullptr);
  mt.bTemporalCompression = TRUE;
  ASSERT_EQ(pin.GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(mt.subtype, kSubtype);
  EXPECT_EQ(mt.formattype, FORMAT_None);
  EXPECT_EQ(mt.cbFormat, 0u);
  EXPECT_EQ(mt.pbFormat, nullptr);
  EXPECT_TRUE(mt.bFixedSizeSamples);
  EXPECT_FALSE(mt.bTemporalCompression);
  EXPECT_EQ(mt.lSampleSize, 1u);
  // Running past the single type gives a success code that ends an enumeration, while a negative
  // position is an error.
  EXPECT_EQ(pin.GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pin.GetMediaType(-1, &mt), E_INVALIDARG);
}

TEST_F(StreamOutputPinTest, AsksForOneBufferOfOneByte) {
  HRESULT made = S_OK;
  ATL::CComPtr<IMemAllocator> allocator(new CMemAllocator(L"allocator", nullptr, &made));
  ASSERT_EQ(made, S_OK);
  // The incoming wish for four buffers of 4096 bytes does not survive: the pin settles on one
  // buffer of one byte.
  ALLOCATOR_PROPERTIES asked{4, 4096, 1, 0};
  ASSERT_EQ(pin.DecideBufferSize(allocator, &asked), S_OK);
  // Read back from the allocator itself, which shows the sizes were really set there and not only
  // in the request.
  ALLOCATOR_PROPERTIES agreed{};
  ASSERT_EQ(allocator->GetProperties(&agreed), S_OK);
  EXPECT_EQ(agreed.cBuffers, 1);
  EXPECT_EQ(agreed.cbBuffer, 1);
}

}  // namespace
