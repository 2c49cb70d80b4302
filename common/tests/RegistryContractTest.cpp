// The registry contract: what every reader makes of stored values, and values
// written through the writer side read back through the reader side.
#include <gtest/gtest.h>

#include <optional>

#include "common/RegistryContract.h"

namespace qmv::contract {
namespace {

// The assertion ends this helper but not the calling test, which goes on after a failed write.
// SetText behaves alike.
void SetDword(const wchar_t* path, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path, name, REG_DWORD, &value, sizeof(value)), ERROR_SUCCESS);
}

// The stored size counts bytes and includes the terminator, hence the + 1.
void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

TEST(RegistryContract, NumbersMeanWhatTheReadersRulesSay) {
  struct Case {
    const Value* value;
    // An empty raw value stands for one that is missing from the registry.
    std::optional<DWORD> raw;
    std::int32_t meaning;
  };
  // Out-of-range gains take the default instead of the nearest limit: -4 gives 3, not -3. The
  // compensation gain differs, since 20 gives 12, and so does -1, which is stored as 0xFFFFFFFF,
  // while a missing value gives 0. Switches differ as well: music output is on for exactly 1, so 2
  // means off, but bit-perfect PCM is on for 7 too.
  const Case cases[] = {
      {&matrix::kRearGainDb, std::nullopt, 3},
      {&matrix::kRearGainDb, static_cast<DWORD>(-3), -3},
      {&matrix::kRearGainDb, 4, 3},
      {&matrix::kRearGainDb, static_cast<DWORD>(-4), 3},
      {&matrix::kSubwooferTrimDb, static_cast<DWORD>(-12), -12},
      {&matrix::kSubwooferTrimDb, static_cast<DWORD>(-13), 0},
      {&matrix::kSubwooferTrimDb, 5, 0},
      {&matrix::kSubwooferCrossoverHz, 80, 80},
      {&matrix::kSubwooferCrossoverHz, 100, 100},
      {&matrix::kSubwooferCrossoverHz, 90, 120},
      {&matrix::kSubwooferCrossoverHz, std::nullopt, 120},
      {&matrix::kAc3BitrateKbps, 448, 448},
      {&matrix::kAc3BitrateKbps, 447, 640},
      {&matrix::kAc3BitrateKbps, std::nullopt, 640},
      {&matrix::kMusicOutputEnabled, 1, 1},
      {&matrix::kMusicOutputEnabled, 2, 0},
      {&matrix::kBitPerfectPcm, std::nullopt, 1},
      {&matrix::kBitPerfectPcm, 7, 1},
      {&matrix::kBitPerfectPcm, 0, 0},
      {&matrix::kHdcdEnabled, std::nullopt, 1},
      {&matrix::kSubwooferEnabled, std::nullopt, 0},
      {&matrix::kPcmCompareEnabled, 2, 0},
      {&renderer::kStereo.bitPerfect, 2, 0},
      {&renderer::kStereo.bitPerfect, 1, 1},
      {&renderer::kAutoRouting, std::nullopt, 1},
      {&compensation::kGainHalfDb, std::nullopt, 0},
      {&compensation::kGainHalfDb, 20, 12},
      {&compensation::kGainHalfDb, static_cast<DWORD>(-1), 12},
      {&compensation::kFrequencyHz, std::nullopt, 18000},
      {&compensation::kHeadroom, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Interpret(*c.value, c.raw), c.meaning)
        << c.value->name << " raw " << (c.raw ? static_cast<long long>(*c.raw) : -1);
  }
}

TEST(RegistryContract, AValueOfAnotherTypeOrTooLongTakesTheDefault) {
  // The text "-2" would be a valid gain as a number, yet it is not converted: the type alone rules
  // it out and the default 3 applies.
  SetText(matrix::kPath, matrix::kRearGainDb.name, L"-2");
  EXPECT_EQ(ReadNumber(matrix::kPath, matrix::kRearGainDb), 3);
  SetDword(matrix::kPath, matrix::kMode.name, 3);
  EXPECT_FALSE(ReadText(matrix::kPath, matrix::kMode));
  // With the terminator, 63 characters fill a buffer of 64. One more makes the read fail rather
  // than return a shortened text.
  SetText(matrix::kPath, matrix::kMode.name, std::wstring(63, L'a'));
  EXPECT_EQ(ReadText(matrix::kPath, matrix::kMode), std::wstring(63, L'a'));
  SetText(matrix::kPath, matrix::kMode.name, std::wstring(64, L'a'));
  EXPECT_FALSE(ReadText(matrix::kPath, matrix::kMode)) << "the readers' buffer holds 63 characters";
}

