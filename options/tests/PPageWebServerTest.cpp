// The Web Interface page: the serve-from box and its folder, the port range,
// the server restarted only for a new port, folder or CGI text, the preview
// question, and loopback-only access kept unless the user confirms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageWebServer.h"
#include "options/tests/OptionsTestUtil.h"

namespace {

using namespace qmv::options_test;

class PPageWebServerTest : public PageTest<CPPageWebServer> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Stands in for the web server: each call is kept as a pair of run and restart, in the order
    // of the Applies.
    GetOptionsFrameHooks().applyWebServer = [this](bool run, bool restart) { calls.emplace_back(run, restart); };
  }
  void TearDown() override {
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
  }
  std::vector<std::pair<bool, bool>> calls;
};

TEST_F(PPageWebServerTest, AFreshProfileListensOnTheLoopbackOnly) {
  Open();
  EXPECT_TRUE(Checked(page, IDC_WEB_LOCALHOST_ONLY));
  EXPECT_FALSE(Checked(page, IDC_WEB_ENABLE));
  EXPECT_FALSE(Checked(page, IDC_WEB_SERVE_FROM));
  EXPECT_EQ(Text(page, IDC_WEB_ROOT), L"./webroot");
  EXPECT_EQ(Text(page, IDC_WEB_PORT), L"13579");
  // The link stays disabled because the server is off in a fresh profile.
  EXPECT_FALSE(Enabled(page, IDC_WEB_LINK));
}

TEST_F(PPageWebServerTest, TheServeFromBoxTogglesTheStar) {
  settings().WebRoot = L"*./webroot";
  Open();
  Click(page, IDC_WEB_SERVE_FROM);
  Press(sheet, PSBTN_APPLYNOW);
  // The box is stored as a leading star on the folder: one click takes the star away, the next
  // puts it back, and the folder's own text stays the same.
  EXPECT_EQ(settings().WebRoot, CString(L"./webroot"));
  Click(page, IDC_WEB_SERVE_FROM);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().WebRoot, CString(L"*./webroot"));
  EXPECT_EQ(Reloaded()->WebRoot, CString(L"*./webroot"));
}

TEST_F(PPageWebServerTest, OnlyAPortFolderOrCgiChangeRestartsTheServer) {
  settings().EnableWebServer = true;
  Open();
  Click(page, IDC_WEB_COMPRESSION);
  Press(sheet, PSBTN_APPLYNOW);
  SetText(page, IDC_WEB_CGI, L".php=/usr/bin/php-cgi");
  Press(sheet, PSBTN_APPLYNOW);
  SetText(page, IDC_WEB_PORT, L"8080");
  // The link follows the port as it is typed, before Apply stores it.
  EXPECT_EQ(page.m_launch.m_target, CString(L"http://127.0.0.1:8080/"));
  Press(sheet, PSBTN_APPLYNOW);
  Click(page, IDC_WEB_ENABLE);
  Press(sheet, PSBTN_APPLYNOW);
  // One pair for each Apply: compression alone runs without a restart, the CGI text and then the
  // port each ask for one, and switching the server off gives false for both.
  EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {true, true}, {false, false}}));
  EXPECT_EQ(settings().WebServerPort, 8080);
  EXPECT_FALSE(settings().WebServerUseCompression);
  EXPECT_EQ(Reloaded()->WebServerCGI, CString(L".php=/usr/bin/php-cgi"));
}

TEST_F(PPageWebServerTest, APortOutOfRangeIsRefused) {
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  Open();
  // These are the values just outside the valid ports 1 to 65535. Each must be refused with a
  // message, leaving the stored port alone and the server hook uncalled.
  for (const wchar_t* port : {L"0", L"65536"}) {
    SetText(page, IDC_WEB_PORT, port);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().WebServerPort, 13579) << port;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(PPageWebServerTest, OpeningUpAndPreviewAreAskedFirst) {
  Open();
  setenv("QMV_ANSWERS", "messagebox -> no", 1);
  Click(page, IDC_WEB_LOCALHOST_ONLY);
  // With "no" as the answer both boxes return to their state from before the click.
  EXPECT_TRUE(Checked(page, IDC_WEB_LOCALHOST_ONLY));
  Click(page, IDC_WEB_PREVIEW);
  EXPECT_FALSE(Checked(page, IDC_WEB_PREVIEW));
  // The new answer replaces the old one, so the same two clicks now go through and Apply stores
  // them.
  setenv("QMV_ANSWERS", "messagebox -> yes", 1);
  Click(page, IDC_WEB_LOCALHOST_ONLY);
  Click(page, IDC_WEB_PREVIEW);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().WebServerLocalhostOnly);
  EXPECT_TRUE(settings().WebUIEnablePreview);
}

TEST_F(PPageWebServerTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageWebServer>(); }, "webserver");
}

}  // namespace
