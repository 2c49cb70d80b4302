// The matrix route: mode words, the decision from extension and companion
// INI, the tool bar's track override, and the staged decision against the
// matrix filters' registration and stored settings, with its trace lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/debugapi.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"
#include "routing/MatrixRoute.h"
#include "routing/SuiteRegistration.h"
#include "routing/tests/TempFolderTest.h"

// The matrix FLAC source library, when the build has the matrix filters.
#ifndef QMV_MATRIX_FLAC_AX
#define QMV_MATRIX_FLAC_AX ""
#endif

namespace {

TEST(MatrixModeWords, NamesWordsAndStoredTexts) {
  struct {
    int mode;
    const wchar_t* shortName;
    const wchar_t* word;
  } const names[] = {
      {0, L"Stereo", L"bypass"}, {1, L"SQ", L"sq"},   {2, L"QS", L"qs"},          {3, L"DS", L"surround"},
      {4, L"PL1", L"pl1"},       {5, L"PL2", L"pl2"}, {6, L"Unknown", L"bypass"}, {-1, L"Unknown", L"bypass"},
  };
  for (const auto& c : names) {
    EXPECT_STREQ(c.shortName, MatrixModeShortName(c.mode)) << c.mode;
    EXPECT_STREQ(c.word, MatrixModeRegistryWord(c.mode)) << c.mode;
  }

  struct {
    int mode;
    const wchar_t* text;
    bool matches;
  } const texts[] = {
      {0, L"", true},    {0, L"Stereo", true},    {0, L"BYPASS", true},
      {0, L"sq", false}, {1, L"SQ", true},        {1, L"", false},
      {2, L"qs", true},  {3, L"surround", true},  {3, L"Dolby-Surround", true},
      {3, L"ds", false}, {4, L"prologic1", true}, {4, L"pl2", false},
      {5, L"PL2", true}, {5, L"ProLogic2", true}, {5, L"pl2 ", false},
      {6, L"", false},   {6, L"bypass", false},
  };
  for (const auto& c : texts)
    EXPECT_EQ(c.matches, MatrixModeMatchesRegistryText(c.mode, c.text)) << c.mode << " '" << CStringA(c.text) << "'";
}

TEST(MatrixModeWords, OutputRendererAndExtensions) {
  struct {
    const wchar_t* text;
    bool ac3;
  } const renderers[] = {{L"ac3", true},   {L"AC3", true}, {L"aC3", true}, {L"ac3 ", false},
                         {L" ac3", false}, {L"", false},   {L"ac", false}, {L"pcm", false}};
  for (const auto& c : renderers) EXPECT_EQ(c.ac3, IsAc3OutputRenderer(c.text)) << CStringA(c.text);

  struct {
    const wchar_t* path;
    bool native;
  } const paths[] = {
      {L"C:\\Music\\a.flac", true},
      {L"C:\\Music\\a.FLAC", true},
      {L"a.Wav", true},
      {L"a.m4a", true},
      {L"a.mp3", false},
      {L"a.flac.ini", false},
      {L"C:\\x.flac\\song", false},
      {L"/music/x.flac/song", false},
      {L"flac", false},
      {L"", false},
  };
  for (const auto& c : paths) EXPECT_EQ(c.native, HasNativeMatrixSourceExtension(c.path)) << CStringA(c.path);
}

// Sets the process-wide override the way the playlist panel does.
void SetOverride(bool active, bool requested, int mode, const CStringW& companion, const CStringW& media, int track) {
  std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
  TrackMatrixOverride& record = TrackMatrixOverride::Instance();
  record.active = active;
  record.matrixRequested = requested;
  record.mode = mode;
  record.companionPath = companion;
  record.mediaPath = media;
  record.cueTrack = track;
}

class MatrixRouteTest : public TempFolderTest {
 protected:
  void TearDown() override {
    SetOverride(false, false, 0, L"", L"", 0);
    TempFolderTest::TearDown();
  }
};

TEST_F(MatrixRouteTest, DecisionFromCompanionIni) {
  const CStringW flac = Write("song.flac");
  Write("song.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW wav = Write("album.wav");
  const CStringW cue = Write("album.cue");
  Write("album.cue.ini", "[quor-matrix]\nenabled=0\n[track 2]\nenabled=1\nmode=sq\n");
  const CStringW bare = Write("bare.m4a");
  const CStringW mp3 = Write("song.mp3");
  Write("song.mp3.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW stereo = Write("stereo.wav");
  Write("stereo.wav.ini", "[quor-matrix]\nenabled=1\n");

  struct {
    const char* what;
    CStringW companion, media;
    int track;
    MatrixRouteDecision expected;
  } const cases[] = {
      {"INI asks for pl2",
       L"",
       flac,
       0,
       {true, true, 5, flac + L".ini", L"Quor-Matrix requested (not activated by observer)"}},
      {"album INI, track 2 asks for SQ",
       cue,
       wav,
       2,
       {true, true, 1, cue + L".ini", L"Quor-Matrix requested (not activated by observer)"}},
      {"album INI, track 1 is off",
       cue,
       wav,
       1,
       {true, false, 0, cue + L".ini", L"Quor-Lossless requested (normal graph unchanged)"}},
      {"no INI", L"", bare, 0, {true, false, 0, L"", L"Quor-Lossless requested (normal graph unchanged)"}},
      {"enabled without a mode is stereo",
       L"",
       stereo,
       0,
       {true, true, 0, stereo + L".ini", L"Quor-Matrix requested (not activated by observer)"}},
      {"not a native extension, INI unread",
       L"",
       mp3,
       0,
       {false, false, 0, L"", L"Native Quor-Matrix source not available for this extension"}},
  };
  for (const auto& c : cases) {
    const MatrixRouteDecision d = DecideMatrixRoute(c.companion, c.media, c.track);
    EXPECT_EQ(c.expected.nativeSource, d.nativeSource) << c.what;
    EXPECT_EQ(c.expected.matrixRequested, d.matrixRequested) << c.what;
    EXPECT_EQ(c.expected.mode, d.mode) << c.what;
    EXPECT_EQ(c.expected.iniPath, d.iniPath) << c.what;
    EXPECT_EQ(c.expected.reason, d.reason) << c.what;
  }
}

TEST_F(MatrixRouteTest, TrackOverrideAppliesToItsTrackOnly) {
  const CStringW wav = Write("album.wav");
  const CStringW cue = Write("album.cue");
  Write("album.cue.ini", "[quor-matrix]\nenabled=1\nmode=sq\n");
  const CStringW mp3 = Write("song.mp3");
  CStringW upperCue = cue;
  upperCue.MakeUpper();
  CStringW upperWav = wav;
  upperWav.MakeUpper();

  struct {
    const char* what;
    bool active;
    CStringW overrideCompanion, overrideMedia;
    int overrideTrack;
    CStringW companion, media;
    int track;
    bool applied;
  } const cases[] = {
      {"its own track", true, cue, wav, 3, cue, wav, 3, true},
      {"paths in another case", true, upperCue, upperWav, 3, cue, wav, 3, true},
      {"the next track", true, cue, wav, 3, cue, wav, 4, false},
      {"the album's audio file on its own", true, cue, wav, 3, L"", wav, 0, false},
      {"inactive", false, cue, wav, 3, cue, wav, 3, false},
      {"a longer path", true, cue, wav + L"x", 3, cue, wav, 3, false},
      {"no native source", true, L"", mp3, 0, L"", mp3, 0, false},
  };
  for (const auto& c : cases) {
    SetOverride(c.active, false, 4, c.overrideCompanion, c.overrideMedia, c.overrideTrack);
    MatrixRouteDecision d = DecideMatrixRoute(c.companion, c.media, c.track);
    const MatrixRouteDecision before = d;
    EXPECT_EQ(c.applied, ApplyTrackMatrixOverride(c.companion, c.media, c.track, d)) << c.what;
    if (c.applied) {
      EXPECT_FALSE(d.matrixRequested) << c.what;
      EXPECT_EQ(4, d.mode) << c.what;
      EXPECT_EQ(CStringW(L"Track-scoped Matrix toolbar override"), d.reason) << c.what;
      EXPECT_EQ(before.iniPath, d.iniPath) << c.what;
    } else {
      EXPECT_EQ(before.matrixRequested, d.matrixRequested) << c.what;
      EXPECT_EQ(before.mode, d.mode) << c.what;
      EXPECT_EQ(before.reason, d.reason) << c.what;
    }
  }
}

enum class Registration { None, Plain, WithModeControl };

void RegisterClass(const CLSID& clsid, Registration how, const CStringW& plainFile) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(clsid, &text));
  const CStringW key = CStringW(L"CLSID\\") + text;
  CoTaskMemFree(text);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  if (how == Registration::None) return;
  const CStringW file = how == Registration::Plain ? plainFile : CStringW(QMV_MATRIX_FLAC_AX);
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, REG_SZ, static_cast<LPCWSTR>(file),
                            DWORD((file.GetLength() + 1) * sizeof(wchar_t))));
}

