// Fonts attached to a media file reach libass through the splitter's
// resource bag: a graph of a source offering the bag and the text
// pass-through behind it. Fontconfig is pointed at an empty configuration,
// so libass has no system font and draws only with an attached one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/DsmBags.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/bitmap/tests/GraphSource.h"
#include "subtitles/text/STS.h"

namespace {

// The least a pass-through filter can be given as its host: an empty list of inputs, no current
// subtitle, no presenter, and callbacks that do nothing. It is enough here because the fonts test
// connects the filters but delivers no samples.
class NoHost : public ISubtitleInputHost {
 public:
  CCritSec* SubtitleLock() override { return &lock; }
  std::list<SubtitleInput>& SubtitleInputs() override { return inputs; }
  const SubtitleInput* CurrentSubtitle() override { return nullptr; }
  const SubtitleInput* CurrentSecondarySubtitle() override { return nullptr; }
  void SelectSubtitle(const SubtitleInput&, bool) override {}
  void SwitchSubtitle(const SubtitleInput&) override {}
  bool HasSubtitlePresenter() override { return false; }
  void InvalidateSubtitles(REFERENCE_TIME) override {}
  CCritSec lock;
  std::list<SubtitleInput> inputs;
};

class LibassFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("libass_fonts_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The configuration names no font directory, so fontconfig has nothing to find, and its cache
    // goes into the test's directory to be removed with it.
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << (dir / "cache").string()
                                      << "</cachedir></fontconfig>\n";
    // Set before a document is opened, because fontconfig looks at the variable when it loads its
    // configuration.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    std::ofstream(dir / "a.srt") << "1\n00:00:01,000 --> 00:00:03,000\nAttached\n";
    // If this font is not installed the read yields no bytes, and the test stops at its first
    // assertion instead of comparing empty attachments.
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    fontBytes.assign(std::istreambuf_iterator<char>(font), std::istreambuf_iterator<char>());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override {
    // The variable belongs to the whole process; left set, it would point later tests at a deleted
    // file.
    unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove_all(dir);
  }

  // Pixels libass paints at 2 s with the graph's attachments, if any.
  size_t Painted(const wchar_t* mime, bool withGraph, bool forgetGraph = false) {
    CSimpleTextSubtitle doc;
    doc.rendererSettings.renderSRTUsingLibass = true;
    // The style asks for the family of the attached font, so the attachment can satisfy it by
    // name.
    doc.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
    EXPECT_TRUE(doc.Open(CString(qmv::platform::Utf8ToWide((dir / "a.srt").string()).c_str()), L"a"));
    EXPECT_TRUE(doc.libass.IsActive());
    NoHost host;
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    auto* source = new BagSource(SubtitleInfoType(MEDIASUBTYPE_UTF8));
    // The smart pointer holds a reference, so the raw pointer stays valid down to the RemoveFilter
    // calls at the end.
    CComPtr<IBaseFilter> sourceRef(source);
    // The same font bytes and file name are attached in each case; the MIME type is what varies
    // between them.
    source->AppendResource(L"DejaVuSans.ttf", L"", mime, reinterpret_cast<const BYTE*>(fontBytes.data()),
                           static_cast<DWORD>(fontBytes.size()), 0);
    auto* passThru = new CTextPassThruFilter(&host);
    CComPtr<IBaseFilter> passThruRef(passThru);
    graph->AddFilter(source, L"Source");
    graph->AddFilter(passThru, L"TextPassThru");
    const CMediaType mt = SubtitleInfoType(MEDIASUBTYPE_UTF8);
    EXPECT_EQ(S_OK, graph->ConnectDirect(source->Out(), passThru->Input(), &mt));
    if (withGraph) {
      // Linked after the pins are connected, since the source with its attachments is reached
      // through that connection.
      doc.libass.SetFilter(passThru);
      EXPECT_EQ(static_cast<IFilterGraph*>(graph.p), doc.libass.FilterGraph());
      EXPECT_NE(nullptr, doc.libass.SearchPin());
    }
    // Breaks the link before anything is rendered, to show that the attachments are then no longer
    // found.
    if (forgetGraph) doc.libass.SetFilterGraph(nullptr);
    std::vector<uint32_t> pixels(640 * 360, 0xFF000000u);
    SubPicDesc spd;
    spd.w = 640;
    spd.h = 360;
    spd.bpp = 32;
    spd.pitch = 640 * 4;
    spd.bits = reinterpret_cast<BYTE*>(pixels.data());
    spd.videoRect = RECT{0, 0, 640, 360};
    RECT changed{};
    CSize size;
    CRect rect;
    // 20000000 units of 100 ns are 2 s, inside the cue that runs from 1 s to 3 s.
    doc.libass.Render(20000000, spd, changed, size, rect);
    // The graph goes before the document; its owner clears the bridge's link.
    doc.libass.SetFilterGraph(nullptr);
    graph->RemoveFilter(passThru);
    graph->RemoveFilter(source);
    size_t painted = 0;
    // The frame began as 0xFF000000 throughout, so a pixel with another value was touched by the
    // renderer.
    for (uint32_t p : pixels) painted += p != 0xFF000000u;
    return painted;
  }

  std::filesystem::path dir;
  std::string fontBytes;
};

// The first call is the baseline: without the graph nothing may be painted, otherwise a system
// font is in reach and the positive results below would prove nothing. The image/png case attaches
// the same bytes under the same .ttf name and still paints nothing, so the MIME type decides what
// is taken as a font.
TEST_F(LibassFontsTest, AttachedFontReachesLibass) {
  ASSERT_FALSE(fontBytes.empty());
  EXPECT_EQ(0u, Painted(L"application/x-truetype-font", false)) << "a system font was found after all";
  EXPECT_GT(Painted(L"application/x-truetype-font", true), 0u);
  EXPECT_GT(Painted(L"font/ttf", true), 0u);
  EXPECT_EQ(0u, Painted(L"image/png", true));
  // A cleared link leaves the fonts to the system.
  EXPECT_EQ(0u, Painted(L"application/x-truetype-font", true, true));
}

}  // namespace
