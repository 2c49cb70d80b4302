/*
 * Keeps the equalizer settings and custom presets in the application profile and supplies the
 * fixed preset curves. A load prefers the in-memory record left by SetEqualizerLiveSettings and
 * reads the profile only when there is none; saving writes the profile and then drops that record.
 * Current settings and custom presets share one text form for their curves, written by
 * FormatEqualizerCurve and read back by ParseEqualizerCurve.
 */
#include "routing/EqualizerStore.h"

#include <charconv>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>

#include "app/AppProfile.h"

namespace {

struct LiveSettings {
  std::mutex mutex;
  // While this is false, the record below must not be used; both are accessed under the mutex.
  bool valid = false;
  EqualizerSettings settings;
};

LiveSettings& Live() {
  static LiveSettings live;
  return live;
}

CStringW SlotKey(const wchar_t* format, unsigned slot) {
  CStringW key;
  key.Format(format, slot);
  return key;
}

struct BuiltIn {
  const wchar_t* name;
  double gains[kEqualizerBands];
};

// Gains are in dB, in the order of kEqualizerBandHz. They are copied out without sanitizing, so a
// new entry must itself stay within -12..+12.
const BuiltIn kBuiltIns[] = {
    {L"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {L"Classical", {0, 0, 0, 0, 0, 0, -7.2, -7.2, -7.2, -9.6}},
    {L"Club", {0, 0, 8, 5.6, 5.6, 5.6, 3.2, 0, 0, 0}},
    {L"Dance", {9.6, 7.2, 2.4, 0, 0, -5.6, -7.2, -7.2, 0, 0}},
    {L"Full Bass", {-8, 9.6, 9.6, 5.6, 1.6, -4, -8, -10.4, -11.2, -11.2}},
    {L"Full Bass and Treble", {7.2, 5.6, 0, -7.2, -4.8, 1.6, 8, 11.2, 12, 12}},
    {L"Full Treble", {-6.9, -6.9, -6.9, -2.9, 1.7, 8, 11.4, 11.4, 11.4, 12}},
    {L"Headphones", {4, 9.3, 4.7, -2.7, -2, 1.3, 4, 8, 10.7, 12}},
    {L"Large Hall", {10.4, 10.4, 5.6, 5.6, 0, -4.8, -4.8, -4.8, 0, 0}},
    {L"Live", {-4.8, 0, 4, 5.6, 5.6, 5.6, 4, 2.4, 2.4, 2.4}},
    {L"Party", {7.2, 7.2, 0, 0, 0, 0, 0, 0, 7.2, 7.2}},
    {L"Pop", {-1.6, 4.8, 7.2, 8, 5.6, 0, -2.4, -2.4, -1.6, -1.6}},
    {L"Reggae", {0, 0, 0, -5.6, 0, 6.4, 6.4, 0, 0, 0}},
    {L"Rock", {8, 4.8, -5.6, -8, -3.2, 4, 8.8, 11.2, 11.2, 11.2}},
    {L"Ska", {-2.4, -4.8, -4, 0, 4, 5.6, 8.8, 9.6, 11.2, 9.6}},
    {L"Soft", {4.8, 1.6, 0, -2.4, 0, 4, 8, 9.6, 11.2, 12}},
    {L"Soft Rock", {4, 4, 2.4, 0, -4, -5.6, -3.2, 0, 2.4, 8.8}},
    {L"Techno", {8, 5.6, 0, -5.6, -4.8, 0, 8, 9.6, 9.6, 8.8}},
    {L"Mega Bass-inspired (Mild)", {3, 5, 3, 1, 0, 0, 0, 0, 0, 0}},
    {L"Mega Bass-inspired (Strong)", {5, 8, 5, 2, 0, 0, 0, 0, 0, 0}},
    {L"Beats-inspired (Bass and Clarity)", {4, 6, 4, 1, -1, -1, 0, 2, 2, 1}},
};

}  // namespace

EqualizerSettings LoadEqualizerSettings() {
  {
    // The inner scope releases the lock before the profile is read. The live record is returned
    // just as it was set, and a load from the profile does not fill it, so the next load reads the
    // profile again.
    LiveSettings& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.valid) return live.settings;
  }
  EqualizerSettings s;
  s.enabled = AppGetProfileInt(kEqualizerSection, L"Enabled", 0) != 0;
  s.mode = AppGetProfileInt(kEqualizerSection, L"Mode", 0);
  s.autoHeadroom = AppGetProfileInt(kEqualizerSection, L"Headroom", 1) != 0;
  // Parsing goes into a copy and only the dB values are taken from it. If the text is absent or
  // malformed, the curve stays flat while the three values read above are kept.
  EqualizerSettings curve = s;
  if (ParseEqualizerCurve(AppGetProfileString(kEqualizerSection, L"Curve", L""), curve)) {
    s.preampDb = curve.preampDb;
    std::copy(std::begin(curve.bandGainDb), std::end(curve.bandGainDb), std::begin(s.bandGainDb));
  }
  return SanitizeEqualizerSettings(s);
}

