// The matrix route: mode words, the decision from extension and companion
// INI, the tool bar's track override, and the staged decision against the
// matrix filters' registration and stored settings, with its trace lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/base/debugapi.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"
#include "routing/AudioCdStore.h"
#include "routing/MatrixCommands.h"
#include "routing/MatrixRoute.h"
#include "routing/SourceRows.h"
#include "routing/SuiteRegistration.h"
#include "routing/tests/PcmTestGraph.h"
#include "routing/tests/TempFolderTest.h"

// The matrix FLAC source library, when the build has the matrix filters.
#ifndef QMV_MATRIX_FLAC_AX
#define QMV_MATRIX_FLAC_AX ""
#endif

namespace {

// Pins three lookups for the mode numbers 0 to 5. A number outside that range must not index past
// the names: 6 and -1 both give the short name "Unknown" and the registry word "bypass", the same
// word as stereo.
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

  // Each row asks whether a text found in the registry already stands for the mode. Case is
  // ignored and longer spellings such as "Dolby-Surround" count, but blanks are not trimmed, so
  // "pl2 " fails for mode 5. Empty text counts for stereo only. "ds" does not count for mode 3,
  // although DS is its short name, and mode 6 matches nothing, not even the "bypass" that the word
  // lookup returns for it.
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

// Both helpers judge text alone. The renderer value must be exactly "ac3" apart from case, so a
// blank on either side means the other renderer.
TEST(MatrixModeWords, OutputRendererAndExtensions) {
  struct {
    const wchar_t* text;
    bool ac3;
  } const renderers[] = {{L"ac3", true},   {L"AC3", true}, {L"aC3", true}, {L"ac3 ", false},
                         {L" ac3", false}, {L"", false},   {L"ac", false}, {L"pcm", false}};
  for (const auto& c : renderers) EXPECT_EQ(c.ac3, IsAc3OutputRenderer(c.text)) << CStringA(c.text);

  // The extension is what follows the last dot of the last path part, with both slash kinds ending
  // a folder name. In "C:\x.flac\song" the dot belongs to the folder, so the file has no
  // extension, and "a.flac.ini" counts as .ini.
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
  // All six fields change under one hold of the lock, so that a reader taking the same mutex
  // cannot pair the new track with the old mode.
  std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
  TrackMatrixOverride& record = TrackMatrixOverride::Instance();
  record.active = active;
  record.matrixRequested = requested;
  record.mode = mode;
  record.companionPath = companion;
  record.mediaPath = media;
  record.cueTrack = track;
}

// The override lives as long as the process, not the test, so each test on this fixture ends by
// switching it off. Otherwise one left active could still apply to a path that a later test
// builds.
class MatrixRouteTest : public TempFolderTest {
 protected:
  void TearDown() override {
    SetOverride(false, false, 0, L"", L"", 0);
    TempFolderTest::TearDown();
  }
};

// Runs the decision on real files, since the result depends on which INI lies beside the media or
// its companion. The INI name is the full file name plus ".ini", as in "song.flac.ini".
TEST_F(MatrixRouteTest, DecisionFromCompanionIni) {
  const CStringW flac = Write("song.flac");
  Write("song.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW wav = Write("album.wav");
  const CStringW cue = Write("album.cue");
  // The track section outranks the album section: track 2 gets SQ although the album says
  // enabled=0, while track 1 has no section of its own and stays off.
  Write("album.cue.ini", "[quor-matrix]\nenabled=0\n[track 2]\nenabled=1\nmode=sq\n");
  const CStringW bare = Write("bare.m4a");
  const CStringW mp3 = Write("song.mp3");
  // This INI would ask for pl2 if it were read. The mp3 case expects an empty INI path and mode 0,
  // which shows that the extension is checked first.
  Write("song.mp3.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  const CStringW stereo = Write("stereo.wav");
  Write("stereo.wav.ini", "[quor-matrix]\nenabled=1\n");

  // The expected values follow the order of the decision's fields: native source, matrix
  // requested, mode, INI path, reason. Being off still reports the INI that said so, while having
  // no INI leaves the path empty.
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

// An override applies only if it is active, the source is native, and companion, media and track
// all agree. Each row that is refused breaks one of these conditions or asks for the audio file
// without its cue sheet.
TEST_F(MatrixRouteTest, TrackOverrideAppliesToItsTrackOnly) {
  const CStringW wav = Write("album.wav");
  const CStringW cue = Write("album.cue");
  Write("album.cue.ini", "[quor-matrix]\nenabled=1\nmode=sq\n");
  const CStringW mp3 = Write("song.mp3");
  // Only the override gets the upper-case paths. The decision is asked with the real spelling, so
  // its INI can still be found on a file system that tells case apart, and the comparison itself
  // must ignore case.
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
    // Requested=false and mode 4 differ from both fields of the album INI, which asks for mode 1.
    // An override that was applied therefore shows in each of them, and one that was wrongly
    // applied cannot go unnoticed.
    SetOverride(c.active, false, 4, c.overrideCompanion, c.overrideMedia, c.overrideTrack);
    MatrixRouteDecision d = DecideMatrixRoute(c.companion, c.media, c.track);
    // Kept because the call edits the decision in place. A refused override must leave it as it
    // was, and an applied one must still keep the INI path.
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

// Says what a class id points at: nothing, a file supplied by the test, or the built FLAC library.
// The last can really be created and offers mode control per instance; the plain file only makes
// the class look registered.
enum class Registration { None, Plain, WithModeControl };

// Puts one class into a known registration state. WithModeControl needs the build to supply the
// library path, so callers check that first. A failed ASSERT leaves only this helper, and the
// calling test carries on.
void RegisterClass(const CLSID& clsid, Registration how, const CStringW& plainFile) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(clsid, &text));
  const CStringW key = CStringW(L"CLSID\\") + text;
  // StringFromCLSID hands over memory that the caller must free; the key already holds its own
  // copy of the text.
  CoTaskMemFree(text);
  // Removing the whole tree first makes the result independent of earlier cases, and makes None
  // simply the case that stops here.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  if (how == Registration::None) return;
  const CStringW file = how == Registration::Plain ? plainFile : CStringW(QMV_MATRIX_FLAC_AX);
  // The registry takes the size in bytes with the closing null included, hence one more than the
  // length, times the character size.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, REG_SZ, static_cast<LPCWSTR>(file),
                            DWORD((file.GetLength() + 1) * sizeof(wchar_t))));
}

// Gives nullopt when the value is missing, is not a string or does not fit the buffer, so a test
// can tell "no value" from an empty one.
std::optional<std::wstring> StoredMatrixValue(const wchar_t* name) {
  wchar_t text[128];
  // RegGetValueW expects the buffer size in bytes, not characters, and RRF_RT_REG_SZ makes it
  // refuse other value types.
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(text);
}

// A null value means that the setting must not exist, which the tables use to check the defaults.
// It is deleted rather than stored as an empty text, since the two are different states.
void StoreMatrixValue(const wchar_t* name, const wchar_t* value) {
  if (!value) {
    HKEY key;
    // If the key cannot be opened, the helper leaves it at that: on a fresh registry there is no
    // key yet and so nothing to delete.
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
  // The file name alone has 300 characters, more than the 260 of MAX_PATH, whatever the length of
  // the temporary folder.
  const CStringW longPath = folder + L"/" + CStringW(L'x', 300);

  // The check is about existence, not about being loadable: a folder counts as well. The running
  // test program serves as a file that is sure to be there.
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
    // An absent optional leaves the key deleted, while an empty string writes an empty value. Both
    // must count as unregistered, but they reach that answer from different registry contents.
    if (c.value) {
      ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, static_cast<LPCWSTR>(*c.value),
                                               DWORD((c.value->GetLength() + 1) * sizeof(wchar_t))));
    }
    EXPECT_EQ(c.registered, HasInprocServerFile(probe)) << c.what;
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  EXPECT_FALSE(HasInprocServerFile(GUID_NULL));
}

