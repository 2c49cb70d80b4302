// The routing installed into the graph managers: a playback graph manager
// made after the installation has the rows of the opened file, the suite's
// blocks and the player's settings switches behind them; without it those
// rows are absent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "filters/internal/dsm/DSMSplitter.h"
#include "filters/internal/readers/CDDAReader.h"
#include "graph/FGManagerCustom.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/modules/libloaderapi.h"
#include "routing/GraphWiring.h"
#include "routing/tests/ProgramFolderLock.h"
#include "routing/PcmSources.h"
#include "routing/SuiteDescriptors.h"

namespace {

using qmv::graph::testing::RegistryTest;

// The player's application with a new profile's switches.
class GraphWiringTest : public RegistryTest {
 protected:
  // The folder lock comes first because the tests need different program folders: one expects no
  // QuorFilters there, another creates it. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    m_folderLock = std::make_unique<routingtest::ProgramFolderLock>();
    ASSERT_TRUE(m_folderLock->Held());
    RegistryTest::SetUp();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    // The switch arrays run parallel to the key tables: SrcFilters[i] belongs to
    // kSourceFilterKeys[i], and likewise for the decoders.
    for (size_t i = 0; i < kSourceFilterCount; ++i) m_app.m_pSettings->SrcFilters[i] = kSourceFilterKeys[i].defaultOn;
    for (size_t i = 0; i < kDecoderFilterCount; ++i) m_app.m_pSettings->TraFilters[i] = kDecoderFilterKeys[i].defaultOn;
  }
  // The routing was installed with a raw pointer to these settings, so it is removed while they
  // still exist.
  void TearDown() override {
    RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  // A name that matches no key changes nothing and reports nothing, so a misspelt switch in a case
  // would go unnoticed here.
  void SetSourceSwitch(const wchar_t* name, bool on) {
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == name) m_app.m_pSettings->SrcFilters[i] = on;
  }
  // Members are destroyed in reverse order of declaration, so this one has to stay above m_app.
  std::unique_ptr<routingtest::ProgramFolderLock> m_folderLock;  // released last
  CVendrakeApp m_app;
};

// A merit of 0 means no filtering, so the function cannot be used to pick out rows whose merit is
// 0.
std::vector<CLSID> Classes(const std::list<std::unique_ptr<CFGFilter>>& list, UINT64 merit = 0) {
  std::vector<CLSID> out;
  for (const auto& f : list)
    if (!merit || f->GetMerit() == merit) out.push_back(f->GetCLSID());
  return out;
}

bool Has(const std::vector<CLSID>& list, const CLSID& clsid) {
  return std::find(list.begin(), list.end(), clsid) != list.end();
}

// present and absent are checked separately and need not cover the list: a source row named in
// neither is ignored.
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
    // The switch is set before installing, and the manager is made after both, so its rows reflect
    // this case.
    SetSourceSwitch(c.switchName, c.switchOn);
    if (c.installed) {
      InstallRoutingIntoGraph(m_app.m_pSettings.get());
    } else {
      RemoveRoutingFromGraph();
    }
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", c.media);
    // The base class starts the count at zero, so one reference is taken by hand; the matching
    // release destroys the manager. The class ids are copied out before that.
    manager->NonDelegatingAddRef();
    const std::vector<CLSID> sources = Classes(manager->SourceList());
    manager->NonDelegatingRelease();
    for (const CLSID& clsid : c.present) EXPECT_TRUE(Has(sources, clsid));
    for (const CLSID& clsid : c.absent) EXPECT_FALSE(Has(sources, clsid));
    // Turned back on so that a case with the switch off does not carry over into the next.
    SetSourceSwitch(c.switchName, true);
  }
}

