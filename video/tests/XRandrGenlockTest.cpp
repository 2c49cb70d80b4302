// The genlock steering the display through the X server's own modes, on an
// Xvfb of the test's: the server is given a 1280 x 720 mode of 60 Hz
// (74.25 MHz, 1650 x 750), the genlock reads it as its nominal timing and,
// as the sync offset's average leaves the band and comes back, shows a mode
// of fewer lines (faster), the nominal one again and one of more lines
// (slower), each read back from the server; the nominal mode is shown again
// at the end and the modes it made are gone with it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "video/sync/DisplayGenlock.h"

extern char** environ;

using namespace PelkSync;

namespace {

class XRandrGenlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The server ends with its last client: also when this process dies.
    char* argv[] = {const_cast<char*>("Xvfb"),       const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),          const_cast<char*>("-screen"),
                    const_cast<char*>("0"),          const_cast<char*>("1280x720x24"),
                    const_cast<char*>("-nolisten"),  const_cast<char*>("tcp"),
                    const_cast<char*>("-terminate"), nullptr};
    const int spawned = posix_spawnp(&m_server, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_EQ(0, spawned) << "Xvfb (the xvfb package) could not be started";
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') m_name += c;
    close(fds[0]);
    ASSERT_FALSE(m_name.empty()) << "Xvfb told no display";
    m_name = ":" + m_name;
    m_display = XOpenDisplay(m_name.c_str());
    ASSERT_TRUE(m_display);
    m_root = DefaultRootWindow(m_display);
    // A mode with a real timing for the screen's output, shown.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, m_root);
    ASSERT_TRUE(resources && resources->ncrtc > 0 && resources->noutput > 0);
    m_crtc = resources->crtcs[0];
    m_output = resources->outputs[0];
    XRRModeInfo mode{};
    char name[] = "1280x720 test 60";
    mode.width = 1280;
    mode.height = 720;
    mode.dotClock = 74250000;
    mode.hSyncStart = 1390;
    mode.hSyncEnd = 1430;
    mode.hTotal = 1650;
    mode.vSyncStart = 725;
    mode.vSyncEnd = 730;
    mode.vTotal = 750;
    mode.name = name;
    mode.nameLength = static_cast<unsigned>(std::strlen(name));
    m_nominal = XRRCreateMode(m_display, m_root, &mode);
    XRRAddOutputMode(m_display, m_output, m_nominal);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, m_crtc);
    ASSERT_TRUE(crtc);
    EXPECT_EQ(RRSetConfigSuccess, XRRSetCrtcConfig(m_display, resources, m_crtc, CurrentTime, 0, 0, m_nominal,
                                                   crtc->rotation, crtc->outputs, crtc->noutput));
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    ASSERT_EQ(750u, Shown().vTotal);
  }
  void TearDown() override {
    if (m_display) XCloseDisplay(m_display);
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      waitpid(m_server, nullptr, 0);
    }
  }
  // The mode the CRTC shows, as the server has it.
  XRRModeInfo Shown() {
    XRRModeInfo shown{};
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, m_root);
    if (!resources) return shown;
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, m_crtc)) {
      for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == crtc->mode) shown = resources->modes[i];
      XRRFreeCrtcInfo(crtc);
    }
    shown.name = nullptr;
    XRRFreeScreenResources(resources);
    return shown;
  }
  int OutputModes() {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, m_root);
    XRROutputInfo* output = resources ? XRRGetOutputInfo(m_display, resources, m_output) : nullptr;
    const int count = output ? output->nmode : -1;
    if (output) XRRFreeOutputInfo(output);
    if (resources) XRRFreeScreenResources(resources);
    return count;
  }

  pid_t m_server = -1;
  std::string m_name;
  Display* m_display = nullptr;
  Window m_root = 0;
  RRCrtc m_crtc = 0;
  RROutput m_output = 0;
  RRMode m_nominal = 0;
};

