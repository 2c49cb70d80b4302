// The text pass-through filter: its two pins, the provider it answers for,
// the one media type its output offers, and the main window's subtitle
// inputs kept in place across a reconnection of the splitter's pin.
#include <gtest/gtest.h>

#include <cstring>

#include "subtitles/bitmap/TextPassThruFilter.h"

namespace {

// These tests play the filter graph by hand: they hand the input pin a media type, complete or
// break its connection, and then read back what the filter did to the host. The fake host stands
// for the main window, owning the lock and the input list and logging each selection, switch and
// invalidation the filter asks for. A provider exists only from the connection on, so each test
// connects first and breaks the connection before its filter is released.
class FakeHost : public ISubtitleInputHost {
 public:
  CCritSec* SubtitleLock() override { return &lock; }
  std::list<SubtitleInput>& SubtitleInputs() override { return inputs; }
  const SubtitleInput* CurrentSubtitle() override { return current; }
  const SubtitleInput* CurrentSecondarySubtitle() override { return secondary; }
  void SelectSubtitle(const SubtitleInput& input, bool apply) override {
    current = &input;
    selected.push_back({&input, apply});
  }
  void SwitchSubtitle(const SubtitleInput& input) override {
    secondary = &input;
    ++switched;
  }
  bool HasSubtitlePresenter() override { return presenter; }
  void InvalidateSubtitles(REFERENCE_TIME rtStart) override { invalidated.push_back(rtStart); }

  CCritSec lock;
  // A std::list keeps the address of an element while others come and go, so current, secondary
  // and the log in selected can point into it.
  std::list<SubtitleInput> inputs;
  const SubtitleInput* current = nullptr;
  const SubtitleInput* secondary = nullptr;
  std::vector<std::pair<const SubtitleInput*, bool>> selected;
  int switched = 0;
  bool presenter = true;
  std::vector<REFERENCE_TIME> invalidated;
};

CMediaType Utf8Type(const std::string& header) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&MEDIASUBTYPE_UTF8);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  // The block starts as zeros because only three letters of the language are copied; the fourth
  // byte then ends the string.
  std::vector<BYTE> block(sizeof(SUBTITLEINFO) + header.size(), 0);
  const DWORD offset = sizeof(SUBTITLEINFO);
  // The first field says where the header text starts, counted from the start of the block: right
  // behind the structure.
  std::memcpy(block.data(), &offset, 4);
  std::memcpy(block.data() + 4, "eng", 3);
  std::memcpy(block.data() + sizeof(SUBTITLEINFO), header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

// The filter is a COM object: its pins count references on it.
struct FilterRef {
  explicit FilterRef(ISubtitleInputHost* host) : filter(new CTextPassThruFilter(host)) { filter->AddRef(); }
  ~FilterRef() { filter->Release(); }
  CTextPassThruFilter* operator->() const { return filter; }
  CTextPassThruFilter* filter;
};

// Skips the handshake of two pins: the type is set directly and no peer is recorded. The base
// pin's Disconnect would find nothing connected, so tests that use this end with BreakConnect
// instead.
HRESULT ConnectInput(const FilterRef& filter, const CMediaType& mt) {
  filter->Input()->SetMediaType(&mt);
  return filter->Input()->CompleteConnect(nullptr);
}

TEST(TextPassThruFilterTest, PinsAndProvider) {
  FakeHost host;
  FilterRef filter(&host);
  EXPECT_EQ(2, filter->GetPinCount());
  EXPECT_EQ(static_cast<CBasePin*>(filter->Input()), filter->GetPin(0));
  EXPECT_EQ(static_cast<CBasePin*>(filter->Output()), filter->GetPin(1));
  EXPECT_EQ(nullptr, filter->GetPin(2));
  void* stream = nullptr;
  // Before a connection there is no provider to answer with, so the same query that succeeds below
  // is refused here.
  EXPECT_EQ(E_NOINTERFACE, filter->NonDelegatingQueryInterface(__uuidof(ISubStream), &stream));
  ASSERT_EQ(S_OK, ConnectInput(filter, Utf8Type("")));
  ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(__uuidof(ISubStream), &stream));
  EXPECT_EQ(filter->Input()->GetSubStream(), stream);
  // The query took a reference for the caller, which is given back here.
  static_cast<ISubStream*>(stream)->Release();
  filter->Input()->BreakConnect();
}

