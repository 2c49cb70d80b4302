// The equalizer's stored settings: curve text, loading with defaults and the
// live copy, and the user presets' slots.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "routing/EqualizerStore.h"

namespace {

// Writes raw profile values under kEqualizerSection and reads them back through the store's
// functions, and saves through the store to check the raw keys. Settings can come from two places,
// the profile section and a live copy held in memory, and the live copy wins. Both outlast a
// single test, so the fixture empties both before and after each one. The curve text and preset
// tests pin the number order that the loading tests rely on: preamp first, then the ten bands.
class EqualizerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // A null key removes the whole section, which the defaults check needs. The live copy has to go
  // as well, or it would still answer in place of the emptied section.
  static void Clear() {
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
  }
  // Tells a missing key, nullopt, from one stored as empty text. Dereference the result only where
  // the key must exist.
  static std::optional<CStringW> Stored(const CStringW& key) {
    if (!AppProfileValueExists(kEqualizerSection, key)) return std::nullopt;
    return CStringW(AppGetProfileString(kEqualizerSection, key, L""));
  }
};

TEST_F(EqualizerStoreTest, CurveText) {
  // first and last are the second and eleventh numbers of the text, as the preamp comes before the
  // bands. The numbers in rows marked invalid are never compared.
  struct {
    const char* what;
    const wchar_t* text;
    bool valid;
    double preamp, first, last;
  } const cases[] = {
      {"eleven numbers", L"1 2 3 4 5 6 7 8 9 10 11", true, 1, 2, 11},
      {"tabs and several spaces", L"-1.5\t0  0 0 0 0 0 0 0 0 2.25", true, -1.5, 0, 2.25},
      {"trailing spaces and line break", L"0 1 0 0 0 0 0 0 0 0 0  \r\n", true, 0, 1, 0},
      {"out of range values clamped", L"20 0 0 0 0 0 0 0 0 0 -30", true, 12, 0, -12},
      {"exponent", L"1e0 0 0 0 0 0 0 0 0 0 -2.5E-1", true, 1, 0, -0.25},
      {"ten numbers", L"0 0 0 0 0 0 0 0 0 0", false, 0, 0, 0},
      {"twelve numbers", L"0 0 0 0 0 0 0 0 0 0 0 0", false, 0, 0, 0},
      {"eleven numbers and a word", L"0 0 0 0 0 0 0 0 0 0 0 x", false, 0, 0, 0},
      {"decimal comma", L"0 0 0 0 0 0 0 0 0 0 1,5", false, 0, 0, 0},
      {"a word inside", L"0 0 0 0 zero 0 0 0 0 0 0", false, 0, 0, 0},
      {"empty", L"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EqualizerSettings s;
    s.mode = 9;  // sanitised along with the curve
    EXPECT_EQ(c.valid, ParseEqualizerCurve(c.text, s)) << c.what;
    if (!c.valid) continue;
    // Exact comparison works here because the expected values, such as -1.5, 2.25 and -0.25, have
    // exact binary forms.
    EXPECT_EQ(c.preamp, s.preampDb) << c.what;
    EXPECT_EQ(c.first, s.bandGainDb[0]) << c.what;
    EXPECT_EQ(c.last, s.bandGainDb[kEqualizerBands - 1]) << c.what;
    EXPECT_EQ(0, s.mode) << c.what;
  }

  // Numbers are written with six significant digits and no trailing zeros, so 1.0 / 3 becomes
  // 0.333333 and does not survive a round trip exactly. Very small gains switch to exponent form,
  // which the parser also accepts.
  EqualizerSettings s;
  s.preampDb = 1.0 / 3;
  s.bandGainDb[0] = -7.2;
  s.bandGainDb[1] = 12;
  s.bandGainDb[2] = 0.0000001;
  s.bandGainDb[9] = -11.25;
  EXPECT_EQ(CStringW(L"0.333333 -7.2 12 1e-07 0 0 0 0 0 0 -11.25"), FormatEqualizerCurve(s));
  EXPECT_EQ(CStringW(L"0 4 6 4 1 -1 -1 0 2 2 1"), FormatEqualizerCurve(BuiltInEqualizerPresets().back().settings));
}

TEST_F(EqualizerStoreTest, BuiltInPresets) {
  const auto presets = BuiltInEqualizerPresets();
  ASSERT_EQ(21u, presets.size());
  struct {
    size_t index;
    const wchar_t* name;
    const wchar_t* curve;
  } const rows[] = {
      {0, L"Flat", L"0 0 0 0 0 0 0 0 0 0 0"},
      {4, L"Full Bass", L"0 -8 9.6 9.6 5.6 1.6 -4 -8 -10.4 -11.2 -11.2"},
      {7, L"Headphones", L"0 4 9.3 4.7 -2.7 -2 1.3 4 8 10.7 12"},
      {13, L"Rock", L"0 8 4.8 -5.6 -8 -3.2 4 8.8 11.2 11.2 11.2"},
      {19, L"Mega Bass-inspired (Strong)", L"0 5 8 5 2 0 0 0 0 0 0"},
      {20, L"Beats-inspired (Bass and Clarity)", L"0 4 6 4 1 -1 -1 0 2 2 1"},
  };
  // Position, name and curve are pinned together, so inserting or reordering a preset fails here
  // even if its curve is unchanged.
  for (const auto& r : rows) {
    EXPECT_EQ(CStringW(r.name), presets[r.index].name) << r.index;
    EXPECT_EQ(CStringW(r.curve), FormatEqualizerCurve(presets[r.index].settings)) << r.index;
  }
  for (const auto& p : presets) EXPECT_FALSE(p.custom) << CStringA(p.name);
}

TEST_F(EqualizerStoreTest, LoadingDefaultsStoredValuesAndTheLiveCopy) {
  EqualizerSettings s = LoadEqualizerSettings();
  EXPECT_EQ(EqualizerSettings{}, s) << "no section: disabled, first mode, headroom on, flat";
  EXPECT_TRUE(s.autoHeadroom);

  // The keys are written directly rather than by saving, so the test fixes their names and types
  // independently of SaveEqualizerSettings.
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 1);
  AppWriteProfileInt(kEqualizerSection, L"Mode", 3);
  AppWriteProfileInt(kEqualizerSection, L"Headroom", 0);
  AppWriteProfileString(kEqualizerSection, L"Curve", L"-2 1 2 3 4 5 6 7 8 9 10");
  s = LoadEqualizerSettings();
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(3, s.mode);
  EXPECT_FALSE(s.autoHeadroom);
  EXPECT_EQ(CStringW(L"-2 1 2 3 4 5 6 7 8 9 10"), FormatEqualizerCurve(s));

  // An invalid curve loads flat; the other keys still apply. A mode out of
  // range is corrected.
  AppWriteProfileString(kEqualizerSection, L"Curve", L"-2 1 2 3 4 5 6 7 8 9");
  AppWriteProfileInt(kEqualizerSection, L"Mode", 12);
  s = LoadEqualizerSettings();
  EXPECT_TRUE(s.enabled);
  // A mode of 12 falls back to the first mode; it is not clamped to the highest one.
  EXPECT_EQ(0, s.mode);
  // The whole curve is dropped, including the -2 preamp and the nine bands that could be read.
  EXPECT_EQ(CStringW(L"0 0 0 0 0 0 0 0 0 0 0"), FormatEqualizerCurve(s));

  // The live copy wins until it is dropped.
  EqualizerSettings live;
  // Differs from the stored values, which still have Enabled at 1, so each load shows which source
  // answered.
  live.enabled = false;
  live.mode = EqualizerAllPlayback;
  live.bandGainDb[5] = 6;
  SetEqualizerLiveSettings(live);
  EXPECT_EQ(live, LoadEqualizerSettings());
  InvalidateEqualizerSettingsCache();
  EXPECT_TRUE(LoadEqualizerSettings().enabled);

  // Saving writes the four values and drops the live copy.
  SetEqualizerLiveSettings(live);
  SaveEqualizerSettings(live);
  // The default of -1 separates a stored 0 from a key that was never written.
  EXPECT_EQ(0, AppGetProfileInt(kEqualizerSection, L"Enabled", -1));
  EXPECT_EQ(EqualizerAllPlayback, AppGetProfileInt(kEqualizerSection, L"Mode", -1));
  EXPECT_EQ(1, AppGetProfileInt(kEqualizerSection, L"Headroom", -1));
  // bandGainDb[5] is the seventh number, after the preamp and bands 0 to 4.
  EXPECT_EQ(CStringW(L"0 0 0 0 0 0 6 0 0 0 0"), *Stored(L"Curve"));
  EXPECT_EQ(live, LoadEqualizerSettings());
  // Changed behind the store's back: a leftover live copy would still report disabled.
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 1);
  EXPECT_TRUE(LoadEqualizerSettings().enabled) << "no live copy left after saving";
}