// Follows the whole staged decision: request from the INI, registered classes, stored mode, and
// the debug lines in their order. Each case checks the returned route, what was left in the
// registry and what was traced.
TEST_F(MatrixRouteTest, StagedDecisionOutcomes) {
  // Cases with mode control have to create the real source, which is impossible without its
  // library. The skip comes before CoInitializeEx, so it leaves no unbalanced COM initialisation
  // behind.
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

  // Without per-instance control the source plays with the stored mode, so a text that does not
  // match is rewritten: "ds" fails the match for mode 3 and becomes "surround". With control, the
  // stored "sq" stays and the source plays pl2. Nothing is rewritten when a class is missing. If
  // the renderer is missing and the stored mode is also wrong, the mode is the reason given.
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
    // All five classes are cleared before the case registers its own pair, so a source or renderer
    // left by the previous case cannot stand in for a missing one.
    for (const CLSID* clsid : {&kFlac, &kAlac, &kWav, &kPcm, &kAc3}) RegisterClass(*clsid, R::None, plainFile);
    RegisterClass(c.source, c.sourceReg, plainFile);
    RegisterClass(c.renderer, c.rendererReg, plainFile);
    StoreMatrixValue(L"OutputRenderer", c.outputRenderer);
    StoreMatrixValue(L"Mode", c.storedMode);

    std::vector<std::wstring> lines;
    // The hook collects into a local vector by reference, so it is removed right after the call,
    // before that vector goes out of scope. Only the lines of this one decision are caught.
    qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.emplace_back(text); });
    const StagedMatrixRoute staged = DecideStagedMatrixRoute(L"", c.media, 0);
    qmv::platform::SetDebugOutputHook(nullptr);

    EXPECT_EQ(c.decided, staged.decided) << c.what;
    EXPECT_EQ(c.selected, staged.selected) << c.what;
    EXPECT_EQ(CStringW(c.reason), staged.reason) << c.what;
    EXPECT_EQ(CStringW(c.configured), staged.configuredMode) << c.what;
    const auto after = StoredMatrixValue(L"Mode");
    EXPECT_EQ(c.modeAfter ? std::optional<std::wstring>(c.modeAfter) : std::nullopt, after) << c.what;
    // Must stop the test when it fails, because the next check reads the first line.
    ASSERT_FALSE(lines.empty()) << c.what;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The rest of the intent line is left open.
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
    // The stage 6 line appears only when the registry was written, and it pushes the closing stage
    // 4 line back by one. The order is intent, stage 8, stage 4 for three lines, or intent, stage
    // 8, stage 6, stage 4 for four.
    const size_t stage4 = c.stage6 ? 3 : 2;
    ASSERT_EQ(stage4 + 1, lines.size()) << c.what;
    if (c.stage6) {
      EXPECT_EQ(c.stage6, lines[2]) << c.what;
    }
    // The stage 4 line is rebuilt from the case, except for the mode, which comes from the
    // returned route. A mode that is wrong in both places would not show here but in the
    // configured text checked above.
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