// Neither name exists at first, which means off. The older name is consulted only while the newer
// one is missing: once that holds 2, the result is off although the older value is still 1.
TEST(RegistryContract, MusicOutputFallsBackToItsOlderName) {
  EXPECT_FALSE(matrix::ReadMusicOutput());
  SetDword(matrix::kPath, L"DolbySurroundMusic", 1);
  EXPECT_TRUE(matrix::ReadMusicOutput());
  SetDword(matrix::kPath, L"MusicOutputEnabled", 2);
  EXPECT_FALSE(matrix::ReadMusicOutput()) << "the newer name wins when present";
}

TEST(RegistryContract, WrittenValuesReadBackInEveryViewWithTheirMeaning) {
  // The writer may open the key in the default, 32-bit or 64-bit view, while the readers below are
  // given no view. What was written has to reach them in each case.
  for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
    // Removes what the previous pass wrote, so the values read below must come from this view. On
    // a first pass there may be nothing to delete, so the result is not checked.
    RegDeleteTreeW(HKEY_CURRENT_USER, matrix::kPath);
    HKEY key = nullptr;
    ASSERT_EQ(CreateForWriting(matrix::kPath, view, &key), ERROR_SUCCESS);
    EXPECT_EQ(WriteText(key, matrix::kMode, L"pl2"), ERROR_SUCCESS);
    EXPECT_EQ(WriteNumber(key, matrix::kRearGainDb, -2), ERROR_SUCCESS);
    EXPECT_EQ(WriteNumber(key, matrix::kSubwooferTrimDb, -12), ERROR_SUCCESS);
    EXPECT_EQ(WriteNumber(key, matrix::kSubwooferCrossoverHz, 80), ERROR_SUCCESS);
    EXPECT_EQ(WriteNumber(key, matrix::kMusicOutputEnabled, 1), ERROR_SUCCESS);
    EXPECT_EQ(WriteNumber(key, matrix::kHdcdEnabled, 0), ERROR_SUCCESS);
    RegCloseKey(key);

    // A text is stored with its terminator counted; a signed number in two's
    // complement.
    DWORD type = 0, size = 0;
    // A null data pointer asks for the type and size alone.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, matrix::kPath, L"Mode", RRF_RT_ANY, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // "pl2" has three characters, and the terminator makes four.
    EXPECT_EQ(size, 4 * sizeof(WCHAR));
    DWORD raw = 0;
    ASSERT_EQ(ReadRawNumber(matrix::kPath, L"RearGainDb", &raw), ERROR_SUCCESS);
    // The bits of -2 must come back untouched here; the range check and the sign belong to the
    // reading of the settings below.
    EXPECT_EQ(raw, 0xFFFFFFFEu);

    const matrix::StreamSettings s = matrix::ReadStreamSettings();
    EXPECT_EQ(s.modeWord, L"pl2");
    EXPECT_EQ(s.rearGainDb, -2);
    EXPECT_EQ(s.subwooferTrimDb, -12);
    EXPECT_EQ(s.crossoverHz, 80);
    EXPECT_TRUE(s.musicOutput);
    EXPECT_FALSE(s.hdcd);
    // Headroom and the subwoofer switch were not written, so these two lines check the defaults
    // used beside stored values.
    EXPECT_TRUE(s.headroom) << "missing headroom is on";
    EXPECT_FALSE(s.subwoofer);
  }
}