TEST_F(EqualizerStoreTest, UserPresetSlots) {
  // 40 named slots: only the first 32 are read.
  AppWriteProfileInt(kEqualizerSection, L"CustomCount", 40);
  for (unsigned n = 0; n < 40; ++n) {
    CStringW name, curve;
    name.Format(L"Custom%uName", n);
    curve.Format(L"Custom%uCurve", n);
    CStringW value;
    value.Format(L"Preset %u", n);
    AppWriteProfileString(kEqualizerSection, name, value);
    AppWriteProfileString(kEqualizerSection, curve, L"0 1 0 0 0 0 0 0 0 0 0");
  }
  auto presets = LoadEqualizerCustomPresets();
  ASSERT_EQ(32u, presets.size());
  EXPECT_EQ(CStringW(L"Preset 31"), presets.back().name);
  EXPECT_TRUE(presets.back().custom);
  EXPECT_EQ(1, presets.back().settings.bandGainDb[0]);

  // An unnamed slot and an invalid curve drop out; storing closes the gap and
  // removes the slots above.
  AppWriteProfileString(kEqualizerSection, L"Custom2Name", L"");
  AppWriteProfileString(kEqualizerSection, L"Custom4Curve", L"0 0");
  presets = LoadEqualizerCustomPresets();
  // 32 slots less two leaves 30. Without slot 2, index 2 holds Preset 3; without slot 4 as well,
  // index 3 holds Preset 5.
  ASSERT_EQ(30u, presets.size());
  EXPECT_EQ(CStringW(L"Preset 3"), presets[2].name);
  EXPECT_EQ(CStringW(L"Preset 5"), presets[3].name);

  std::vector<EqualizerPreset> list = BuiltInEqualizerPresets();
  // The 21 built-in presets take indexes 0 to 20, so the user presets 0, 1 and 3 land at 21, 22
  // and 23. The edit to list[23] must therefore appear in Custom2Curve, and the built-in ones must
  // not be counted or stored.
  list.insert(list.end(), presets.begin(), presets.begin() + 3);
  list[23].settings.bandGainDb[9] = -4.5;
  SaveEqualizerCustomPresets(list);
  EXPECT_EQ(3, AppGetProfileInt(kEqualizerSection, L"CustomCount", -1));
  EXPECT_EQ(CStringW(L"Preset 0"), *Stored(L"Custom0Name"));
  EXPECT_EQ(CStringW(L"Preset 1"), *Stored(L"Custom1Name"));
  EXPECT_EQ(CStringW(L"Preset 3"), *Stored(L"Custom2Name"));
  EXPECT_EQ(CStringW(L"0 1 0 0 0 0 0 0 0 0 -4.5"), *Stored(L"Custom2Curve"));
  // Slots 3 and 31 are the two ends of the range that saving three presets has to clear.
  for (const wchar_t* gone : {L"Custom3Name", L"Custom3Curve", L"Custom31Name", L"Custom31Curve"})
    EXPECT_FALSE(Stored(gone).has_value()) << CStringA(gone);
  EXPECT_TRUE(Stored(L"Custom35Name").has_value()) << "slots past 31 are not the store's";
  ASSERT_EQ(3u, LoadEqualizerCustomPresets().size());
}

}  // namespace
