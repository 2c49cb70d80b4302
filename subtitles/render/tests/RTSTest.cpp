// The renderer object: its shared device context, style overrides, the
// positions it offers over the document's segments, its stream slots, and
// rendering through libass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

// The caller owns the one reference taken here and gives it back with Release, which is also what
// lowers the live count. The tests keep the lock alive until after that Release, because the
// renderer is built on its address.
CRenderedTextSubtitle* NewRenderer(CCritSec* lock) {
  auto* rts = new CRenderedTextSubtitle(lock);
  rts->AddRef();
  return rts;
}

TEST(RenderedTextSubtitleTest, SharedDeviceContext) {
  CCritSec lock;
  // The count is shared by the whole process, so a renderer left unreleased by an earlier test
  // would show up here. The exact counts below need a start from zero, hence the assertion that
  // stops the test.
  const int before = CRenderedTextSubtitle::LiveRenderers();
  ASSERT_EQ(0, before);
  auto* first = NewRenderer(&lock);
  auto* second = NewRenderer(&lock);
  const HDC dc = CRenderedTextSubtitle::SharedDC();
  ASSERT_NE(nullptr, dc);
  first->Release();
  // The context belongs to the renderers together: dropping the one made first leaves the same
  // handle in use for the second, and the last Release brings it back to null.
  EXPECT_EQ(dc, CRenderedTextSubtitle::SharedDC());
  EXPECT_EQ(1, CRenderedTextSubtitle::LiveRenderers());
  second->Release();
  EXPECT_EQ(nullptr, CRenderedTextSubtitle::SharedDC());

  // Renderers made and dropped on several threads at once keep one count.
  std::vector<std::thread> threads;
  // Four threads make and drop 200 renderers each, 800 pairs in all. One lost increment or
  // decrement would leave the count off zero after the joins. The joins also keep the lock,
  // captured by reference, alive for as long as the threads use it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&lock] {
      for (int i = 0; i < 200; ++i) NewRenderer(&lock)->Release();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, CRenderedTextSubtitle::LiveRenderers());
  EXPECT_EQ(nullptr, CRenderedTextSubtitle::SharedDC());
}

TEST(RenderedTextSubtitleTest, StyleOverride) {
  CCritSec lock;
  auto* rts = NewRenderer(&lock);
  rts->playRes = CSize(1920, 1080);
  rts->scriptScaledBorderAndShadow = 1;
  rts->scaledBorderAndShadow = 1;
  rts->defaultStyle.fontName = L"Document";
  STSStyle user;
  user.fontName = L"User";
  user.fontSize = 20;
  user.marginRect = CRect(10, 20, 10, 20);
  rts->SetStyleOverride(true, false, user);
  STSStyle* applied = nullptr;
  ASSERT_TRUE(rts->styles.Lookup(CString(L"Default"), applied));
  EXPECT_EQ(CString(L"User"), applied->fontName);
  // The user's sizes are meant for 384 x 288 and are scaled to the play resolution: vertically
  // 1080 / 288 = 3.75, so size 20 and top margin 20 become 75; horizontally 1920 / 384 = 5, so
  // left margin 10 becomes 50.
  EXPECT_EQ(75, applied->fontSize);
  EXPECT_EQ(50, applied->marginRect.left);
  EXPECT_EQ(75, applied->marginRect.top);
  EXPECT_EQ(0, applied->relativeTo);  // automatic, for SubRip the window
  // Both border fields were set to 1 above, so this 0 comes from the override, and the 1 expected
  // after switching it off shows that the change is undone.
  EXPECT_EQ(0, rts->scaledBorderAndShadow);
  EXPECT_TRUE(rts->styleOverrideActive);

  // Off again: the document's own style and scaled border value return.
  rts->SetStyleOverride(false, false, user);
  ASSERT_TRUE(rts->styles.Lookup(CString(L"Default"), applied));
  EXPECT_EQ(CString(L"Document"), applied->fontName);
  EXPECT_EQ(1, rts->scaledBorderAndShadow);
  EXPECT_FALSE(rts->styleOverrideActive);
  rts->Release();
}

// A time in 100 ns units and the position expected for it. A position is a segment's index plus
// one cast to a pointer, which leaves 0, the null position, to mean that no segment is left.
struct SegmentCase {
  REFERENCE_TIME t;
  intptr_t position;
};