// These readers keep a missing value apart from an unreadable one. A missing backend means 0,
// while the unknown number 2 or a text gives no backend at all, so a caller has to handle the
// empty result.
TEST(RegistryContract, RendererBackendAndDeviceRules) {
  const wchar_t* path = renderer::kLosslessPath;
  EXPECT_EQ(renderer::ReadBackend(path, renderer::kStereo), 0u) << "missing plays through WASAPI";
  SetDword(path, L"StereoBackend", 1);
  EXPECT_EQ(renderer::ReadBackend(path, renderer::kStereo), 1u);
  SetDword(path, L"StereoBackend", 2);
  EXPECT_FALSE(renderer::ReadBackend(path, renderer::kStereo));
  SetText(path, L"StereoBackend", L"0");
  EXPECT_FALSE(renderer::ReadBackend(path, renderer::kStereo)) << "another type is not a missing value";
  // The values stored for stereo must not affect the multichannel set, which still counts as
  // missing.
  EXPECT_EQ(renderer::ReadBackend(path, renderer::kMultichannel), 0u);
  EXPECT_EQ(&renderer::SetFor(2), &renderer::kStereo);
  EXPECT_EQ(&renderer::SetFor(3), &renderer::kMultichannel);

  // The old text shows that a missing device id is a success that clears the output. An empty id
  // stands for the system default device, while a value of another type is an error and is not
  // taken for that default.
  std::wstring id = L"stale";
  EXPECT_EQ(renderer::ReadDeviceId(path, renderer::kStereo, &id), ERROR_SUCCESS);
  EXPECT_EQ(id, L"");
  SetDword(path, L"StereoDeviceId", 5);
  EXPECT_NE(renderer::ReadDeviceId(path, renderer::kStereo, &id), ERROR_SUCCESS);
  SetText(path, L"StereoDeviceId", L"{0.0.0.00000000}.{abc}");
  EXPECT_EQ(renderer::ReadDeviceId(path, renderer::kStereo, &id), ERROR_SUCCESS);
  EXPECT_EQ(id, L"{0.0.0.00000000}.{abc}");

  // A missing value means not strict, but a value of the wrong type turns strictness on, so a
  // damaged setting leads to the stricter behaviour.
  EXPECT_FALSE(renderer::ReadStrictSpeakerLayout(path));
  SetText(path, L"StrictSpeakerLayout", L"1");
  EXPECT_TRUE(renderer::ReadStrictSpeakerLayout(path)) << "unreadable for another reason is strict";
  SetDword(path, L"StrictSpeakerLayout", 0);
  EXPECT_FALSE(renderer::ReadStrictSpeakerLayout(path));

  // Confirmation is stored per device, with the device id as the value name under a key of its
  // own. Exactly 1 confirms; 2 does not.
  EXPECT_FALSE(renderer::ReadDopConfirmed(path, L"dac"));
  SetDword(renderer::DopDevicesPath(path).c_str(), L"dac", 2);
  EXPECT_FALSE(renderer::ReadDopConfirmed(path, L"dac"));
  SetDword(renderer::DopDevicesPath(path).c_str(), L"dac", 1);
  EXPECT_TRUE(renderer::ReadDopConfirmed(path, L"dac"));
  EXPECT_FALSE(renderer::ReadDopConfirmed(path, L"")) << "the system default is never confirmed";
}

TEST(RegistryContract, OnlyDriversListedUnderSoftwareAsioAreInstalled) {
  // The test starts from a registry without ASIO drivers, and the count of one below depends on
  // that.
  EXPECT_TRUE(asio::ListDrivers().empty());
  const std::wstring clsid = L"{ABCDEF11-2222-3333-4444-555555555555}";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\B Driver", L"CLSID", REG_SZ, clsid.c_str(),
                            static_cast<DWORD>((clsid.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  // An entry whose CLSID is a number has no usable class id. It must be skipped without ending the
  // enumeration, so B Driver is still found.
  DWORD notText = 1;
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\A Broken", L"CLSID", REG_DWORD, &notText, sizeof(notText)),
      ERROR_SUCCESS);
  const auto drivers = asio::ListDrivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, L"B Driver");
  EXPECT_EQ(drivers[0].clsid, clsid);
  EXPECT_TRUE(asio::IsInstalledDriver(L"{ABCDEF11-2222-3333-4444-555555555555}"));
  EXPECT_TRUE(asio::IsInstalledDriver(L"{abcdef11-2222-3333-4444-555555555555}")) << "case does not matter";
  // This id differs in its last digit alone, so the whole text has to match.
  EXPECT_FALSE(asio::IsInstalledDriver(L"{ABCDEF11-2222-3333-4444-555555555556}"));
  EXPECT_FALSE(asio::IsInstalledDriver(L""));
}

}  // namespace
}  // namespace qmv::contract