// ------------------------------------------------------------ the Matrix button and menu

TEST(MatrixCommands, SourceKinds) {
  struct {
    const wchar_t* path;
    int kind;
  } const cases[] = {
      {L"C:\\Music\\track.FLAC", 1}, {L"a.wav", 2}, {L"a.M4A", 3}, {L"a.mp3", 0},      {L"C:\\x.flac\\song", 0},
      {L"/m/x.wav/song", 0},         {L"song", 0},  {L"", 0},      {L"a.flac.ini", 0}, {L"C:\\a.b\\c.m4a", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind, NativeMatrixSourceKind(c.path)) << CStringA(c.path);
}

// The items name files that the test does not create, so the answer has to come from the path
// text, the registered classes and the OutputRenderer value.
TEST_F(MatrixRouteTest, AvailabilityOfTheMatrixButton) {
  const CStringW present = Write("module.ax");
  using R = Registration;
  // A native file needs its own source class, a CD track needs the transform instead, and both
  // need the renderer that is chosen in the settings. The other renderer does not make up for it:
  // FLAC with only AC-3 registered is unavailable until the setting says "ac3".
  struct {
    const char* what;
    const wchar_t* item;
    const wchar_t* outputRenderer;
    R flac, transform, pcm, ac3;
    bool available;
  } const cases[] = {
      {"FLAC with source and renderer", L"C:\\Music\\track.FLAC", nullptr, R::Plain, R::None, R::Plain, R::None, true},
      {"FLAC without the renderer", L"C:\\track.flac", nullptr, R::Plain, R::None, R::None, R::Plain, false},
      {"FLAC with the AC-3 renderer chosen", L"C:\\track.flac", L"ac3", R::Plain, R::None, R::None, R::Plain, true},
      {"WAV without its source", L"C:\\track.wav", nullptr, R::Plain, R::Plain, R::Plain, R::Plain, false},
      {"dot only in a folder", L"C:\\x.flac\\track", nullptr, R::Plain, R::Plain, R::Plain, R::Plain, false},
      {"CD track: transform and renderer", L"D:\\Track01.CDA", nullptr, R::None, R::Plain, R::Plain, R::None, true},
      {"CD track without the transform", L"D:\\Track01.cda", nullptr, R::Plain, R::None, R::Plain, R::None, false},
      {"no item", L"", nullptr, R::Plain, R::Plain, R::Plain, R::Plain, false},
  };
  for (const auto& c : cases) {
    RegisterClass(CLSID_QuorMatrixFlacSource, c.flac, present);
    // The WAV source stays unregistered throughout, so the WAV row fails for that reason alone,
    // with the FLAC source and both renderers present.
    RegisterClass(CLSID_QuorMatrixWavSource, R::None, present);
    RegisterClass(CLSID_QuorMatrixPcmTransform, c.transform, present);
    RegisterClass(CLSID_QuorMatrixRendererFilter, c.pcm, present);
    RegisterClass(CLSID_QuorMatrixAc3RendererFilter, c.ac3, present);
    StoreMatrixValue(L"OutputRenderer", c.outputRenderer);
    EXPECT_EQ(c.available, IsMatrixRouteAvailableForItem(c.item)) << c.what;
  }
  for (const CLSID* clsid : {&CLSID_QuorMatrixFlacSource, &CLSID_QuorMatrixPcmTransform,
                             &CLSID_QuorMatrixRendererFilter, &CLSID_QuorMatrixAc3RendererFilter})
    RegisterClass(*clsid, R::None, present);
  EXPECT_FALSE(IsMatrixClassRegistered(GUID_NULL));
}

// The steps form one sequence and cannot be reordered: each starts from the override that the step
// before left behind, and only the first takes its state from the INI.
TEST_F(MatrixRouteTest, MenuChoicesBecomeTheTrackOverride) {
  const CStringW flac = Write("song.flac");
  Write("song.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");
  // Code 0 toggles, 1 is off, -1 drops the override, and the mode codes used here lie two above
  // the mode: 4 gives mode 2 and 2 gives mode 0. Off keeps the mode, so that a later toggle can
  // bring it back. An unknown code returns false and leaves the active override standing.
  struct {
    int code;
    bool reopen, active, requested;
    int mode;
  } const steps[] = {
      {0, true, true, false, 5},    // the click turns the INI's route off, keeping its mode
      {0, true, true, true, 5},     // and on again, from the override
      {4, true, true, true, 2},     // QS
      {1, true, true, false, 2},    // off keeps the mode
      {2, true, true, true, 0},     // stereo
      {9, false, true, true, 0},    // no such code: nothing changes
      {-1, true, false, false, 0},  // auto: the override goes
      {-2, false, false, false, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(s.reopen, ApplyTrackMatrixChoice(L"", flac, 0, s.code)) << s.code;
    const TrackMatrixOverride copy = TrackMatrixOverride::Copy();
    EXPECT_EQ(s.active, copy.active) << s.code;
    // Once the override is gone, its remaining fields carry no meaning and are not checked.
    if (!s.active) continue;
    EXPECT_EQ(s.requested, copy.matrixRequested) << s.code;
    EXPECT_EQ(s.mode, copy.mode) << s.code;
    EXPECT_TRUE(copy.Matches(L"", flac, 0)) << s.code;
  }
}

// Audio CD choices go to the store of the disc in the drive.
class MatrixCdChoiceTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Choices are stored in the registry, so one kept from an earlier run would change the results
    // expected here.
    RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey);
    // The image has 450 sectors of 2352 bytes. At 75 sectors a second that is six seconds, and the
    // tracks starting at 0, 2 and 4 seconds begin at sectors 0, 150 and 300, so each gets two
    // seconds.
    std::ofstream(m_dir / "disc.bin", std::ios::binary) << std::string(450 * 2352, '\0');
    const std::string tracks =
        "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
    std::ofstream(m_dir / "audio.cue") << tracks << "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n";
    // Same layout, but the third track holds data. This disc sits in drive T, where even a choice
    // for audio track 1 is refused.
    std::ofstream(m_dir / "mixed.cue") << tracks << "  TRACK 03 MODE1/2352\n    INDEX 01 00:04:00\n";
    // The variable puts the cue sheet into drive S, so the test needs no real drive. It is unset
    // again in TearDown, before the folder it points into goes away.
    setenv("QMV_CDROM_S", (m_dir / "audio.cue").c_str(), 1);
    setenv("QMV_CDROM_T", (m_dir / "mixed.cue").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QMV_CDROM_S");
    unsetenv("QMV_CDROM_T");
    RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey);
    TempFolderTest::TearDown();
  }
};

