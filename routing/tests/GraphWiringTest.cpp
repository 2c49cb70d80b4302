// The routing installed into the graph managers: a playback graph manager
// made after the installation has the rows of the opened file, the suite's
// blocks and the player's settings switches behind them; without it those
// rows are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/readers/CDDAReader.h"
#include "graph/FGManagerCustom.h"
#include "graph/tests/GraphTestSupport.h"
#include "routing/GraphWiring.h"
#include "routing/PcmSources.h"
#include "routing/SuiteDescriptors.h"

namespace {

using qmv::graph::testing::RegistryTest;

// The player's application with a new profile's switches.
class GraphWiringTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    for (size_t i = 0; i < kSourceFilterCount; ++i) m_app.m_pSettings->SrcFilters[i] = kSourceFilterKeys[i].defaultOn;
    for (size_t i = 0; i < kDecoderFilterCount; ++i) m_app.m_pSettings->TraFilters[i] = kDecoderFilterKeys[i].defaultOn;
  }
  void TearDown() override {
    RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  void SetSourceSwitch(const wchar_t* name, bool on) {
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == name) m_app.m_pSettings->SrcFilters[i] = on;
  }
  CVendrakeApp m_app;
};

std::vector<CLSID> Classes(const std::list<std::unique_ptr<CFGFilter>>& list, UINT64 merit = 0) {
  std::vector<CLSID> out;
  for (const auto& f : list)
    if (!merit || f->GetMerit() == merit) out.push_back(f->GetCLSID());
  return out;
}

bool Has(const std::vector<CLSID>& list, const CLSID& clsid) {
  return std::find(list.begin(), list.end(), clsid) != list.end();
}

struct RowCase {
  const char* name;
  bool installed;
  const wchar_t* media;
  const wchar_t* switchName;
  bool switchOn;
  std::vector<CLSID> present, absent;
};

TEST_F(GraphWiringTest, TheOpenedFilesRowsComeFromTheRoutingWithTheSettingsSwitches) {
  const RowCase cases[] = {
      {"cd track", true, L"D:\\Track02.cda", L"SRC_CDDA", true, {CLSID_QuorCddaPcmSource, CLSID_CDDAReader}, {}},
      {"cd track, switch off", true, L"D:\\Track02.cda", L"SRC_CDDA", false, {}, {CLSID_QuorCddaPcmSource, CLSID_CDDAReader}},
      {"cd track, not installed", false, L"D:\\Track02.cda", L"SRC_CDDA", true, {}, {CLSID_QuorCddaPcmSource, CLSID_CDDAReader}},
      {"dsm file", true, L"C:\\media\\clip.dsm", L"SRC_DSM", true, {CLSID_DSMSource}, {CLSID_QuorCddaPcmSource}},
      {"dsm file, switch off", true, L"C:\\media\\clip.dsm", L"SRC_DSM", false, {}, {CLSID_DSMSource}},
      {"address", true, L"http://example.com/clip.dsm", L"SRC_DSM", true, {}, {CLSID_DSMSource}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetSourceSwitch(c.switchName, c.switchOn);
    if (c.installed) {
      InstallRoutingIntoGraph(m_app.m_pSettings.get());
    } else {
      RemoveRoutingFromGraph();
    }
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", c.media);
    manager->NonDelegatingAddRef();
    const std::vector<CLSID> sources = Classes(manager->SourceList());
    manager->NonDelegatingRelease();
    for (const CLSID& clsid : c.present) EXPECT_TRUE(Has(sources, clsid));
    for (const CLSID& clsid : c.absent) EXPECT_FALSE(Has(sources, clsid));
    SetSourceSwitch(c.switchName, true);
  }
}

TEST_F(GraphWiringTest, SuiteClassesWithoutTheirModulesAreBlocked) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "not installed");
    if (installed) {
      InstallRoutingIntoGraph(nullptr);
    } else {
      RemoveRoutingFromGraph();
    }
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", L"C:\\music\\song.mp3");
    manager->NonDelegatingAddRef();
    const std::vector<CLSID> blockedOverrides = Classes(manager->OverrideList(), MERIT64_DO_NOT_USE);
    const std::vector<CLSID> blockedTransforms = Classes(manager->TransformList(), MERIT64_DO_NOT_USE);
    manager->NonDelegatingRelease();
    // No QuorFilters folder beside the test: neither pair is offered.
    for (const CLSID& clsid : {CLSID_QuorLosslessDecoder, CLSID_QuorLossyDecoder}) {
      EXPECT_EQ(installed, Has(blockedOverrides, clsid));
      EXPECT_EQ(installed, Has(blockedTransforms, clsid));
    }
  }
}

}  // namespace
