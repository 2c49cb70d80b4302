// Private filters: their folder beside the program, the presence test and
// creation through the module's class factory with its debug lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "platform/base/debugapi.h"
#include "platform/com/atlbase.h"
#include "routing/QuorFilterSupport.h"
#include "routing/RecoverySource.h"
#include "routing/SourceRows.h"
#include "routing/SuiteDescriptors.h"
#include "routing/tests/PcmTestGraph.h"

namespace {

namespace fs = std::filesystem;

// {6B1D0C0E-3A55-4E8B-9B7E-2F6A91C0D101}: the test module's class, which is
// no filter (it answers IPersist only).
const GUID kModuleClass = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};

// Everything that touches the program's private folder is in this one test,
// so that no two processes of this binary share it at once.
TEST(QuorFilterSupport, PrivateFolderPresenceAndCreation) {
  // The same folder is needed in two spellings: this one with backslashes, as the program builds
  // its paths, and the native one below for the file operations.
  const CStringW folder = CStringW(GetExecutablePath(false)) + L"\\QuorFilters";
  EXPECT_EQ(folder + L"\\Quor-Lossless-Renderer.ax",
            QuorFilterSupport::PrivateFilterPath(L"Quor-Lossless-Renderer.ax"));
  EXPECT_EQ(folder + L"\\Quor-MOD.ax", QuorFilterSupport::ModSource::ModulePath());

  const fs::path native = fs::read_symlink("/proc/self/exe").parent_path() / "QuorFilters";
  // A folder left by an earlier run would make the first checks find a module.
  fs::remove_all(native);
  std::vector<std::wstring> lines;
  // The hook refers to the local list, so it has to be removed before the test ends. It is removed
  // right after the two creations whose lines are compared.
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.emplace_back(text); });

  // No folder: nothing installed, creation fails quietly with its line.
  EXPECT_FALSE(QuorFilterSupport::ModSource::IsInstalled());
  QuorFilterSupport::ModSource mod;
  EXPECT_EQ(CStringW(L"Quor-MOD Source"), mod.GetName());
  EXPECT_EQ(MERIT64_ABOVE_DSHOW + 0x100, mod.GetMerit());
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  EXPECT_EQ(E_FAIL, mod.Create(&filter, extra));
  // A null result pointer is refused without a debug line: the expected list below holds one line
  // for the call before it and none for this one.
  EXPECT_EQ(E_POINTER, mod.Create(nullptr, extra));

  // A folder named like the module is not the module.
  fs::create_directories(native / "Quor-MOD.ax");
  EXPECT_FALSE(QuorFilterSupport::ModSource::IsInstalled());

  // A module that makes the class but no filter: its own answer, and the
  // error mode is back as it was.
  fs::copy_file(QMV_COMTEST_LIB, native / "Quor-Lossless-Renderer.ax");
  EXPECT_TRUE(
      QuorFilterSupport::IsPrivateFilePresent(QuorFilterSupport::PrivateFilterPath(L"Quor-Lossless-Renderer.ax")));
  QuorFilterSupport::OptionalFilter optional(kModuleClass, L"Quor-Lossless-Renderer.ax",
                                             L"Quor-Lossless Audio Renderer", MERIT64_ABOVE_DSHOW);
  // The class factory's own error comes through unchanged, where a missing module gave E_FAIL.
  EXPECT_EQ(E_NOINTERFACE, optional.Create(&filter, extra));
  EXPECT_EQ(nullptr, filter.p);
  EXPECT_EQ(0u, GetThreadErrorMode());
  qmv::platform::SetDebugOutputHook(nullptr);

  // The order and the exact text count. The codes are those returned above: E_FAIL is 0x80004005
  // and E_NOINTERFACE is 0x80004002.
  const std::vector<std::wstring> expected = {
      L"Quor-MOD: optional filter unavailable (0x80004005); trying other sources\n",
      L"QMV-SENQ private Quor filter: Quor-Lossless Audio Renderer; path=" +
          std::wstring(folder + L"\\Quor-Lossless-Renderer.ax") + L"; result=0x80004002; trying other filters\n",
  };
  EXPECT_EQ(expected, lines);

  // The suite's pairs: offered only with their switch and both files; what
  // is not offered is blocked. Here the lossless renderer's file is present
  // and the lossy decoder's name is a folder.
  fs::create_directories(native / "Quor-Lossy-Decoder.ax");
  fs::copy_file(QMV_COMTEST_LIB, native / "Quor-Lossy-Renderer.ax");
  const CLSID kMod = {0x04775AC7, 0x335B, 0x41E0, {0xB3, 0x3C, 0xC6, 0xE7, 0x49, 0x90, 0x73, 0x7E}};
  // Keeps the list's order, so the comparisons below check the order of the rows as well as their
  // classes.
  auto clsids = [](const FilterDescriptorList& list) {
    std::vector<CLSID> out;
    for (const auto& f : list) out.push_back(f->GetCLSID());
    return out;
  };
  // An empty list passes too; the comparisons of the class lists are what show that the blocks are
  // there.
  auto blockedOnly = [](const FilterDescriptorList& list) {
    for (const auto& f : list)
      if (f->GetMerit() != MERIT64_DO_NOT_USE) return false;
    return true;
  };
  struct {
    const char* what;
    bool decoderFile;  // "Quor-Lossless-Decoder.ax" present too
    // The class kMod is blocked just in the case whose fifth switch is off.
    SuiteFilterSwitches switches;
    std::vector<CLSID> offered;       // appended to the transform list
    std::vector<CLSID> overrideList;  // blocked, front first
    // The blocked sources show up in the override list alone; the transform list gets blocks for
    // the decoders.
    std::vector<CLSID> transformBlocks;
  } const cases[] = {
      {"one file of the pair",
       false,
       {true, true, true, true, false},
       {},
       {kMod, CLSID_QuorLosslessDsdSource, CLSID_QuorLosslessApeSource, CLSID_QuorLossyDecoder,
        CLSID_QuorLosslessDecoder},
       {CLSID_QuorLossyDecoder, CLSID_QuorLosslessDecoder}},
      {"both files, switch on",
       true,
       {true, false, true, false, true},
       {CLSID_QuorLosslessDecoder, CLSID_QuorLosslessRenderer},
       {CLSID_QuorLosslessDsdSource, CLSID_QuorLossyDecoder},
       {CLSID_QuorLossyDecoder}},
      {"both files, switch off",
       true,
       {false, false, true, true, true},
       {},
       {CLSID_QuorLosslessDsdSource, CLSID_QuorLosslessApeSource, CLSID_QuorLossyDecoder, CLSID_QuorLosslessDecoder},
       {CLSID_QuorLossyDecoder, CLSID_QuorLosslessDecoder}},
  };
  for (const auto& c : cases) {
    // The renderer's file stays from the steps above, so the decoder's file decides whether the
    // lossless pair is complete. The last case must leave it in place, because the source rows
    // further down need both files.
    fs::remove(native / "Quor-Lossless-Decoder.ax");
    if (c.decoderFile) fs::copy_file(QMV_COMTEST_LIB, native / "Quor-Lossless-Decoder.ax");
    FilterDescriptorList transform, override;
    // With a row in the list beforehand, the check shows that new rows go behind it. That row is
    // taken off again before the comparison.
    transform.push_back(std::make_unique<CFGFilterRegistry>(GUID_NULL));  // a row already there
    AppendSuiteAudioFilters(transform, c.switches);
    std::vector<CLSID> offered = clsids(transform);
    offered.erase(offered.begin());
    EXPECT_EQ(c.offered, offered) << c.what;
    for (const auto& f : transform) {
      // The registry row keeps a merit of its own and is no part of the suite.
      if (f->GetCLSID() == GUID_NULL) continue;
      EXPECT_EQ(kSuitePairMerit, f->GetMerit()) << c.what;
    }
    FilterDescriptorList blockedTransform;
    BlockUnofferedSuiteFilters(blockedTransform, override, c.switches);
    EXPECT_EQ(c.overrideList, clsids(override)) << c.what;
    EXPECT_EQ(c.transformBlocks, clsids(blockedTransform)) << c.what;
    EXPECT_TRUE(blockedOnly(override) && blockedOnly(blockedTransform)) << c.what;
    if (!c.offered.empty()) {
      // The first element is the registry row, so the decoder is the second and the renderer the
      // third.
      const CFGFilter& decoder = **std::next(transform.begin());
      EXPECT_EQ(CStringW(L"Quor-Lossless Audio Decoder"), decoder.GetName());
      ASSERT_EQ(16u, decoder.GetTypes().size());  // eight major/subtype pairs
      const GUID alac = {0x63616C61, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
      // The types are stored flat, major type and subtype in turn, so index 1 is the subtype of
      // the first pair.
      EXPECT_EQ(alac, decoder.GetTypes()[1]);
      EXPECT_EQ(CStringW(L"Quor-Lossless Audio Renderer"), (*std::next(transform.begin(), 2))->GetName());
    }
  }
  // The lossy renderer's file is present, so the folder in the decoder's place is what makes the
  // pair unavailable.
  EXPECT_FALSE(IsLossyPairAvailable({false, true, false, false, false})) << "a folder is no module";

  // The set-up step's rows that need the lossless pair (both files are there
  // now): the module's sources, the last added first, and a CUE album's WAVE
  // source in front of them.
  const CLSID kShn = {0xE0C06F83, 0xB4D0, 0x4BDF, {0xA1, 0x28, 0xF6, 0x26, 0x13, 0xDA, 0xD7, 0x4D}};
  const CLSID kWv = {0x909FB267, 0xE553, 0x4D45, {0xAD, 0xE5, 0x7B, 0xB5, 0x37, 0x63, 0xA7, 0x63}};
  const CLSID kOfr = {0xF472DD59, 0xBA2C, 0x4935, {0x88, 0x71, 0xB5, 0x97, 0x68, 0x4F, 0x81, 0xA6}};
  const CLSID kCueWav = {0x7B21D743, 0x0D12, 0x4BBF, {0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04}};
  // The folder does not exist: the rows follow from the inputs, and no album file has to be there
  // to be opened.
  const CStringW album = CStringW((fs::temp_directory_path() / "no-such-folder" / "Album.wav").wstring().c_str());
  auto rows = [](const wchar_t* path, const CStringW& companion, bool lossless, bool ape, bool dsd, bool preview) {
    RoutedSourceInputs in;
    in.mediaPath = path;
    in.companionPath = companion;
    // A companion sheet makes this track 2 of an album; without one the track number is 0.
    in.cueTrack = companion.IsEmpty() ? 0 : 2;
    in.traQuorLossless = lossless;
    in.srcQuorApe = ape;
    in.srcQuorDsd = dsd;
    in.preview = preview;
    return in;
  };
  struct {
    const char* what;
    RoutedSourceInputs in;
    // Both the lossless switch being off and a preview empty the list, even with the APE and DSD
    // switches on. The two album cases use the same path and differ in the sheet, which is what
    // brings in kCueWav.
    std::vector<CLSID> source;
  } const rowCases[] = {
      {"lossless sources",
       rows(L"C:\\a.ape", L"", true, true, false, false),
       {CLSID_QuorLosslessApeSource, kOfr, kWv, kShn}},
      {"with DSD", rows(L"C:\\a.dsf", L"", true, false, true, false), {CLSID_QuorLosslessDsdSource, kOfr, kWv, kShn}},
      {"switch off", rows(L"C:\\a.ape", L"", false, true, true, false), {}},
      {"preview", rows(L"C:\\a.flac", L"", true, true, true, true), {}},
      {"CUE album",
       rows(album, album.Left(album.GetLength() - 4) + L".cue", true, false, false, false),
       {kCueWav, kOfr, kWv, kShn}},
      {"the album's file on its own", rows(album, L"", true, false, false, false), {kOfr, kWv, kShn}},
  };
  for (const auto& c : rowCases) {
    FilterDescriptorList source, transform;
    BuildRoutedSourceRows(c.in, source, transform);
    EXPECT_EQ(c.source, clsids(source)) << c.what;
    // Source routing must leave the transform list alone.
    EXPECT_TRUE(transform.empty()) << c.what;
    for (const auto& f : source) {
      if (f->GetCLSID() == kWv) {
        // Tied to its extension, this row cannot claim other files although it stands in the list
        // for them.
        EXPECT_EQ(std::vector<CStringW>{L".wv"}, f->m_extensions);
      }
      if (f->GetCLSID() == CLSID_QuorLosslessDsdSource) {
        EXPECT_EQ(5u, f->m_extensions.size());
      }
    }
  }

  // The recovery source: a folder of its name is no module; the module's
  // filter is added, loads the file and has its output rendered.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ProbeRecoverySource());
  fs::create_directories(native / "Quor-Tessaroute.ax");
  EXPECT_FALSE(IsRecoverySourceAvailable());
  // The folder has to go first, since the module is copied to the same name.
  fs::remove(native / "Quor-Tessaroute.ax");
  fs::copy_file(QMV_RECOVERY_TEST_MODULE, native / "Quor-Tessaroute.ax");
  EXPECT_TRUE(IsRecoverySourceAvailable());
  struct {
    const char* mode;  // the stand-in module's behaviour
    HRESULT expected;
    // A filter whose output cannot be rendered stays in the graph, while one that cannot load a
    // file is not left there.
    bool added;
  } const recoveries[] = {
      {"", S_OK, true},
      {"no-output", VFW_E_CANNOT_RENDER, true},
      {"no-filesource", E_NOINTERFACE, false},
  };
  for (const auto& r : recoveries) {
    // The module reads the variable when it creates a filter and when it loads, so the mode must
    // be set before the insertion.
    setenv("QMV_RECOVERY_TEST", r.mode, 1);
    routingtest::TestGraph graph;
    auto* recorder = new routingtest::ByteRecorder();
    ATL::CComPtr<IBaseFilter> holder(recorder);
    // The recorder is added first so that rendering the source's output finds it in the graph.
    ASSERT_EQ(S_OK, graph.builder->AddFilter(recorder, L"recorder"));
    EXPECT_EQ(r.expected, InsertRecoverySource(graph.builder, L"C:\\broken.mkv")) << r.mode;
    ATL::CComPtr<IBaseFilter> added;
    EXPECT_EQ(r.added, SUCCEEDED(graph.builder->FindFilterByName(L"Quor-Tessaroute recovery source", &added)))
        << r.mode;
    if (r.expected == S_OK) {
      ASSERT_TRUE(graph.RunToCompletion()) << r.mode;
      graph.control->Stop();
      std::vector<BYTE> expected;
      // Mirrors the module's output: three blocks of 200 bytes holding 0x10, 0x11 and 0x12, so 600
      // bytes in order.
      for (int i = 0; i < 3; ++i) expected.insert(expected.end(), 200, BYTE(0x10 + i));
      EXPECT_TRUE(expected == recorder->Bytes()) << r.mode;
    }
  }
  // The same file answered true before, so its presence is not enough. This must come before the
  // variable is cleared.
  EXPECT_FALSE(IsRecoverySourceAvailable()) << "no-filesource is still set";
  unsetenv("QMV_RECOVERY_TEST");
  EXPECT_EQ(E_POINTER, InsertRecoverySource(nullptr, L"a.mkv"));
  fs::remove_all(native);
}

