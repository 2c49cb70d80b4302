// The capture panel's values in the profile: defaults, a round trip, the
// buffer counts clamped, the three-state preview kept, the channel per device.
#include <gtest/gtest.h>

#include <memory>

#include "app/AppProfile.h"
#include "app/ProfileStore.h"
#include "capture/CaptureSettings.h"
#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Each test works on an emptied profile file of its own. The profile functions reach it through a
// global pointer that does not own the store, so TearDown clears the pointer before the fixture
// destroys the store.
class CaptureSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = qmv::testing::MakeTestDir("capture_settings") / "profile.ini";
    m_store = std::make_unique<ProfileStore>(CString(qmv::platform::Utf8ToWide(path.string()).c_str()));
    // Values left from an earlier run must not pass for defaults.
    m_store->Clear();
    SetAppProfileStore(m_store.get());
  }
  void TearDown() override { SetAppProfileStore(nullptr); }
  std::unique_ptr<ProfileStore> m_store;
};

TEST_F(CaptureSettingsTest, DefaultsComeBackAndChoicesAreKept) {
  const CaptureSettings fresh = LoadCaptureSettingsValues();
  EXPECT_EQ(50, fresh.videoBuffers);
  EXPECT_EQ(50, fresh.audioBuffers);
  EXPECT_TRUE(fresh.recordVideo);
  EXPECT_TRUE(fresh.recordAudio);
  EXPECT_EQ(1, fresh.videoPreview);
  EXPECT_EQ(0, fresh.fileFormat);
  EXPECT_TRUE(fresh.fileName.IsEmpty());
  EXPECT_TRUE(fresh.separateAudio);
  // Nothing is written by reading.
  EXPECT_FALSE(AppProfileValueExists(L"Capture", L"VidOutput"));

  CaptureSettings chosen = fresh;
  chosen.recordAudio = false;
  chosen.videoPreview = 2;
  chosen.audioPreview = 0;
  chosen.fileFormat = 2;
  chosen.fileName = L"/home/u/Videos/x_[time].mkv";
  chosen.separateAudio = false;
  SaveCaptureSettingsValues(chosen);
  // The buffer counts have their own save function, called last so that its values are the ones
  // read back. The -3 comes back as 0, and the valid 12 is unchanged.
  SaveCaptureBufferCounts(-3, 12);
  // The fallback of -1 tells a value that was never written from a stored 0 or 1.
  EXPECT_EQ(1, AppGetProfileInt(L"Capture", L"VidOutput", -1));
  EXPECT_EQ(0, AppGetProfileInt(L"Capture", L"AudOutput", -1));
  EXPECT_EQ(L"/home/u/Videos/x_[time].mkv", std::wstring(AppGetProfileString(L"Capture", L"FileName", L"")));
  const CaptureSettings back = LoadCaptureSettingsValues();
  EXPECT_EQ(0, back.videoBuffers);  // clamped
  EXPECT_EQ(12, back.audioBuffers);
  EXPECT_FALSE(back.recordAudio);
  EXPECT_EQ(2, back.videoPreview);  // the third state
  EXPECT_EQ(0, back.audioPreview);
  EXPECT_EQ(2, back.fileFormat);
  EXPECT_EQ(chosen.fileName, back.fileName);
  EXPECT_FALSE(back.separateAudio);
}

TEST_F(CaptureSettingsTest, EachVideoDeviceKeepsItsTunerChannel) {
  const CString a = L"@device:cm:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Card A";
  const CString b = L"@device:cm:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Card B";
  // A device without a stored channel gives -1, which keeps 0 free as a real channel, as the
  // second device shows.
  EXPECT_EQ(-1, LoadCaptureChannel(a));
  SaveCaptureChannel(a, 7);
  // The two names differ only in their last letter, so saving the second must not overwrite the
  // first.
  SaveCaptureChannel(b, 0);
  EXPECT_EQ(7, LoadCaptureChannel(a));
  EXPECT_EQ(0, LoadCaptureChannel(b));
}

}  // namespace