std::optional<std::wstring> StoredMatrixValue(const wchar_t* name) {
  wchar_t text[128];
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(text);
}

void StoreMatrixValue(const wchar_t* name, const wchar_t* value) {
  if (!value) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, name);
      RegCloseKey(key);
    }
    return;
  }
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, name, REG_SZ, value,
                                           DWORD((wcslen(value) + 1) * sizeof(wchar_t))));
}

TEST(SuiteRegistration, InprocServerFile) {
  const CLSID probe = {0x1C0FFEE0, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(probe, &text));
  const CStringW key = CStringW(L"CLSID\\") + text + L"\\InprocServer32";
  CoTaskMemFree(text);
  const CStringW folder = CStringW(std::filesystem::temp_directory_path().wstring().c_str());
  const CStringW longPath = folder + L"/" + CStringW(L'x', 300);

  struct {
    const char* what;
    std::optional<CStringW> value;
    bool registered;
  } const cases[] = {
      {"a server module", CStringW(std::filesystem::read_symlink("/proc/self/exe").wstring().c_str()), true},
      {"a folder", folder, true},
      {"a missing file", folder + L"/no-such-module.ax", false},
      {"an empty value", CStringW(), false},
      {"a path too long for its buffer", longPath, false},
      {"no key", std::nullopt, false},
  };
  for (const auto& c : cases) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    if (c.value) {
      ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, static_cast<LPCWSTR>(*c.value),
                                               DWORD((c.value->GetLength() + 1) * sizeof(wchar_t))));
    }
    EXPECT_EQ(c.registered, HasInprocServerFile(probe)) << c.what;
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  EXPECT_FALSE(HasInprocServerFile(GUID_NULL));
}