TEST_F(XRandrGenlockTest, TheDisplaysModesAreSteeredThroughTheBandAndTheNominalOneComesBack) {
  const int modesBefore = OutputModes();
  {
    // Target 12 ms, limit 2, five lines a step.
    CDisplayGenlock genlock(12.0, 2.0, 5, 0, 0.0012);
    genlock.UseXDisplay(m_name);
    ASSERT_EQ(S_OK, genlock.GetTiming());
    EXPECT_TRUE(genlock.timingRead);
    EXPECT_TRUE(genlock.CanSteerDisplay());
    EXPECT_DOUBLE_EQ(60.0, genlock.refreshRate);
    EXPECT_DOUBLE_EQ(74250000.0 / (1650.0 * 745), genlock.highRefreshRate);
    EXPECT_DOUBLE_EQ(74250000.0 / (1650.0 * 755), genlock.lowRefreshRate);
    // The 64-value average moves slowly: steps of a constant offset until
    // it has crossed each edge.
    const auto steer = [&](double offset, int state) {
      for (int i = 0; i < 200 && genlock.adjustState != state; ++i)
        ASSERT_EQ(S_OK, genlock.ControlDisplay(offset, 40.0));
      ASSERT_EQ(state, genlock.adjustState) << "average " << genlock.syncOffsetAvg;
    };
    // Presented too long before the v-blank: the faster mode, 5 lines fewer
    // (the average rises from the start's zeros: below the band first, the
    // slower mode, then back across the target, the nominal one).
    steer(20.0, 1);
    EXPECT_EQ(3u, genlock.displayAdjustments);
    EXPECT_EQ(745u, Shown().vTotal);
    EXPECT_EQ(1650u, Shown().hTotal);
    EXPECT_EQ(74250000u, Shown().dotClock);
    EXPECT_DOUBLE_EQ(genlock.highRefreshRate, genlock.currentRefreshRate);
    // Back below the target: the nominal mode itself.
    steer(11.0, 0);
    EXPECT_EQ(m_nominal, Shown().id);
    // Too close to the v-blank: the slower mode, 5 lines more.
    steer(4.0, -1);
    EXPECT_EQ(755u, Shown().vTotal);
    EXPECT_DOUBLE_EQ(genlock.lowRefreshRate, genlock.currentRefreshRate);
    EXPECT_EQ(5u, genlock.displayAdjustments);
    // The statistics' reset clears the count; the end of streaming still
    // puts the nominal mode back.
    genlock.ResetStats();
    EXPECT_EQ(S_OK, genlock.ResetTiming());
    EXPECT_EQ(m_nominal, Shown().id);
    EXPECT_EQ(0, genlock.adjustState);
    EXPECT_DOUBLE_EQ(60.0, genlock.currentRefreshRate);
    steer(20.0, 1);
    EXPECT_EQ(745u, Shown().vTotal);
  }
  // The genlock gone: the nominal mode shown, the modes it made removed.
  EXPECT_EQ(m_nominal, Shown().id);
  EXPECT_EQ(modesBefore, OutputModes());
}

TEST_F(XRandrGenlockTest, AModeWithoutAPixelClockCannotBeSteered) {
  // Xvfb's own mode has no timing: nothing to read, nothing shown.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, m_root);
  ASSERT_TRUE(resources);
  RRMode untimed = 0;
  for (int i = 0; i < resources->nmode; ++i)
    if (resources->modes[i].dotClock == 0 && resources->modes[i].width == 1280) untimed = resources->modes[i].id;
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, m_crtc);
  ASSERT_TRUE(untimed && crtc);
  EXPECT_EQ(RRSetConfigSuccess, XRRSetCrtcConfig(m_display, resources, m_crtc, CurrentTime, 0, 0, untimed,
                                                 crtc->rotation, crtc->outputs, crtc->noutput));
  XRRFreeCrtcInfo(crtc);
  XRRFreeScreenResources(resources);
  CDisplayGenlock genlock(12.0, 2.0, 5, 0, 0.0012);
  genlock.UseXDisplay(m_name);
  EXPECT_EQ(E_FAIL, genlock.GetTiming());
  EXPECT_FALSE(genlock.CanSteerDisplay());
  EXPECT_EQ(E_FAIL, genlock.ControlDisplay(20.0, 40.0));
  EXPECT_EQ(untimed, Shown().id);
}

}  // namespace