TEST(TextPassThruFilterTest, OutputOffersTheInputTypeOnly) {
  FakeHost host;
  FilterRef filter(&host);
  CMediaType offered;
  EXPECT_EQ(E_UNEXPECTED, filter->Output()->GetMediaType(0, &offered));
  const CMediaType in = Utf8Type("abc");
  // The output answers for a connected input only; the filter's own output
  // stands in for the splitter's pin.
  ASSERT_EQ(S_OK, filter->Input()->ReceiveConnection(filter->Output(), &in));
  EXPECT_EQ(E_INVALIDARG, filter->Output()->GetMediaType(-1, &offered));
  // VFW_S_NO_MORE_ITEMS is a success code, so a caller that lists types has to compare with S_OK
  // and not merely test for failure.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, filter->Output()->GetMediaType(1, &offered));
  ASSERT_EQ(S_OK, filter->Output()->GetMediaType(0, &offered));
  EXPECT_EQ(S_OK, filter->Output()->CheckMediaType(&offered));
  // One letter differs and the length is the same, so this is refused only if the bytes of the
  // format block are compared.
  const CMediaType otherBlock = Utf8Type("abd");
  EXPECT_EQ(E_FAIL, filter->Output()->CheckMediaType(&otherBlock));
  CMediaType otherSubtype = in;
  otherSubtype.SetSubtype(&MEDIASUBTYPE_SSA);
  EXPECT_EQ(E_FAIL, filter->Output()->CheckMediaType(&otherSubtype));
  EXPECT_EQ(S_OK, filter->Input()->Disconnect());
}

TEST(TextPassThruFilterTest, ReconnectionKeepsTheInputAndItsSelection) {
  FakeHost host;
  FilterRef filter(&host);
  ASSERT_EQ(S_OK, ConnectInput(filter, Utf8Type("")));
  ISubStream* first = filter->Input()->GetSubStream();
  // The creator adds the first provider and the user selects it.
  host.inputs.push_back({first, nullptr});
  host.inputs.push_back({nullptr, nullptr});
  // Set directly and not through SelectSubtitle, so the log stays empty until the filter itself
  // selects something.
  host.current = &host.inputs.front();
  EXPECT_TRUE(host.selected.empty());

  filter->Input()->BreakConnect();
  ASSERT_EQ(S_OK, ConnectInput(filter, Utf8Type("")));
  ISubStream* second = filter->Input()->GetSubStream();
  // If both connections gave the same provider, the checks below would pass without any
  // replacement.
  ASSERT_NE(first, second);
  // Still two entries: the new provider took the old one's place in the list and was not appended.
  ASSERT_EQ(2u, host.inputs.size());
  EXPECT_EQ(second, host.inputs.front().provider);
  ASSERT_EQ(1u, host.selected.size());
  // The selection names the same list element as before, now holding the second provider.
  EXPECT_EQ(&host.inputs.front(), host.selected[0].first);
  EXPECT_TRUE(host.selected[0].second);
  EXPECT_EQ(0, host.switched);
  filter->Input()->BreakConnect();
}

TEST(TextPassThruFilterTest, InvalidationForShownProvidersOnly) {
  FakeHost host;
  FilterRef filter(&host);
  ASSERT_EQ(S_OK, ConnectInput(filter, Utf8Type("")));
  ISubStream* provider = filter->Input()->GetSubStream();
  host.inputs.push_back({provider, nullptr});
  // Neither current nor secondary: nothing.
  filter->Input()->NewSegment(5, 10, 1.0);
  EXPECT_TRUE(host.invalidated.empty());
  host.current = &host.inputs.front();
  // The three calls use different start times, so the one logged value, 7, shows which of them got
  // through.
  filter->Input()->NewSegment(7, 10, 1.0);
  ASSERT_EQ(1u, host.invalidated.size());
  EXPECT_EQ(7, host.invalidated[0]);
  // The provider is still current, but with no presenter there is nothing to invalidate.
  host.presenter = false;
  filter->Input()->NewSegment(9, 10, 1.0);
  EXPECT_EQ(1u, host.invalidated.size());
  filter->Input()->BreakConnect();
}

}  // namespace
