// The rotation commands on the real frame: a film made by ffmpeg drawn by a
// presenter that records the angles it is given and the rectangle the
// layout hands it.
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "mainwindow/tests/MenusTestFixture.h"
#include "playback/tests/TestPresenter.h"

namespace {

using namespace menus_test;
using playback_test::TestPresenter;
using playback_test::UseTestPresenter;

class MainFrmRotationTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    MainFrmMenusTest::SetUp();
    UseTestPresenter(*m_app.m_pSettings);
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    SetVideoPresenterFactory(nullptr);
  }
  // Two seconds of a 320 x 240 test picture.
  CStringW Picture(const std::string& name) {
    const fs::path file = m_folder / name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mpeg4 '" +
        file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(file.wstring().c_str());
  }
  TestPresenter* Presenter() const { return static_cast<TestPresenter*>(m_frame->GetPresenter().p); }
  // The presenter's angles in whole degrees, counter-clockwise as it turns:
  // its default (quarter) turn, then its video angles.
  std::vector<int> Degrees() const {
    std::vector<int> degrees;
    const auto add = [&](float angle) {
      degrees.push_back((static_cast<int>(std::lround(angle * 180 / std::numbers::pi)) + 360) % 360);
    };
    add(Presenter()->DefaultAngles()[2]);
    for (float angle : Presenter()->Angles()) add(angle);
    return degrees;
  }
  // The shape of the video rectangle the presenter was handed: width / height.
  double Shape() const {
    RECT window{}, video{};
    EXPECT_EQ(S_OK, Presenter()->GetPosition(&window, &video));
    return video.bottom > video.top ? double(video.right - video.left) / (video.bottom - video.top) : 0;
  }
  CStringW Status() const { return CStringW(m_frame->GetStatusMessage().text.c_str()); }
};

TEST_F(MainFrmRotationTest, TurnsAndFlipsReachThePresenterAndTheLayoutTurnsThePicturesShape) {
  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Picture("first.mkv")));
  ASSERT_NE(Presenter(), nullptr);
  EXPECT_NEAR(Shape(), 4.0 / 3, 0.02);

  // A quarter turn clockwise: the picture stands upright in the layout.
  Command(ID_PANSCAN_ROTATEZ);
  EXPECT_EQ(Degrees(), (std::vector<int>{270, 0, 0, 0})) << "a quarter turn clockwise";
  EXPECT_NEAR(Shape(), 3.0 / 4, 0.02);
  EXPECT_EQ(Status(), CStringW(L"x: 0, y: 0, z: 90"));

  // The player's presenter flips in 2-degree steps; the 2-degree turn is
  // the rest beyond the quarter turn.
  Command(ID_PANSCAN_ROTATEXP);
  Command(ID_PANSCAN_ROTATEYP);
  Command(ID_PANSCAN_ROTATEZ_STEP);
  EXPECT_EQ(Degrees(), (std::vector<int>{270, 2, 2, 358}));
  EXPECT_EQ(Status(), CStringW(L"x: 2, y: 2, z: 92"));
  EXPECT_NEAR(Shape(), 3.0 / 4, 0.02) << "still nearest to a quarter turn";

  // The next quarter turn from 92 is a half turn: the shape is the film's.
  Command(ID_PANSCAN_ROTATEZ);
  EXPECT_EQ(Degrees(), (std::vector<int>{180, 2, 2, 0}));
  EXPECT_NEAR(Shape(), 4.0 / 3, 0.02);

  // The next film's presenter is turned the same way.
  Command(ID_PANSCAN_ROTATEZ);
  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Picture("second.mkv")));
  ASSERT_NE(Presenter(), nullptr);
  EXPECT_EQ(Degrees(), (std::vector<int>{90, 2, 2, 0}));
  EXPECT_NEAR(Shape(), 3.0 / 4, 0.02);
}