// The entries run from 1 to 2 s and from 3 to 4 s, giving two segments. A time before the first
// yields position 1, and 4.5 s, past the last, yields null.
TEST(RenderedTextSubtitleTest, PositionsOverSegments) {
  CCritSec lock;
  auto* rts = NewRenderer(&lock);
  rts->Add(L"one", true, 10000000, 20000000);
  rts->Add(L"two", true, 30000000, 40000000);
  rts->CreateSegments();
  // Between two segments the search gives the one before; the queue moves
  // past it by its stop.
  const SegmentCase cases[] = {{0, 1}, {15000000, 1}, {25000000, 1}, {35000000, 2}, {45000000, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.position, reinterpret_cast<intptr_t>(rts->GetStartPosition(c.t, 25))) << c.t;
  const POSITION second = rts->GetNext(rts->GetStartPosition(0, 25));
  EXPECT_EQ(30000000, rts->GetStart(second, 25));
  EXPECT_EQ(40000000, rts->GetStop(second, 25));
  // Position 9 lies beyond the two segments and answers -1 instead of reading out of range.
  EXPECT_EQ(-1, rts->GetStart(reinterpret_cast<POSITION>(intptr_t{9}), 25));
  EXPECT_EQ(nullptr, rts->GetNext(second));

  // Frame-based documents answer in 100 ns.
  rts->timingMode = 1;
  // The stored start is now taken as a frame number: 30000000 frames at 25 per second are 1200000
  // s, or 12000000000000 units of 100 ns.
  EXPECT_EQ(static_cast<REFERENCE_TIME>(30000000.0 * 10000000 / 25), rts->GetStart(second, 25));
  rts->Release();
}

TEST(RenderedTextSubtitleTest, StreamInfo) {
  struct Case {
    const wchar_t* provider;
    const wchar_t* languageName;
    LCID lcid;
    // A value of 1 adds the [HI] mark, while -1 adds nothing.
    int hearingImpaired;
    const wchar_t* text;
  } cases[] = {
      {L"Local", L"en", 0, -1, L"[Local] Movie\ten"},
      {L"", L"en", 0, 1, L"Movie\ten [HI]"},
      {L"Local", L"", 0, -1, L"[Local] Movie"},
      {L"", L"", 0, -1, L"Movie"},
  };
  CCritSec lock;
  for (const auto& c : cases) {
    auto* rts = NewRenderer(&lock);
    rts->name = L"Movie";
    rts->provider = c.provider;
    rts->languageName = c.languageName;
    rts->lcid = c.lcid;
    rts->hearingImpaired = c.hearingImpaired;
    WCHAR* text = nullptr;
    // 99 is in none of the cases, so an expected 0 proves that the call wrote the value.
    LCID lcid = 99;
    ASSERT_EQ(S_OK, rts->GetStreamInfo(0, &text, &lcid));
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(c.lcid, lcid);
    // The text is handed over to the caller and has to be freed with the COM task allocator, once
    // per successful call.
    CoTaskMemFree(text);
    // A renderer offers a single stream, so index 1 is already out of range.
    EXPECT_EQ(E_INVALIDARG, rts->GetStreamInfo(1, &text, nullptr));
    EXPECT_EQ(E_POINTER, rts->GetStreamInfo(0, nullptr, nullptr));
    rts->Release();
  }
}

TEST(RenderedTextSubtitleTest, ColourSpaceOfTheVideo) {
  struct Case {
    const wchar_t* video;
    int type;
    const wchar_t* script;
    int white;
    int matrix, range;
    bool convert, tvOut;
  } cases[] = {
      {L"pc.709", TYPE_ASS, L"", 255, 2, 2, true, false},
      {L"TV.709", TYPE_ASS, L"TV.601", 235, 2, 1, true, true},
      {L"TV.709", TYPE_ASS, L"TV.709", 255, 2, 1, false, false},
      {L"TV.709", TYPE_SRT, L"", 255, 2, 1, false, false},
      {L"TV.2020", TYPE_ASS, L"", 255, 3, 1, false, false},
  };
  CCritSec lock;
  auto* rts = NewRenderer(&lock);
  // This state is not part of the renderer and outlives it. Matrix and range are saved here and
  // put back at the end, so that the values from the last case do not reach other tests.
  SubtitleColorConversion* state = GetSubtitleColorConversion();
  const int matrix = state->matrix, range = state->range;
  for (const auto& c : cases) {
    rts->subtitleType = c.type;
    rts->yCbCrMatrix = c.script;
    EXPECT_EQ(S_OK, rts->SetSourceTargetInfo(c.video, 16, c.white));
    EXPECT_EQ(c.matrix, state->matrix.load()) << c.video;
    EXPECT_EQ(c.range, state->range.load()) << c.video;
    // Conversion is expected for ASS scripts on 709 video when the script names no matrix or a
    // different one. A matching matrix, SubRip text and the 2020 case leave it off.
    EXPECT_EQ(c.convert, state->convertMatrix.load()) << c.video << " " << c.script;
    EXPECT_EQ(c.tvOut, state->tvLevelsOut.load()) << c.video;
  }
  state->matrix = matrix;
  state->range = range;
  state->convertMatrix = false;
  state->tvLevelsOut = false;
  rts->Release();
}

class RenderedTextSubtitleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the directories of parallel runs apart, so one
    // TearDown cannot delete another test's files.
    dir = std::filesystem::temp_directory_path() /
          ("rts_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  CString Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps the line ends as given.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  std::filesystem::path dir;
};

TEST_F(RenderedTextSubtitleFileTest, LibassDrawsAndPositions) {
  CCritSec lock;
  auto* rts = NewRenderer(&lock);
  // This has to be set before Open, as libass is expected to be active as soon as the file is
  // loaded.
  rts->rendererSettings.renderSRTUsingLibass = true;
  rts->rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
  ASSERT_TRUE(rts->Open(Write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"), L"a"));
  ASSERT_TRUE(rts->libass.IsActive());
  // libass is asked at every time: one position spanning the asked time.
  const POSITION pos = rts->GetStartPosition(15000000, 25);
  EXPECT_EQ(15000000, rts->GetStart(pos, 25));
  EXPECT_EQ(15000001, rts->GetStop(pos, 25));
  EXPECT_EQ(nullptr, rts->GetNext(pos));

  // The fill value marks untouched pixels; anything that differs from it afterwards counts as
  // painted.
  std::vector<uint32_t> pixels(640 * 360, 0xFF000000u);
  SubPicDesc spd;
  spd.w = 640;
  spd.h = 360;
  spd.bpp = 32;
  spd.pitch = 640 * 4;
  spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  spd.videoRect = RECT{0, 0, 640, 360};
  RECT box{};
  EXPECT_EQ(S_OK, rts->Render(spd, 15000000, 25, box));
  EXPECT_GT(box.bottom, box.top);
  size_t painted = 0;
  for (uint32_t p : pixels) painted += p != 0xFF000000u;
  EXPECT_GT(painted, 0u);
  // 5 s is past the cue's end at 2 s, which is a failure, whereas the empty video rectangle below
  // gives S_FALSE even at 1.5 s, when the cue is showing.
  EXPECT_EQ(E_FAIL, rts->Render(spd, 50000000, 25, box));
  spd.videoRect.right = 0;
  EXPECT_EQ(S_FALSE, rts->Render(spd, 15000000, 25, box));

  EXPECT_STREQ(rts->path.GetString(), rts->GetPath());
  // Reload reads the file at the stored path again, so it succeeds while the file exists and fails
  // once it is removed.
  EXPECT_EQ(S_OK, rts->Reload());
  std::filesystem::remove(dir / "a.srt");
  EXPECT_EQ(E_FAIL, rts->Reload());
  rts->Release();
}

TEST(RenderedTextSubtitleTest, CopyTakesTheTargetOfARenderer) {
  CCritSec lock;
  auto* rts = NewRenderer(&lock);
  // The source is a plain subtitle document with no target size of its own: its entry is copied,
  // and the renderer's target stays at 0 x 0.
  CSimpleTextSubtitle plain;
  plain.Add(L"x", true, 0, 10);
  rts->Copy(plain);
  EXPECT_EQ(CSize(0, 0), rts->TargetSize());
  EXPECT_EQ(1u, rts->GetCount());
  rts->Empty();
  EXPECT_EQ(0u, rts->GetCount());
  EXPECT_EQ(CSize(0, 0), rts->storageRes);
  rts->Release();
}

}  // namespace
