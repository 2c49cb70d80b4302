// The transform filter on its own: accepted input formats, the output type,
// media-type negotiation answers, the control interface's checks and its
// interfaces.
#include <gtest/gtest.h>

#include "TransformTestSupport.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "matrix/filters/common/MatrixMediaType.h"
#include "matrix/filters/transform/QuorMatrixFilter.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"

using namespace transformtest;

namespace {

// Holds one reference to a filter made directly through its creation function.
struct FilterRef {
  // A new object starts with a reference count of zero, so the explicit NonDelegatingAddRef makes
  // this struct its owner. The matching release in the destructor takes the count back to zero and
  // the filter deletes itself.
  FilterRef() {
    HRESULT hr = S_OK;
    filter = static_cast<QuorMatrixFilter*>(QuorMatrixFilter::CreateInstance(nullptr, &hr));
    filter->NonDelegatingAddRef();
  }
  ~FilterRef() { filter->NonDelegatingRelease(); }
  QuorMatrixFilter* operator->() const { return filter; }
  QuorMatrixFilter* filter;
};

// Takes the type by value, so the edit changes a private copy and the caller's type stays as it
// was. The cast views every block as extensible, but edits to plain types must stay within
// f.Format because the fields after it belong only to extensible blocks.
CMediaType WithFormat(CMediaType type, void (*edit)(WAVEFORMATEXTENSIBLE&)) {
  auto* format = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.Format());
  edit(*format);
  return type;
}

TEST(QuorMatrixFilter, AcceptsOnlyStereoSixteenTwentyFourBitIntegerOrFloat) {
  struct Case {
    const char* name;
    CMediaType type;
    bool accepted;
  };
  // The next two types are valid 16-bit types with one GUID changed, so a refusal can only come
  // from the check of that GUID.
  CMediaType video = StereoType(WAVE_FORMAT_PCM, 16, 44100);
  video.SetType(&MEDIATYPE_Video);
  CMediaType noFormatType = StereoType(WAVE_FORMAT_PCM, 16, 44100);
  noFormatType.SetFormatType(&GUID_NULL);
  // A WAVEFORMATEX takes 18 bytes, so a block of 16 ends just before cbSize.
  CMediaType shortBlock = StereoType(WAVE_FORMAT_PCM, 16, 44100);
  shortBlock.SetFormat(shortBlock.Format(), 16);
  // The block still carries the extensible tag but ends at 30 of 40 bytes. SubFormat starts at
  // byte 24, so it is cut in the middle.
  CMediaType shortExtensible = StereoType(WAVE_FORMAT_PCM, 16, 44100, true);
  shortExtensible.SetFormat(shortExtensible.Format(), 30);
  // Both ends of the rate range are inclusive: 8000 and 384000 pass, while 7999 and 384001 fail.
  // The altered rows break one rule at a time; the wrong block align, for example, is 8 where two
  // 16-bit channels give 4, with the byte rate left correct.
  const Case cases[] = {
      {"16-bit", StereoType(WAVE_FORMAT_PCM, 16, 44100), true},
      {"24-bit", StereoType(WAVE_FORMAT_PCM, 24, 96000), true},
      {"float", StereoType(WAVE_FORMAT_IEEE_FLOAT, 32, 8000), true},
      {"float 384 kHz", StereoType(WAVE_FORMAT_IEEE_FLOAT, 32, 384000), true},
      {"extensible 24-bit", StereoType(WAVE_FORMAT_PCM, 24, 48000, true), true},
      {"extensible float", StereoType(WAVE_FORMAT_IEEE_FLOAT, 32, 48000, true), true},
      {"8-bit", StereoType(WAVE_FORMAT_PCM, 8, 44100), false},
      {"32-bit integer", StereoType(WAVE_FORMAT_PCM, 32, 44100), false},
      {"64-bit float", StereoType(WAVE_FORMAT_IEEE_FLOAT, 64, 44100), false},
      {"16-bit float tag", StereoType(WAVE_FORMAT_IEEE_FLOAT, 16, 44100), false},
      {"mono",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 44100),
                  [](WAVEFORMATEXTENSIBLE& f) {
                    // Block align and byte rate follow the new channel count (1 * 2 = 2 and 44100
                    // * 2 = 88200), so the format is consistent and only being mono can get it
                    // refused.
                    f.Format.nChannels = 1;
                    f.Format.nBlockAlign = 2;
                    f.Format.nAvgBytesPerSec = 88200;
                  }),
       false},
      {"rate below 8000", StereoType(WAVE_FORMAT_PCM, 16, 7999), false},
      {"rate above 384000", StereoType(WAVE_FORMAT_IEEE_FLOAT, 32, 384001), false},
      {"wrong block align",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 44100), [](WAVEFORMATEXTENSIBLE& f) { f.Format.nBlockAlign = 8; }),
       false},
      {"wrong byte rate",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 44100),
                  [](WAVEFORMATEXTENSIBLE& f) { f.Format.nAvgBytesPerSec = 44100; }),
       false},
      {"extensible with fewer valid bits",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 24, 48000, true),
                  [](WAVEFORMATEXTENSIBLE& f) { f.Samples.wValidBitsPerSample = 20; }),
       false},
      {"extensible of another sub-format",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 48000, true),
                  [](WAVEFORMATEXTENSIBLE& f) { f.SubFormat = GUID_NULL; }),
       false},
      {"extensible with short cbSize",
       WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 48000, true), [](WAVEFORMATEXTENSIBLE& f) { f.Format.cbSize = 0; }),
       false},
      {"extensible block of 30 bytes", shortExtensible, false},
      {"format block of 16 bytes", shortBlock, false},
      {"video", video, false},
      {"no wave format", noFormatType, false},
  };
  FilterRef filter;
  for (const Case& c : cases) {
    EXPECT_EQ(filter->CheckInputType(&c.type), c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED) << c.name;
  }
  // A null type is a caller's error and gets its own code, distinct from the answer for an
  // unsuitable type.
  EXPECT_EQ(filter->CheckInputType(nullptr), E_POINTER);
}