TEST_F(MatrixRouteTest, StagedDecisionOutcomes) {
  if (!*QMV_MATRIX_FLAC_AX) GTEST_SKIP() << "the build has no matrix source library";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const CStringW plainFile = Write("not-a-filter.ax");  // registered, yet creates nothing
  const CStringW pl2 = Write("pl2.flac");
  Write("pl2.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW upper = Write("UPPER.FLAC");
  Write("UPPER.FLAC.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW stereo = Write("stereo.flac");
  Write("stereo.flac.ini", "[quor-matrix]\nenabled=1\n");
  const CStringW ds = Write("ds.m4a");
  Write("ds.m4a.ini", "[quor-matrix]\nenabled=1\nmode=ds\n");
  const CStringW wav = Write("plain.wav");
  Write("plain.wav.ini", "[quor-matrix]\nenabled=1\nmode=sq\n");
  const CStringW off = Write("off.flac");

  const CLSID& kFlac = CLSID_QuorMatrixFlacSource;
  const CLSID& kAlac = CLSID_QuorMatrixAlacSource;
  const CLSID& kWav = CLSID_QuorMatrixWavSource;
  const CLSID& kPcm = CLSID_QuorMatrixRendererFilter;
  const CLSID& kAc3 = CLSID_QuorMatrixAc3RendererFilter;
  using R = Registration;
  const wchar_t* kSelected = L"Registered native source and matching configured mode";
  const wchar_t* kNotConfigured = L"Requested mode not configured in Quor-Matrix; per-instance control required";
  const wchar_t* kWritten = L"QMV-SENQ Quor-Matrix Stage6: configured registry mode for selected track\n";

  struct {
    const char* what;
    CStringW media;
    const wchar_t* outputRenderer;  // null: no value
    const wchar_t* storedMode;      // null: no value
    CLSID source;
    R sourceReg;
    CLSID renderer;
    R rendererReg;
    bool decided, selected;
    const wchar_t* reason;
    const wchar_t* modeAfter;   // null: still no value
    const wchar_t* configured;  // the mode text the source plays with
    const wchar_t* stage6;      // the stage 6 line, or null for none
  } const cases[] = {
      {"per-instance control leaves the stored mode alone", pl2, nullptr, L"sq", kFlac, R::WithModeControl, kPcm,
       R::Plain, true, true, kSelected, L"sq", L"pl2", nullptr},
      {"capital extension picks the FLAC source", upper, nullptr, nullptr, kFlac, R::WithModeControl, kPcm, R::Plain,
       true, true, kSelected, nullptr, L"pl2", nullptr},
      {"no control: stereo request rewrites pl2 to bypass", stereo, nullptr, L"pl2", kFlac, R::Plain, kPcm, R::Plain,
       true, true, kSelected, L"bypass", L"bypass", kWritten},
      {"no control: a stored ds becomes surround", ds, nullptr, L"ds", kAlac, R::Plain, kPcm, R::Plain, true, true,
       kSelected, L"surround", L"surround", kWritten},
      {"a stored mode that already counts is kept", ds, nullptr, L"Dolby-Surround", kAlac, R::Plain, kPcm, R::Plain,
       true, true, kSelected, L"Dolby-Surround", L"Dolby-Surround", nullptr},
      {"AC3 output", wav, L"AC3", L"sq", kWav, R::Plain, kAc3, R::Plain, true, true, kSelected, L"sq", L"sq", nullptr},
      {"ac3 with a space is the PCM renderer", wav, L"ac3 ", L"sq", kWav, R::Plain, kPcm, R::Plain, true, true,
       kSelected, L"sq", L"sq", nullptr},
      {"renderer unregistered, stored mode counts", wav, nullptr, L"SQ", kWav, R::Plain, kPcm, R::None, true, false,
       L"Quor-Matrix output renderer not registered", L"SQ", L"SQ", nullptr},
      {"renderer unregistered, stored mode does not count", wav, nullptr, L"qs", kWav, R::Plain, kPcm, R::None, true,
       false, kNotConfigured, L"qs", L"qs", nullptr},
      {"source unregistered", wav, nullptr, L"sq", kWav, R::None, kPcm, R::Plain, true, false,
       L"Native Quor-Matrix source not registered", L"sq", L"sq", nullptr},
      {"no INI: nothing staged", off, nullptr, L"qs", kFlac, R::WithModeControl, kPcm, R::Plain, false, false, L"",
       L"qs", L"", nullptr},
  };
  for (const auto& c : cases) {
    for (const CLSID* clsid : {&kFlac, &kAlac, &kWav, &kPcm, &kAc3}) RegisterClass(*clsid, R::None, plainFile);
    RegisterClass(c.source, c.sourceReg, plainFile);
    RegisterClass(c.renderer, c.rendererReg, plainFile);
    StoreMatrixValue(L"OutputRenderer", c.outputRenderer);
    StoreMatrixValue(L"Mode", c.storedMode);

    std::vector<std::wstring> lines;
    qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.emplace_back(text); });
    const StagedMatrixRoute staged = DecideStagedMatrixRoute(L"", c.media, 0);
    qmv::platform::SetDebugOutputHook(nullptr);

    EXPECT_EQ(c.decided, staged.decided) << c.what;
    EXPECT_EQ(c.selected, staged.selected) << c.what;
    EXPECT_EQ(CStringW(c.reason), staged.reason) << c.what;
    EXPECT_EQ(CStringW(c.configured), staged.configuredMode) << c.what;
    const auto after = StoredMatrixValue(L"Mode");
    EXPECT_EQ(c.modeAfter ? std::optional<std::wstring>(c.modeAfter) : std::nullopt, after) << c.what;
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(0u, lines[0].rfind(L"QMV-SENQ Quor-Matrix intent: file=" + std::wstring(c.media), 0)) << c.what;
    if (!c.decided) {
      EXPECT_EQ(1u, lines.size()) << c.what;  // the intent line alone
      continue;
    }
    EXPECT_EQ(c.source, staged.sourceClsid) << c.what;
    EXPECT_EQ(c.renderer, staged.rendererClsid) << c.what;
    EXPECT_EQ(std::wstring(L"QMV-SENQ QuorMatrix Stage8: output=") + (c.renderer == kAc3 ? L"AC-3" : L"PCM") + L"\n",
              lines.at(1))
        << c.what;
    const size_t stage4 = c.stage6 ? 3 : 2;
    ASSERT_EQ(stage4 + 1, lines.size()) << c.what;
    if (c.stage6) {
      EXPECT_EQ(c.stage6, lines[2]) << c.what;
    }
    CStringW expected;
    expected.Format(L"QMV-SENQ Quor-Matrix Stage4: file=%s; mode=%s; selected=%s; reason=%s\n",
                    static_cast<LPCWSTR>(c.media), MatrixModeShortName(staged.mode),
                    c.selected ? L"native matrix" : L"existing Quor-Lossless path", c.reason);
    EXPECT_EQ(std::wstring(expected), lines[stage4]) << c.what;
  }
  for (const CLSID* clsid : {&kFlac, &kAlac, &kWav, &kPcm, &kAc3}) RegisterClass(*clsid, R::None, plainFile);

  // URLs and empty paths decide nothing and say nothing.
  std::vector<std::wstring> lines;
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.emplace_back(text); });
  EXPECT_FALSE(DecideStagedMatrixRoute(L"", L"http://host/a.flac", 0).decided);
  EXPECT_FALSE(DecideStagedMatrixRoute(L"", L"", 0).decided);
  qmv::platform::SetDebugOutputHook(nullptr);
  EXPECT_TRUE(lines.empty());
  CoUninitialize();
}

}  // namespace