TEST(RecoverySource, RetryRequestAndMessage) {
  // One second in 100 ns units.
  const REFERENCE_TIME s = 10000000;
  struct {
    const char* what;
    RecoveryPlayback playback;
    // A retry goes on from the old position unless that lies in the last second: 59 s + 1 of 60 s
    // starts at 0, 59 s - 1 is kept. With an unknown duration, given as 0, there is no end to
    // compare with and the position stands.
    REFERENCE_TIME start;
    // The subtitles do not depend on the start: they are kept when a seekable file restarts at 0
    // and dropped when it was not seekable.
    bool subtitles;
  } const cases[] = {
      {"playing in the middle", {true, true, 30 * s, 60 * s}, 30 * s, true},
      {"within the last second", {true, true, 59 * s + 1, 60 * s}, 0, true},
      {"just before the last second", {true, true, 59 * s - 1, 60 * s}, 59 * s - 1, true},
      {"duration unknown", {true, true, 100 * s, 0}, 100 * s, true},
      {"at the start", {true, true, 0, 60 * s}, 0, true},
      {"not seekable", {true, false, 30 * s, 60 * s}, 0, false},
      {"nothing loaded", {false, false, 0, 0}, 0, false},
  };
  for (const auto& c : cases) {
    const auto request = MakeRecoveryOpenRequest(L"C:\\Video\\broken.mkv", c.playback, {L"C:\\Video\\b.srt"});
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(1u, request->fileNames.size());
    EXPECT_EQ(CStringW(L"C:\\Video\\broken.mkv"), request->fileNames[0]);
    EXPECT_TRUE(request->recovery) << c.what;
    EXPECT_FALSE(request->addToRecentFiles) << c.what;
    EXPECT_EQ(c.start, request->startPosition) << c.what;
    EXPECT_EQ(c.subtitles ? 1u : 0u, request->subtitleFileNames.size()) << c.what;
  }
  EXPECT_EQ(CStringW(L"Quor-Tessaroute is unavailable (0x80070002).\n\nCheck QuorFilters\\Quor-Tessaroute.ax and its "
                     L"matching runtime DLLs."),
            RecoveryUnavailableMessage(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
}

}  // namespace