TEST(QuorMatrixFilter, OffersOneOutputTypeOnceConnected) {
  FilterRef filter;
  CMediaType type;
  // The index is judged before the connection: on this unconnected filter only index 0 gets as far
  // as VFW_E_NOT_CONNECTED. VFW_S_NO_MORE_ITEMS is a success code, so a SUCCEEDED test would not
  // tell it from a filled type.
  EXPECT_EQ(filter->GetMediaType(-1, &type), E_INVALIDARG);
  EXPECT_EQ(filter->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filter->GetMediaType(0, &type), VFW_E_NOT_CONNECTED);

  CMediaType built;
  ASSERT_EQ(QuorMatrixFilter::BuildOutputType(44100, &built), S_OK);
  EXPECT_TRUE(quormatrix::IsMatrixOutputType(&built));
  const CMediaType input = StereoType(WAVE_FORMAT_PCM, 16, 44100);
  // CheckTransform judges the pair it is given and needs no connected pins.
  EXPECT_EQ(filter->CheckTransform(&input, &built), S_OK);

  // Input and output rates must agree; 44100 in and 48000 out is refused.
  CMediaType otherRate;
  QuorMatrixFilter::BuildOutputType(48000, &otherRate);
  // 0x3F also names six speakers, as many as the 0x60F mask the stream log reports, so the refusal
  // is about the layout and not the channel count.
  CMediaType otherMask = built;
  reinterpret_cast<WAVEFORMATEXTENSIBLE*>(otherMask.Format())->dwChannelMask = 0x3F;
  // The format block still describes float here; the subtype GUID alone must be enough for a
  // refusal.
  CMediaType pcmSubtype = built;
  pcmSubtype.SetSubtype(&MEDIASUBTYPE_PCM);
  for (const CMediaType* output : {&otherRate, &otherMask, &pcmSubtype}) {
    EXPECT_EQ(filter->CheckTransform(&input, output), VFW_E_TYPE_NOT_ACCEPTED);
  }
  // The output is the valid one, which shows that CheckTransform checks the input type again as
  // well.
  const CMediaType mono =
      WithFormat(StereoType(WAVE_FORMAT_PCM, 16, 44100), [](WAVEFORMATEXTENSIBLE& f) { f.Format.nChannels = 1; });
  EXPECT_EQ(filter->CheckTransform(&mono, &built), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(filter->CheckTransform(nullptr, &built), E_POINTER);
}

TEST(QuorMatrixFilter, ControlChecksItsArguments) {
  FilterRef filter;
  // The cast picks one interface base to start the query from. The pointer holds its own reference
  // and, being declared after the filter, gives it up first.
  CComQIPtr<IQuorMatrixControl> control(static_cast<IBaseFilter*>(filter.filter));
  ASSERT_TRUE(control);
  struct ModeCase {
    UINT mode;
    HRESULT expected;
  };
  // Modes run from 0 to 5. The largest UINT guards against a check that would take it for -1 and
  // find it below the upper limit.
  for (const ModeCase& c :
       {ModeCase{0, S_OK}, ModeCase{5, S_OK}, ModeCase{6, E_INVALIDARG}, ModeCase{~0u, E_INVALIDARG}}) {
    EXPECT_EQ(control->SetMode(c.mode), c.expected) << c.mode;
  }
  EXPECT_EQ(control->SetEngineFlag(TRUE), S_OK);
  EXPECT_EQ(control->SetEngineFlag(FALSE), S_OK);

  struct BassCase {
    UINT crossover;
    float trim;
    HRESULT expected;
  };
  // A crossover of 90 fails although its trim is valid, and the trim range of -12 to 0 dB includes
  // both ends. NaN compares false with everything, so a check that only rejects values below or
  // above the limits would let it through.
  const BassCase bass[] = {{90, -3.0f, E_INVALIDARG}, {80, -13.0f, E_INVALIDARG}, {100, 0.5f, E_INVALIDARG},
                           {120, NAN, E_INVALIDARG},  {80, -12.0f, S_OK},         {100, 0.0f, S_OK}};
  for (const BassCase& c : bass) {
    EXPECT_EQ(control->SetBassManagement(TRUE, c.crossover, c.trim, TRUE, FALSE), c.expected)
        << c.crossover << " " << c.trim;
  }
}

TEST(QuorMatrixFilter, AnswersItsInterfacesAndForwardsIUnknown) {
  FilterRef filter;
  IBaseFilter* base = filter.filter;
  CComPtr<IUnknown> identity;
  // COM requires that asking any interface of an object for IUnknown gives the same pointer. This
  // one is the yardstick for the loop below.
  ASSERT_EQ(base->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
  for (REFIID iid : {__uuidof(IQuorMatrixControl), __uuidof(IBaseFilter), __uuidof(IMediaFilter), __uuidof(IPersist),
                     __uuidof(IAMovieSetup)}) {
    // The pointer really holds the interface named by iid. Calling it as IUnknown works because
    // every COM interface starts with IUnknown's three methods.
    CComPtr<IUnknown> object;
    ASSERT_EQ(base->QueryInterface(iid, reinterpret_cast<void**>(&object)), S_OK);
    CComPtr<IUnknown> back;
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
    EXPECT_EQ(back.p, identity.p);
  }
  CComPtr<IUnknown> none;
  // The filter answers IQuorMatrixControl but not this interface, so a query that says yes too
  // freely fails here.
  EXPECT_EQ(base->QueryInterface(__uuidof(IQuorMatrixModeControl), reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  CLSID clsid{};
  EXPECT_EQ(base->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_QuorMatrixTransform);
}

}  // namespace