// A film whose picture is stored turned (as telephones record upright
// films) is shown upright: turned as ffmpeg's own player turns it, a
// quarter turn counter-clockwise here. The user's turns come on top, and a
// file stored plainly is not turned by the one before.
TEST_F(MainFrmRotationTest, AFilmStoredTurnedIsShownAsItsFileAsks) {
  const CStringW plain = Picture("plain.mp4");
  const std::string plainPath(CStringA(plain).GetString());
  const std::string turnedPath = (m_folder / "turned.mp4").string();
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + plainPath +
                         "' -c copy -metadata:s:v:0 rotate=90 '" + turnedPath + "'")
                            .c_str()),
            0);
  // What ffmpeg shows of the file is the stored picture turned a quarter
  // counter-clockwise.
  const auto firstFrame = [&](const std::string& input, const std::string& filter) {
    int status = 0;
    const std::string raw = qmv::testing::RunAndCapture(
        "ffmpeg -nostdin -loglevel error -i '" + input + "' " + filter + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
        &status);
    EXPECT_EQ(status, 0);
    return raw;
  };
  const std::string shown = firstFrame(turnedPath, "");
  ASSERT_EQ(shown.size(), 240u * 320u * 3u);
  ASSERT_EQ(shown, firstFrame(plainPath, "-vf transpose=cclock"));
  ASSERT_NE(shown, firstFrame(plainPath, "-vf transpose=clock"));

  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(CStringW(turnedPath.c_str())));
  ASSERT_NE(Presenter(), nullptr);
  EXPECT_EQ(Degrees(), (std::vector<int>{90, 0, 0, 0})) << "a quarter turn counter-clockwise";
  EXPECT_NEAR(Shape(), 3.0 / 4, 0.02);

  // The user's quarter turn clockwise undoes it.
  Command(ID_PANSCAN_ROTATEZ);
  EXPECT_EQ(Degrees(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_NEAR(Shape(), 4.0 / 3, 0.02);

  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  m_playlist->Clear();
  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(plain));
  ASSERT_EQ(m_frame->GetCurrentFileName(), plain);
  ASSERT_NE(Presenter(), nullptr);
  EXPECT_EQ(Degrees(), (std::vector<int>{270, 0, 0, 0})) << "only the user's turn";
}

// An outside renderer's wrapper that turns and flips the picture itself:
// it notes the turn and the flip it is given.
class TurningRendererPresenter : public TestPresenter {
 public:
  using TestPresenter::TestPresenter;
  STDMETHODIMP SetRotation(int degrees) override {
    m_turn = degrees;
    return S_OK;
  }
  STDMETHODIMP_(int) GetRotation() override { return m_turn; }
  STDMETHODIMP SetFlip(bool flip) override {
    m_flip = flip;
    return S_OK;
  }
  STDMETHODIMP_(bool) GetFlip() override { return m_flip; }

 private:
  int m_turn = 0;
  bool m_flip = false;
};

HRESULT MakeTurningRendererPresenter(const CLSID&, HWND window, bool, bool, IUnknown** presenter) {
  HRESULT hr = S_OK;
  auto* made = new TurningRendererPresenter(window, hr);
  return made->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(presenter));
}

// A renderer that turns by itself gets quarter turns and its flip switch
// (a flip about the horizontal axis is a half turn more); the player's own
// angles are left alone, and the X and Y commands flip instead of stepping.
TEST_F(MainFrmRotationTest, ARendererThatTurnsItselfGetsQuarterTurnsAndItsFlip) {
  SetVideoPresenterFactory(&MakeTurningRendererPresenter);
  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Picture("film.mkv")));
  ASSERT_NE(Presenter(), nullptr);
  const auto state = [&] { return std::make_pair(Presenter()->GetRotation(), Presenter()->GetFlip()); };
  struct Step {
    UINT command;
    std::pair<int, bool> renderer;
    const wchar_t* status;
  } steps[] = {
      {ID_PANSCAN_ROTATEZ, {90, false}, L"x: 0, y: 0, z: 90"},
      {ID_PANSCAN_ROTATEZ_STEP, {180, false}, L"x: 0, y: 0, z: 180"},  // the next quarter turn, not 2 degrees
      {ID_PANSCAN_ROTATEXP, {0, true}, L"x: 180, y: 0, z: 180"},
      {ID_PANSCAN_ROTATEXP, {180, false}, L"x: 0, y: 0, z: 180"},
      {ID_PANSCAN_ROTATEYP, {180, true}, L"x: 0, y: 180, z: 180"},
      {ID_PANSCAN_ROTATEXP, {0, false}, L"x: 0, y: 0, z: 0"},  // two flips are a half turn
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(CStringA(step.status).GetString());
    Command(step.command);
    EXPECT_EQ(state(), step.renderer);
    EXPECT_EQ(Status(), CStringW(step.status));
    EXPECT_EQ(Degrees(), (std::vector<int>{0, 0, 0, 0})) << "the player's own angles stay";
  }
}

// Without a presenter to draw the turn nothing turns, and the angles go
// back to none.
TEST_F(MainFrmRotationTest, SoundAloneTurnsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ASSERT_EQ(m_frame->GetPresenter(), nullptr);
  Command(ID_PANSCAN_ROTATEZ);
  Command(ID_PANSCAN_ROTATEXP);
  EXPECT_EQ(m_frame->m_userRotation, 0);
  EXPECT_EQ(m_frame->m_rotationX, 0);
  EXPECT_TRUE(Status().Find(L"x: ") < 0) << CStringA(Status()).GetString();
}

}  // namespace
