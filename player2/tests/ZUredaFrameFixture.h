// The second player's main window made as the program makes it, on the
// fixed graph recipe, with a virtual endpoint and message boxes answered by
// the answer script, for the tests of the window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "mainwindow/MainFrm.h"
#include "platform/testing/TestEnvironment.h"
#include "playback/FramePlaylist.h"
#include "player2/ZUredaGraph.h"

namespace zureda_test {

// The names of the graph's filters, sorted.
inline std::vector<std::wstring> FilterNames(IFilterGraph* graph) {
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return names;
  for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    FILTER_INFO info{};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
      names.emplace_back(info.achName);
      if (info.pGraph) info.pGraph->Release();
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ZUredaFrameFixture : public qmv::graph::testing::RegistryTest {
 protected:
  void SetUp() override {
    m_folder = qmv::testing::MakeTestDir(FolderName());
    std::ofstream(m_folder / "endpoints.ini")
        << "[endpoint]\nid = {0.0.0.00000000}.{" << FolderName() << "}\ndefault = 1\nmix = float32 48000\nrecord = 0\n";
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    setenv("QMV_ANSWERS_LOG", (m_folder / "answers.log").c_str(), 1);
    RegistryTest::SetUp();
    BeforeSettings();
    m_app = std::make_unique<CVendrakeApp>(SecondEdition());
    m_app->m_pSettings = std::make_unique<CAppSettings>();
    m_app->m_pSettings->LoadSettings();
    AdjustSettings(*m_app->m_pSettings);
    qmv::player2::InstallZUredaGraphRecipe();
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(true));
    m_app->m_pMainWnd = m_frame.get();
    auto playlist = std::make_unique<CHeadlessPlaylist>();
    m_playlist = playlist.get();
    m_frame->SetPlaylist(std::move(playlist));
  }
  void TearDown() override {
    if (m_app) m_app->m_pMainWnd = nullptr;
    if (m_frame && m_frame->GetSafeHwnd()) m_frame->DestroyWindow();
    m_frame.reset();
    SetFileGraphRecipe(nullptr);
    if (m_app) m_app->m_pSettings.reset();
    m_app.reset();
    RegistryTest::TearDown();
    unsetenv("QMV_ANSWERS_LOG");
  }

  virtual std::string FolderName() const { return "zureda-frame"; }
  // What a fixture needs before the settings are read, and its settings.
  virtual void BeforeSettings() {}
  virtual void AdjustSettings(CAppSettings& settings) { settings.commandLineFlags |= CLF_OPEN; }

  std::unique_ptr<CVendrakeApp> m_app;
  std::unique_ptr<CMainFrame> m_frame;
  CHeadlessPlaylist* m_playlist = nullptr;
  std::filesystem::path m_folder;
};

}  // namespace zureda_test