TEST_F(MatrixCdChoiceTest, ChoicesGoToTheAudioCdStore) {
  // The rows run in order against one store, and the last column is the mode of track 2
  // afterwards. Codes 0 and 8 are refused and must leave the previous choice alone: Pro Logic II
  // after the first row, off after the fifth. Track 4 does not exist on this disc of three, so it
  // is refused too.
  struct {
    const wchar_t* path;
    int code;
    bool stored;
    AudioCdMatrixMode resolved;
  } const cases[] = {
      {L"S:\\Track02.cda", 7, true, AudioCdProLogic2}, {L"S:\\Track02.cda", 0, false, AudioCdProLogic2},
      {L"S:\\Track02.cda", 3, true, AudioCdSQ},        {L"S:\\Track02.cda", 2, true, AudioCdStereo},
      {L"S:\\Track02.cda", 1, true, AudioCdOff},       {L"S:\\Track02.cda", 8, false, AudioCdOff},
      {L"S:\\Track02.cda", -1, true, AudioCdAuto},     {L"S:\\Track04.cda", 7, false, AudioCdAuto},
      {L"S:\\song.flac", 7, false, AudioCdAuto},       {L"T:\\Track01.cda", 7, false, AudioCdAuto},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.stored, ApplyCdMatrixChoice(c.path, c.code)) << CStringA(c.path) << " " << c.code;
    // Only the rows that name a CD track in drive S can be checked against the store; the others
    // end with the return value.
    if (CStringW(c.path).Left(2) != L"S:" || CStringW(c.path).Find(L".cda") < 0) continue;
    // Settings are looked up by the table of contents, so the disc is read again and the stored
    // choice has to be found from the disc itself.
    const DriveCdToc drive = ReadDriveCdToc(L'S');
    ASSERT_TRUE(drive.valid);
    const AudioCdSettings settings = LoadAudioCdSettings(drive.toc);
    // A track without an entry counts as automatic. The check therefore holds whether choosing
    // auto removes the entry or stores it.
    EXPECT_EQ(c.resolved, settings.trackModes.count(2) ? settings.trackModes.at(2) : AudioCdAuto)
        << CStringA(c.path) << " " << c.code;
  }
}

