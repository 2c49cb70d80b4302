// The equalizer curve text of the profile and of user presets: preamp and
// ten band gains. The input is read as UTF-8 and, from the second byte on,
// also as UTF-16; whatever parses must be sanitised, and its formatted text
// must parse back to the same text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/utf.h"
#include "routing/EqualizerStore.h"

namespace {

void Check(const CStringW& text) {
  EqualizerSettings settings;
  if (!ParseEqualizerCurve(text, settings)) return;
  auto sane = [](double db) { return std::isfinite(db) && db >= -12 && db <= 12; };
  if (!sane(settings.preampDb)) std::abort();
  for (double gain : settings.bandGainDb)
    if (!sane(gain)) std::abort();
  const CStringW formatted = FormatEqualizerCurve(settings);
  EqualizerSettings again;
  if (!ParseEqualizerCurve(formatted, again)) std::abort();
  if (FormatEqualizerCurve(again) != formatted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(CStringW(qmv::platform::Utf8ToWide(bytes).c_str()));
  std::wstring wide;
  for (std::size_t i = 1; i + 1 < size; i += 2) wide.push_back(wchar_t(data[i] | data[i + 1] << 8));
  Check(CStringW(wide.c_str()));
  return 0;
}