void SetEqualizerLiveSettings(const EqualizerSettings& settings) {
  LiveSettings& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.settings = settings;
  live.valid = true;
}

void InvalidateEqualizerSettingsCache() {
  LiveSettings& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.valid = false;
}

void SaveEqualizerSettings(const EqualizerSettings& settings) {
  AppWriteProfileInt(kEqualizerSection, L"Enabled", settings.enabled ? 1 : 0);
  AppWriteProfileInt(kEqualizerSection, L"Mode", settings.mode);
  AppWriteProfileInt(kEqualizerSection, L"Headroom", settings.autoHeadroom ? 1 : 0);
  AppWriteProfileString(kEqualizerSection, L"Curve", FormatEqualizerCurve(settings));
  // Dropped after the writes, so that until then a load still gets the live record, if one is set,
  // and not a half-written profile.
  InvalidateEqualizerSettingsCache();
}

CStringW FormatEqualizerCurve(const EqualizerSettings& settings) {
  std::string text;
  auto append = [&text](double value) {
    char buffer[32];
    // std::to_chars ignores the locale, so the decimal separator is a point on every system. Six
    // significant digits are kept: 3.14159265 becomes 3.14159. The output has no terminating zero,
    // hence the append up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    if (!text.empty()) text += ' ';
    text.append(buffer, result.ptr);
  };
  append(settings.preampDb);
  for (double gain : settings.bandGainDb) append(gain);
  return CStringW(text.c_str());
}

bool ParseEqualizerCurve(const CStringW& text, EqualizerSettings& settings) {
  std::wistringstream in{std::wstring(static_cast<LPCWSTR>(text))};
  // Matches the point written by FormatEqualizerCurve; under a global locale with a decimal comma,
  // "4.5" would not read as one number.
  in.imbue(std::locale::classic());
  // Collected here first, so that a failed parse leaves the caller's settings untouched.
  double values[1 + kEqualizerBands];
  for (double& value : values)
    if (!(in >> value)) return false;
  in >> std::ws;
  // Exactly eleven numbers are accepted; a twelfth or stray text fails here. The test is eof()
  // because std::ws may set the fail bit when the last number already ended the text.
  if (!in.eof()) return false;
  settings.preampDb = values[0];
  std::copy(values + 1, values + 1 + kEqualizerBands, settings.bandGainDb);
  // This covers the whole record, so a mode out of range in the caller's settings is reset too.
  settings = SanitizeEqualizerSettings(settings);
  return true;
}

std::vector<EqualizerPreset> BuiltInEqualizerPresets() {
  std::vector<EqualizerPreset> presets;
  for (const BuiltIn& b : kBuiltIns) {
    EqualizerPreset p;
    p.name = b.name;
    std::copy(std::begin(b.gains), std::end(b.gains), p.settings.bandGainDb);
    presets.push_back(p);
  }
  return presets;
}

std::vector<EqualizerPreset> LoadEqualizerCustomPresets() {
  std::vector<EqualizerPreset> presets;
  // A negative stored count turns into a huge unsigned value and is cut to the slot limit: -1
  // becomes 4294967295, then kEqualizerCustomSlots.
  const unsigned count =
      std::min<unsigned>(unsigned(AppGetProfileInt(kEqualizerSection, L"CustomCount", 0)), kEqualizerCustomSlots);
  for (unsigned slot = 0; slot < count; ++slot) {
    const CStringW name = AppGetProfileString(kEqualizerSection, SlotKey(L"Custom%uName", slot), L"");
    // A slot without a name or with an unreadable curve is skipped, so the list can be shorter
    // than the count.
    if (name.IsEmpty()) continue;
    EqualizerPreset p;
    if (!ParseEqualizerCurve(AppGetProfileString(kEqualizerSection, SlotKey(L"Custom%uCurve", slot), L""), p.settings))
      continue;
    p.name = name;
    p.custom = true;
    presets.push_back(p);
  }
  return presets;
}

void SaveEqualizerCustomPresets(const std::vector<EqualizerPreset>& presets) {
  // Numbers the custom presets without gaps, as the loader reads slots from 0 up to the count.
  // With one built-in preset followed by two custom ones, the custom ones go to slots 0 and 1.
  unsigned written = 0;
  for (const EqualizerPreset& p : presets) {
    if (!p.custom) continue;
    AppWriteProfileString(kEqualizerSection, SlotKey(L"Custom%uName", written), p.name);
    AppWriteProfileString(kEqualizerSection, SlotKey(L"Custom%uCurve", written), FormatEqualizerCurve(p.settings));
    ++written;
  }
  // Overwrites what a longer earlier list left behind: after going from three presets to one,
  // slots 1 and 2 are among those written with null.
  for (unsigned slot = written; slot < kEqualizerCustomSlots; ++slot) {
    AppWriteProfileString(kEqualizerSection, SlotKey(L"Custom%uName", slot), nullptr);
    AppWriteProfileString(kEqualizerSection, SlotKey(L"Custom%uCurve", slot), nullptr);
  }
  AppWriteProfileInt(kEqualizerSection, L"CustomCount", int(written));
}
