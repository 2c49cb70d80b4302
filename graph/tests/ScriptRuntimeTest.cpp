// Outside script filters are tried only when their runtime is there; a
// missing runtime switches the user's entry for the filter off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGManager.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/dshow/graph/tests/GraphTestFilters.h"
#include "platform/dshow/uuids.h"

namespace qmv::graph::testing {
namespace {

const CLSID kVsScript = {0x3AB7506B, 0xFC4A, 0x4144, {0x8E, 0xE3, 0xA9, 0x7F, 0xAB, 0x4F, 0x9C, 0xB3}};
const CLSID kAviSynth = {0xE5E2C1A6, 0xC90F, 0x4247, {0x8B, 0xF5, 0x60, 0x4F, 0xB1, 0x80, 0xA9, 0x32}};

// A descriptor that counts its creations and makes nothing.
class CCountingFilter : public CFGFilter {
 public:
  CCountingFilter(const CLSID& clsid, int* created) : CFGFilter(clsid, L"script", MERIT64(MERIT_NORMAL)), m_created(created) {
    AddMediaTypePair(MEDIATYPE_Audio, GUID_NULL);
  }
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    ++*m_created;
    *ppBF = nullptr;
    return E_FAIL;
  }

 private:
  int* m_created;
};

class CScriptManager : public CFGManager {
 public:
  CScriptManager(const CLSID& clsid, int* created) : CFGManager(L"Scripts") {
    m_transform.emplace_back(new CCountingFilter(clsid, created));
  }
};

class ScriptRuntimeTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    CFGManager::ResetScriptRuntimeTests();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
  }
  void TearDown() override {
    unsetenv("VSSCRIPT_PATH");
    CFGManager::ResetScriptRuntimeTests();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  void AddOverride(const CLSID& clsid) {
    auto entry = std::make_unique<FilterOverride>();
    entry->clsid = clsid;
    entry->type = FilterOverride::REGISTERED;
    m_app.m_pSettings->m_filters.push_back(std::move(entry));
  }
  // Renders a tone's pin through a manager whose only candidate is `clsid`;
  // how often the candidate was created.
  int Render(const CLSID& clsid) {
    int created = 0;
    auto* manager = new CScriptManager(clsid, &created);
    manager->NonDelegatingAddRef();
    {
      graphtest::Held<graphtest::ToneSource> tone(new graphtest::ToneSource(100, 50, 16, false));
      manager->AddFilter(tone.filter(), L"Tone");
      manager->Render(tone->GetPin(0));
      manager->RemoveFilter(tone.filter());
    }
    manager->NonDelegatingRelease();
    return created;
  }
  CVendrakeApp m_app;
};

TEST_F(ScriptRuntimeTest, AMissingRuntimeKeepsItsFilterOutAndSwitchesTheUsersEntryOff) {
  struct Case {
    const char* name;
    CLSID clsid;
    const char* vsScriptPath;  // null: unset
    int created;               // creations over two renders
    bool disabled;
  };
  const Case cases[] = {
      {"VSScript runtime named but missing", kVsScript, "/nonexistent/folder/VSScript.so", 0, true},
      {"VSScript runtime present", kVsScript, "/proc/self/exe", 2, false},
      // A relative name is never looked up through the search order: the
      // program's folder holds no runtime, so it is missing.
      {"VSScript runtime by bare name", kVsScript, "VSScript.dll", 0, true},
      {"AviSynth runtime missing", kAviSynth, nullptr, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFGManager::ResetScriptRuntimeTests();
    m_app.m_pSettings->m_filters.clear();
    AddOverride(c.clsid);
    if (c.vsScriptPath) {
      setenv("VSSCRIPT_PATH", c.vsScriptPath, 1);
    } else {
      unsetenv("VSSCRIPT_PATH");
    }
    // The second render reuses what the first found.
    int created = Render(c.clsid);
    if (c.vsScriptPath) setenv("VSSCRIPT_PATH", "/proc/self/exe", 1);
    created += Render(c.clsid);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(m_app.m_pSettings->m_filters.front()->fDisabled, c.disabled);
  }
}

}  // namespace
}  // namespace qmv::graph::testing