TEST(MatrixCommands, StatusNameOfTheSoundingMode) {
  using routingtest::ByteRecorder;
  using routingtest::TestGraph;
  EXPECT_EQ(CStringW(), MatrixModeDisplayName(nullptr));
  // The stub filter has no mode control, so the name comes from the stored mode once a filter name
  // marks a matrix source. That name is compared with case, the stored text without. The long
  // words "prologic2" and "dolby-surround" give only the general "Quor-Matrix", although they
  // count as a match for their modes elsewhere.
  struct {
    const char* what;
    const wchar_t* filterName;
    const wchar_t* storedMode;  // null: none
    const wchar_t* expected;
  } const cases[] = {
      {"no matrix source", L"Quor-Matrix Renderer", L"pl2", L""},
      {"pl2 stored", L"Quor-Matrix FLAC", L"pl2", L"Dolby Pro Logic II"},
      {"the long word", L"Quor-Matrix WAV source", L"prologic2", L"Quor-Matrix"},
      {"dolby-surround", L"Quor-Matrix ALAC", L"dolby-surround", L"Quor-Matrix"},
      {"ds", L"Quor-Matrix ALAC", L"DS", L"Dolby Surround"},
      {"bypass", L"Quor-Matrix FLAC", L"Bypass", L"Stereo"},
      {"qs", L"Quor-Matrix FLAC", L"qs", L"Quadraphonic QS"},
      {"nothing stored", L"Quor-Matrix FLAC", nullptr, L"Quor-Matrix"},
      {"name in another case", L"quor-matrix flac", L"pl2", L""},
  };
  for (const auto& c : cases) {
    StoreMatrixValue(L"Mode", c.storedMode);
    // A new graph for each case keeps the filter of the previous case from being found first.
    TestGraph graph;
    auto* filter = new ByteRecorder();
    // The holder keeps its own reference, so the filter outlives a failed AddFilter and is
    // released at the end of each round.
    ATL::CComPtr<IBaseFilter> holder(filter);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, c.filterName));
    EXPECT_EQ(CStringW(c.expected), MatrixModeDisplayName(graph.builder)) << c.what;
  }

  // A source's own mode wins over the stored one.
  if (!*QMV_MATRIX_FLAC_AX) return;
  // The stored mode is set to something other than the pl1 given to the source below, so the name
  // shows which of the two was used.
  StoreMatrixValue(L"Mode", L"sq");
  RegisterClass(CLSID_QuorMatrixFlacSource, Registration::WithModeControl, L"");
  {
    // The inner block releases graph, source and control before the class is unregistered after
    // it.
    TestGraph graph;
    ATL::CComPtr<IBaseFilter> source;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuorMatrixFlacSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&source)));
    // The smart pointer asks the source for the interface and stays null if it is not offered,
    // which the next line tests before the pointer is used.
    ATL::CComQIPtr<IQuorMatrixModeControl> control(source);
    ASSERT_TRUE(control);
    ASSERT_EQ(S_OK, control->SetMode(L"pl1"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"Quor-Matrix FLAC"));
    EXPECT_EQ(CStringW(L"Dolby Pro Logic"), MatrixModeDisplayName(graph.builder));
  }
  RegisterClass(CLSID_QuorMatrixFlacSource, Registration::None, L"");
}