TEST_F(GraphWiringTest, SuiteClassesWithoutTheirModulesAreBlocked) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "not installed");
    if (installed) {
      // Null settings are enough here, since the blocks must appear without any player switch.
      InstallRoutingIntoGraph(nullptr);
    } else {
      RemoveRoutingFromGraph();
    }
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", L"C:\\music\\song.mp3");
    manager->NonDelegatingAddRef();
    // Filtering by this merit matters: an ordinary row for the same class would not count as a
    // block.
    const std::vector<CLSID> blockedOverrides = Classes(manager->OverrideList(), MERIT64_DO_NOT_USE);
    const std::vector<CLSID> blockedTransforms = Classes(manager->TransformList(), MERIT64_DO_NOT_USE);
    manager->NonDelegatingRelease();
    // No QuorFilters folder beside the test: neither pair is offered.
    for (const CLSID& clsid : {CLSID_QuorLosslessDecoder, CLSID_QuorLossyDecoder}) {
      // One comparison covers both passes: the block must be there when installed and gone when
      // not. The installed pass runs first, so the second also proves that removal takes the
      // blocks away.
      EXPECT_EQ(installed, Has(blockedOverrides, clsid));
      EXPECT_EQ(installed, Has(blockedTransforms, clsid));
    }
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The QuorFilters folder beside the test program with the stand-in lossless
// modules in it, for as long as it lives.
class LosslessModules {
 public:
  // The link names the running program, so the folder is found whatever the working directory is.
  // Both module names are copies of one test module, and overwriting lets a run succeed after an
  // interrupted one left files behind.
  LosslessModules() : m_folder(fs::read_symlink("/proc/self/exe").parent_path() / "QuorFilters") {
    fs::create_directories(m_folder);
    for (const char* name : {"Quor-Lossless-Decoder.ax", "Quor-Lossless-Renderer.ax"})
      fs::copy_file(QMV_LOSSLESS_TEST_MODULE, m_folder / name, fs::copy_options::overwrite_existing);
  }
  // The error_code form does not throw, which a destructor must not do. A folder left behind would
  // break the test that expects the pair to be blocked.
  ~LosslessModules() {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  // What the stand-in renderer has been given.
  std::vector<BYTE> Rendered() const {
    // The bytes are kept inside the module, so this has to reach the same loaded instance that the
    // graph played through.
    HMODULE module = LoadLibraryW(CStringW((m_folder / "Quor-Lossless-Renderer.ax").c_str()));
    using Reader = size_t (*)(BYTE*, size_t, int);
    auto read = module ? reinterpret_cast<Reader>(GetProcAddress(module, "QmvTestRenderedBytes")) : nullptr;
    // An empty result differs from the sound written, so a module that fails to load fails the
    // comparison.
    if (!read) return {};
    // The first call, without a buffer, returns the size; the second fills the vector.
    std::vector<BYTE> bytes(read(nullptr, 0, 0));
    read(bytes.data(), bytes.size(), 1);
    return bytes;
  }

 private:
  fs::path m_folder;
};

// A stereo 16-bit 44.1 kHz WAVE file of `pcm`.
void WriteWave(const fs::path& path, const std::vector<BYTE>& pcm) {
  std::ofstream out(path, std::ios::binary);
  // Integers go out in the machine's own byte order, which fits the little-endian WAVE format only
  // on a little-endian machine.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus the sound. For 88200 bytes of sound it is 88236.
  out.write("RIFF", 4), u32(uint32_t(36 + pcm.size())), out.write("WAVE", 4);
  out.write("fmt ", 4), u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  out.write("data", 4), u32(uint32_t(pcm.size()));
  out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

}  // namespace

// An album track's WAVE file goes from the player's own CUE source straight
// to the lossless decoder and renderer the QuorFilters folder holds: every
// byte of the file's sound reaches the renderer.
TEST_F(GraphWiringTest, AnAlbumTrackPlaysThroughThePrivateLosslessPair) {
  // Declared first so that the folder is filled before the routing is installed, and stays until
  // the rendered bytes have been read.
  const LosslessModules modules;
  InstallRoutingIntoGraph(m_app.m_pSettings.get());
  const fs::path folder = fs::temp_directory_path() / ("qmv-graph-wiring-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<BYTE> pcm(44100 * 4 / 2);  // half a second
  // A varied pattern, starting 0, 221, 187, 153, makes shifted or swapped bytes show. It repeats
  // every 2048 bytes, but the final comparison also covers the length, so a lost repeat is caught
  // too.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = BYTE((i * 7919u) >> 3);
  WriteWave(folder / "album.wav", pcm);
  // The temporary stream closes at the end of the statement, so the sheet is complete on disk
  // before the graph opens it. The track starts at zero, which is why the whole file is expected.
  std::ofstream(folder / "album.cue") << "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const CStringW media((folder / "album.wav").c_str());
  const CStringW sheet((folder / "album.cue").c_str());

  auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", media, nullptr, false, false, sheet, 1);
  manager->NonDelegatingAddRef();
  {
    // The inner scope releases these interface pointers before the manager's own reference is
    // dropped below.
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph)));
    ASSERT_EQ(S_OK, graph->RenderFile(media, nullptr));
    std::vector<CStringW> names;
    ATL::CComPtr<IEnumFilters> filters;
    ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
    // Releasing f in the loop step empties it for the next call, as taking the address of a
    // CComPtr that still holds a pointer asserts.
    for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      // QueryFilterInfo adds a reference to the graph it returns; keeping it would stop the graph
      // from being destroyed.
      if (info.pGraph) info.pGraph->Release();
      names.push_back(info.achName);
    }
    for (const wchar_t* name : {L"Quor-Lossless Audio Decoder", L"Quor-Lossless Audio Renderer"})
      EXPECT_NE(std::find(names.begin(), names.end(), CStringW(name)), names.end()) << CStringA(name).GetString();
    ATL::CComQIPtr<IMediaControl> control(graph);
    ATL::CComQIPtr<IMediaEvent> events(graph);
    // Run may return S_FALSE while the graph is still changing state, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    // Gives up after 30 seconds instead of hanging. The event code is checked as well, because
    // playback that ends on an error also completes the wait.
    EXPECT_EQ(S_OK, events->WaitForCompletion(30000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    control->Stop();
    // The filters are gathered before any is removed, since removing one while enumerating puts
    // the enumerator out of step with the graph.
    std::vector<ATL::CComPtr<IBaseFilter>> all;
    filters.Release();
    graph->EnumFilters(&filters);
    for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
    for (auto& f : all) graph->RemoveFilter(f);
  }
  manager->NonDelegatingRelease();
  EXPECT_TRUE(modules.Rendered() == pcm) << "the renderer got other bytes";
  fs::remove_all(folder);
}
