// The question asked when the graph thread does not come back from a close
// or from giving up a graph being built, in both players.
#include <gtest/gtest.h>

#include <string>

#include "playback/CloseWait.h"

namespace {

using namespace playback;

constexpr wchar_t kChoice[] = L"Click YES to terminate player process. Click NO to wait longer (up to 15 seconds).";
constexpr wchar_t kDetails[] =
    L"\n\nIf you can reproduce this problem with a specific file, then please share details with the developers.";
constexpr wchar_t kMadVrAdvice[] =
    L"If files load slowly with MadVR, you should change dithering in Madvr settings (Error Diffusion is broken on AMD "
    L"GPU).\n\n";

TEST(CloseWait, TheQuestionByWaitEditionAndRenderer) {
  const std::wstring abort = L"Timeout while aborting filter graph creation.\n\n";
  const std::wstring close = L"Timeout when closing filter graph.\n\n";
  struct Row {
    CloseWait wait;
    bool secondEdition;
    int renderer;
    std::wstring text;
  };
  const Row rows[] = {
      {CloseWait::Abort, false, 0, abort + kChoice + kDetails},
      {CloseWait::Abort, true, 0, abort + kChoice},
      // The madVR advice stands in for the request for details, in both players.
      {CloseWait::Abort, false, kMadVrRenderer, abort + kMadVrAdvice + kChoice},
      {CloseWait::Abort, true, kMadVrRenderer, abort + kMadVrAdvice + kChoice},
      {CloseWait::Close, false, 0, close + kChoice + kDetails},
      {CloseWait::Close, true, 0, close + kChoice},
      // A close has no renderer advice.
      {CloseWait::Close, false, kMadVrRenderer, close + kChoice + kDetails},
      {CloseWait::Close, true, kMadVrRenderer, close + kChoice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.wait == CloseWait::Abort ? "abort" : "close") << " second "
                                      << row.secondEdition << " renderer " << row.renderer);
    EXPECT_EQ(row.text, CloseWaitQuestion(row.wait, {row.secondEdition, row.renderer}));
  }
  EXPECT_STREQ(L"CMainFrame::CloseMedia - Timeout when aborting filter graph creation\n",
               CloseWaitLogLine(CloseWait::Abort));
  EXPECT_STREQ(L"CMainFrame::CloseMedia - Timeout when closing filter graph\n", CloseWaitLogLine(CloseWait::Close));
}

}  // namespace