// ------------------------------------------------------------ source rows of the set-up step

TEST_F(MatrixRouteTest, SourceRowsForTheOpenedFile) {
  // The class ids are spelled out here, so a row that changes its id is noticed instead of being
  // compared with itself.
  const CLSID kRar = {0x9FFE11D2, 0x29F2, 0x463F, {0xAD, 0x5F, 0xC0, 0x4A, 0x5E, 0xE2, 0xE5, 0x8D}};
  const CLSID kCdda = {0x54A35221, 0x2C8D, 0x4A31, {0xA5, 0xDF, 0x6D, 0x80, 0x98, 0x47, 0xE3, 0x93}};
  const CLSID kCdxa = {0xD367878E, 0xF3B8, 0x4235, {0xA9, 0x68, 0xF3, 0x78, 0xEF, 0x1B, 0x9A, 0x44}};
  const CLSID kVts = {0x773EAEDE, 0xD5EE, 0x4FCE, {0x9C, 0x8F, 0xC4, 0xF5, 0x3D, 0x0A, 0x2F, 0x73}};
  const CLSID kDsmSource = {0x803E8280, 0xF3CE, 0x4201, {0x98, 0x2C, 0x8C, 0xD8, 0xFB, 0x51, 0x20, 0x04}};
  const CLSID kDsmSplitter = {0x0912B4DD, 0xA30A, 0x4568, {0xB5, 0x90, 0x71, 0x79, 0xEB, 0xB4, 0x20, 0xEC}};
  const CLSID kCddaPcm = {0x5D47B9A1, 0x5A07, 0x477A, {0x9E, 0x78, 0x70, 0xE8, 0xC9, 0xA9, 0x6B, 0x10}};

  const CStringW plain = Write("module.ax");
  // The capital extension is deliberate: the matrix row must carry ".WAV" exactly as the path
  // spells it.
  const CStringW wav = Write("Album.WAV");
  const CStringW cue = Write("Album.cue");
  Write("Album.cue.ini", "[quor-matrix]\nenabled=1\nmode=sq\n");
  RegisterClass(CLSID_QuorMatrixWavSource, Registration::Plain, plain);
  RegisterClass(CLSID_QuorMatrixRendererFilter, Registration::Plain, plain);
  // The stored mode already equals the one in the INI. The plain file offers no mode control, so
  // this lets the matrix be selected without rewriting the registry.
  StoreMatrixValue(L"Mode", L"sq");
  StoreMatrixValue(L"OutputRenderer", nullptr);

  // One flag drives all five source switches, so a row shows either everything on or everything
  // off.
  auto inputs = [](const wchar_t* path, bool preview, bool on) {
    RoutedSourceInputs in;
    in.mediaPath = path;
    in.preview = preview;
    in.srcCdda = in.srcCdxa = in.srcRfs = in.srcVts = in.srcDsm = on;
    return in;
  };
  // The audio file has no INI of its own, so the request can only come through the companion.
  // Track 2 has no section there and takes the album's SQ.
  RoutedSourceInputs album = inputs(wav, false, true);
  album.companionPath = cue;
  album.cueTrack = 2;
  // Kept apart because it combines two things: the switch is off and the extension is in capitals,
  // yet the splitter row must still appear.
  RoutedSourceInputs dsmOff = inputs(L"C:\\a.DSM", false, false);

  // The lists are compared with their order. A preview brings the general readers even with the
  // switches off, but not the two CD audio rows. The album case puts the matrix source ahead of
  // those readers and adds its renderer as a transform row.
  struct {
    const char* what;
    RoutedSourceInputs in;
    std::vector<CLSID> source, transform;
  } const cases[] = {
      {"a URL gets nothing", inputs(L"http://host/a.rar", false, true), {}, {}},
      {"an empty path gets nothing", inputs(L"", false, true), {}, {}},
      {"a common extension: no readers", inputs(L"C:\\a.flac", false, true), {}, {}},
      {"an unusual extension: RAR, CD-XA, VTS", inputs(L"C:\\a.xyz", false, true), {kRar, kCdxa, kVts}, {}},
      {"switches off", inputs(L"C:\\a.xyz", false, false), {}, {}},
      {"preview: readers whatever the switches", inputs(L"C:\\a.xyz", true, false), {kRar, kCdxa, kVts}, {}},
      {"a CD track", inputs(L"D:\\Track01.cda", false, true), {kCddaPcm, kRar, kCdda, kCdxa, kVts}, {}},
      {"a CD track in a preview", inputs(L"D:\\Track01.cda", true, false), {kRar, kCdxa, kVts}, {}},
      {"DSM with its switch", inputs(L"C:\\a.dsm", false, true), {kRar, kCdxa, kVts, kDsmSource}, {kDsmSplitter}},
      {"DSM without it: the splitter at low merit", dsmOff, {}, {kDsmSplitter}},
      {"an album track asking for the matrix",
       album,
       {CLSID_QuorMatrixWavSource, kRar, kCdxa, kVts},
       {CLSID_QuorMatrixRendererFilter}},
  };
  for (const auto& c : cases) {
    FilterDescriptorList source, transform;
    BuildRoutedSourceRows(c.in, source, transform);
    std::vector<CLSID> s, t;
    for (const auto& f : source) s.push_back(f->GetCLSID());
    for (const auto& f : transform) t.push_back(f->GetCLSID());
    EXPECT_EQ(c.source, s) << c.what;
    EXPECT_EQ(c.transform, t) << c.what;
    for (const auto& f : source) {
      if (f->GetCLSID() == kRar) {
        EXPECT_EQ(std::vector<CStringW>{L".rar"}, f->m_extensions) << c.what;
        EXPECT_EQ((std::vector<CStringW>{L"0,7,,526172211A0700", L"0,8,,526172211A070100"}), f->m_chkbytes);
      }
      // The matrix source has a merit of its own, while the other source rows share the plain "do
      // use" merit.
      if (f->GetCLSID() == CLSID_QuorMatrixWavSource) {
        EXPECT_EQ(kMatrixRowMerit, f->GetMerit());
        EXPECT_EQ(std::vector<CStringW>{L".WAV"}, f->m_extensions) << "as written in the path";
      } else {
        EXPECT_EQ(MERIT64_DO_USE, f->GetMerit()) << c.what;
      }
    }
    for (const auto& f : transform) {
      if (f->GetCLSID() == kDsmSplitter) {
        // The splitter is present with the switch on or off. The switch changes its name and its
        // merit: above the DirectShow filters when on, plain "do use" when off.
        EXPECT_EQ(c.in.srcDsm ? CStringW(L"QMV-KX DSM Splitter") : CStringW(L"QMV-KX DSM Splitter (low merit)"),
                  f->GetName());
        EXPECT_EQ(c.in.srcDsm ? MERIT64_ABOVE_DSHOW : MERIT64_DO_USE, f->GetMerit());
      } else {
        // One media type is passed as two GUIDs in a row, major type then subtype, so the count is
        // 2. The remaining transform row is the matrix renderer, which has to accept float audio.
        const GUID audioFloat[] = {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT};
        EXPECT_TRUE(f->MatchesMediaTypes(audioFloat, 2, true)) << c.what;
      }
    }
  }
  // Registrations outlive the test, so both classes are removed to keep later tests from finding
  // them.
  for (const CLSID* clsid : {&CLSID_QuorMatrixWavSource, &CLSID_QuorMatrixRendererFilter})
    RegisterClass(*clsid, Registration::None, plain);
}

}  // namespace
