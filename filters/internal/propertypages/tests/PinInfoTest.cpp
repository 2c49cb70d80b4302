// The pin information page's list and report, on a scripted source
// connected to a recording sink.
#include <gtest/gtest.h>

#include "filters/internal/propertypages/PinInfo.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

namespace {

CMediaType PcmType() {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
  return mt;
}

int Count(const CStringW& text, const wchar_t* part) {
  int n = 0;
  for (int at = text.Find(part); at >= 0; at = text.Find(part, at + 1)) ++n;
  return n;
}

TEST(PinInfoTest, ListAndReportOfConnectedAndUnconnectedPins) {
  qmvtest::TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  source->AddStream(PcmType(), {});
  auto* sink = new qmvtest::CSampleSinkFilter;
  CComPtr<IBaseFilter> sinkRef(sink);
  g.graph->AddFilter(source, L"My source");
  g.graph->AddFilter(sink, L"sink");

  std::vector<PinListEntry> list = BuildPinList(source);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text.Left(6), L"[OUT] ");
  EXPECT_EQ(BuildPinList(sink)[0].text.Left(5), L"[IN] ");

  // Not connected: the filter (by its graph name: no category entry), then
  // the enumerated type, not marked as current.
  CStringW report = BuildPinReport(list[0].pin);
  EXPECT_EQ(report.Find(L"Filter : My source - CLSID : {5AB1E5A1-0003-4000-8000-000000005"), 0);
  EXPECT_EQ(Count(report, L"- Not connected\r\n\r\n"), 1);
  EXPECT_EQ(Count(report, L"- Enumerated media type 0:\r\n\r\n"), 1);
  EXPECT_EQ(Count(report, L"Set as the current media type"), 0);
  EXPECT_EQ(Count(report, L"\n"), Count(report, L"\r\n"));

  // Connected: the other side, the connection type, and the offered type
  // that equals it marked instead of dumped.
  ASSERT_EQ(g.graph->ConnectDirect(list[0].pin, sink->Pin(), nullptr), S_OK);
  report = BuildPinReport(list[0].pin);
  EXPECT_EQ(Count(report, L"- Connected to:\r\n\r\nCLSID: "), 1);
  EXPECT_EQ(Count(report, L"\r\nFilter: sink\r\nPin: "), 1);
  EXPECT_EQ(Count(report, L"- Connection media type:\r\n\r\n"), 1);
  EXPECT_EQ(Count(report, L"Set as the current media type\r\n\r\n"), 1);
  EXPECT_EQ(Count(report, L"- Not connected"), 0);

  // A filter registered in the DirectShow filter category shows that name.
  WCHAR clsid[40] = {};
  StringFromGUID2(qmvtest::CLSID_TestScriptSource, clsid, 40);
  std::wstring key = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + std::wstring(clsid);
  const wchar_t name[] = L"Registered Name";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FriendlyName", REG_SZ, name, sizeof(name)),
            ERROR_SUCCESS);
  EXPECT_EQ(BuildPinReport(list[0].pin).Find(L"Filter : Registered Name - CLSID"), 0);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}");
  EXPECT_TRUE(BuildPinReport(nullptr).IsEmpty());
}

TEST(PinInfoTest, LayoutScalesWithTheDpi) {
  // The list: left 10 + 30, width 520 at 96 DPI.
  RECT list{40, 10, 40 + 520, 10 + 200};
  ScaleSizeForDpi(144, 144, list);
  EXPECT_EQ(list.left, 60);
  EXPECT_EQ(list.right - list.left, 780);
  RECT odd{1, 1, 3, 3};
  ScaleSizeForDpi(120, 72, odd);
  EXPECT_EQ(odd.left, 1);    // 1.25 rounds down
  EXPECT_EQ(odd.right, 4);   // 3.75 rounds up
  EXPECT_EQ(odd.top, 1);     // 0.75 rounds up
  EXPECT_EQ(odd.bottom, 2);  // 2.25 rounds down
}

}  // namespace
