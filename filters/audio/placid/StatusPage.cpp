/*
 * Reads a snapshot of the renderer, turns it into label and value rows, and lays these out as the
 * bytes of an in-memory dialog template. BuildStatusTemplate drives that path: it takes the rows
 * from StatusRows, optionally measures the first two values, and writes everything through
 * TemplateWriter. The page object only keeps the finished bytes, so a page that is open does not
 * follow later changes of the renderer. Volume and balance are separate from this: they convert
 * between hundredths of a decibel and factors held in two atomics that this code points to but
 * does not own.
 */
#include "filters/audio/placid/StatusPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/dshow/ksmedia.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_dialogs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser_defs.h"

namespace PlacidAudioRenderer {
namespace {

constexpr wchar_t kDash[] = L"-";

// Upper case without padding: a mask of 63 reads "0x3F". The longest result, "0x" with eight
// digits and the terminator, takes 11 of the 16 places.
std::wstring Hex(uint32_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%X", value);
  return text;
}

// "a -> b", or one of them when they read the same.
std::wstring Sides(const std::wstring& in, const std::wstring& out) { return in == out ? in : in + L" -> " + out; }

// The width of `text` in dialog units of "MS Shell Dlg" 8.
int DialogUnits(HDC dc, const std::wstring& text) {
  static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE alphabet{}, extent{};
  // A failed measurement gives 0, which the caller's minimum width then overrides.
  if (!GetTextExtentPoint32W(dc, kAlphabet, 52, &alphabet) || alphabet.cx <= 0) return 0;
  if (!GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent)) return 0;
  // A horizontal dialog unit is a quarter of the average letter width, hence 52 letters times 4 =
  // 208. The division rounds up so that text is not cut: with an alphabet 312 pixels wide, a text
  // of 100 pixels needs 66.7 and gets 67 units.
  return static_cast<int>((static_cast<int64_t>(extent.cx) * 208 + alphabet.cx - 1) / alphabet.cx);
}

// The 130 units are a floor, and also the answer when no device context can be had. Without the
// font the context's default font is measured instead.
int FittedWidth(const std::wstring& adapter, const std::wstring& endpoint) {
  int width = 130;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return width;
  HFONT font = CreateFontW(8, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, 0, 0, 0,
                           L"MS Shell Dlg");
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  width = std::max({width, DialogUnits(dc, adapter), DialogUnits(dc, endpoint)});
  if (font) {
    // A font must not be deleted while it is selected, so the previous one goes back first.
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return width;
}

// Little-endian template bytes; strings as zero-terminated UTF-16.
class TemplateWriter {
 public:
  void Word(uint16_t value) { Bytes(&value, 2); }
  void Dword(uint32_t value) { Bytes(&value, 4); }
  void Short(int16_t value) { Bytes(&value, 2); }
  void String(const std::wstring& text) {
    for (wchar_t c : text) {
      const uint32_t code = static_cast<uint32_t>(c);
      // Where wchar_t has 32 bits a character can lie beyond 16 bits and needs a surrogate pair:
      // 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      if (code >= 0x10000) {
        Word(static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
        Word(static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      } else {
        Word(static_cast<uint16_t>(code));
      }
    }
    Word(0);
  }
  // Dialog items must begin on a 4-byte boundary, and the strings before them leave the size at
  // any even number.
  void Align4() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
  }
  void Item(uint32_t style, int x, int y, int cx, int cy, uint16_t atom, const std::wstring& text) {
    Align4();
    Dword(style);
    Dword(0);  // extended style
    Short(static_cast<int16_t>(x));
    Short(static_cast<int16_t>(y));
    Short(static_cast<int16_t>(cx));
    Short(static_cast<int16_t>(cy));
    Word(0);  // id
    // Says that the class follows as a predefined atom and not as a string.
    Word(0xFFFF);
    Word(atom);
    String(text);
    Word(0);  // no creation data
  }
  std::vector<BYTE> Take() { return std::move(m_bytes); }

 private:
  // Copies the value as it lies in memory, so the byte order is that of the machine.
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
  }
  std::vector<BYTE> m_bytes;
};

}  // namespace

std::wstring FormatText(const WAVEFORMATEX& format) {
  switch (SampleFormatOf(format)) {
    case SampleFormat::Unknown:
      break;
    default:
      return SampleFormatText(SampleFormatOf(format));
  }
  if (format.wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) return L"AC3/DTS";
  // The size check comes before the cast: without 22 extra bytes the SubFormat would be read from
  // beyond the structure.
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat;
    if (sub == KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD) return L"DTS-HD";
    if (sub == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP) return L"TrueHD";
    if (sub == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS) return L"EAC3";
    if (sub == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO) return L"WMA Pro";
  }
  return L"Unknown";
}

// The order of the rows matters to BuildStatusTemplate, which measures the first two and gives the
// last one more height.
std::vector<std::pair<std::wstring, std::wstring>> StatusRows(const StatusSnapshot& s) {
  const AudioDeviceBackend* b = s.backend.get();
  const WAVEFORMATEX* in = s.inputFormat.get();
  const WAVEFORMATEX* out = b && b->waveFormat ? b->waveFormat.get() : nullptr;
  // An input without a known sample format counts as a bitstream. Channels and rate then show a
  // dash on both sides, since the lambdas below test this flag for the output too.
  const bool bitstream = in && SampleFormatOf(*in) == SampleFormat::Unknown;
  auto name = [](const std::shared_ptr<std::wstring>& text) {
    return text && !text->empty() ? *text : std::wstring(kDash);
  };
  std::wstring slaving = s.guidedReclock   ? L"Guided Reclock"
                         : s.live          ? L"Live Source"
                         : s.externalClock ? L"Graph Clock"
                                           : L"Audio Device";
  auto format = [](const WAVEFORMATEX* f) { return f ? FormatText(*f) : std::wstring(kDash); };
  auto channels = [&](const WAVEFORMATEX* f) {
    return f && !bitstream ? std::to_wstring(f->nChannels) + L" (" + Hex(ChannelMaskOf(*f)) + L")"
                           : std::wstring(kDash);
  };
  auto rate = [&](const WAVEFORMATEX* f) {
    return f && !bitstream ? std::to_wstring(f->nSamplesPerSec) : std::wstring(kDash);
  };
  std::wstring processors;
  for (const std::wstring& p : s.processors) processors += (processors.empty() ? L"" : L", ") + p;
  // With an input but no device, a format row reads like "PCM-16 -> -".
  return {
      {L"Adapter:", b ? name(b->adapterName) : kDash},
      {L"Endpoint:", b ? name(b->endpointName) : kDash},
      {L"Exclusive:", b ? (b->exclusive ? L"Yes" : L"No") : kDash},
      {L"Buffer:", b ? std::to_wstring(b->bufferDuration) + L"ms" : kDash},
      {L"Bitstreaming:", in ? (bitstream ? L"Yes" : L"No") : kDash},
      {L"Slaving:", slaving},
      {L"Format:", Sides(format(in), format(out))},
      {L"Channels:", Sides(channels(in), channels(out))},
      {L"Rate:", Sides(rate(in), rate(out))},
      {L"Processors:", processors.empty() ? std::wstring(kDash) : processors},
  };
}

std::vector<BYTE> BuildStatusTemplate(const StatusSnapshot& snapshot, bool fitText) {
  const auto rows = StatusRows(snapshot);
  const int width = fitText ? FittedWidth(rows[0].second, rows[1].second) : 200;
  TemplateWriter w;
  w.Dword(WS_CHILD | 0x40 /* DS_SETFONT */ | 0x8 /* DS_FIXEDSYS */);
  w.Dword(0);
  // One group box and two texts for each row, 21 items for ten rows. It must match the number of
  // Item calls below.
  w.Word(static_cast<uint16_t>(1 + 2 * rows.size()));
  w.Short(0);
  w.Short(0);
  // At a width of 200 the page is 280 wide, the box ends at 275 and the values at 273.
  w.Short(static_cast<int16_t>(width + 80));
  w.Short(160);
  w.Word(0);  // no menu
  w.Word(0);  // the default class
  w.String(L"");
  // Size and face name are present because DS_SETFONT is set; they must directly follow the title.
  w.Word(8);
  w.String(L"MS Shell Dlg");
  constexpr uint16_t kButton = 0x0080, kStatic = 0x0082;
  w.Item(WS_CHILD | WS_VISIBLE | 7 /* BS_GROUPBOX */, 5, 5, width + 70, 150, kButton, L"Renderer Status");
  int y = 20;
  for (size_t i = 0; i < rows.size(); ++i, y += 12) {
    w.Item(WS_CHILD | WS_VISIBLE | 2 /* SS_RIGHT */, 10, y, 60, 8, kStatic, rows[i].first);
    // The last row starts at 128 and, being 24 high, can wrap a long processor list and still end
    // at 152, inside the box's 155.
    w.Item(WS_CHILD | WS_VISIBLE, 73, y, width, i + 1 == rows.size() ? 24 : 8, kStatic, rows[i].second);
  }
  return w.Take();
}

// ------------------------------------------------------------ the page

MyPropertyPage::MyPropertyPage(std::vector<BYTE> dialogTemplate)
    : CTemplatePropertyPage(L"PlacidAR status page", nullptr, L"Status"), m_template(std::move(dialogTemplate)) {}

// Only checks that the object is of the right kind. Nothing is read from it, because the template
// was complete at construction, and the reference ends with the call.
STDMETHODIMP MyPropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (cObjects != 1) return E_UNEXPECTED;
  if (!ppUnk || !ppUnk[0]) return E_POINTER;
  CComPtr<IStatusPageData> data;
  return ppUnk[0]->QueryInterface(IID_PPV_ARGS(&data));
}

// ------------------------------------------------------------ volume and balance

MyBasicAudio::MyBasicAudio(LPUNKNOWN owner, std::atomic<float>* volume, std::atomic<float>* balance)
    : CBasicAudio(L"PlacidAR basic audio", owner), m_volume(volume), m_balance(balance) {}

STDMETHODIMP MyBasicAudio::put_Volume(LONG lVolume) {
  if (lVolume < -10000 || lVolume > 0) return E_FAIL;
  // Amplitude falls tenfold for each 2000 hundredths of a decibel: -2000 gives 0.1, and the lowest
  // value, -10000, gives 0.00001 and not zero.
  m_volume->exchange(lVolume == 0 ? 1.0f : std::pow(10.0f, static_cast<float>(lVolume) / 2000.0f));
  return S_OK;
}

STDMETHODIMP MyBasicAudio::get_Volume(LONG* plVolume) {
  if (!plVolume) return E_POINTER;
  // The inverse of put_Volume, cut toward zero: a factor of 0.5 is -602.06 and reads as -602.
  const float value = m_volume->load();
  *plVolume = value == 1.0f ? 0 : static_cast<LONG>(std::trunc(std::log10(static_cast<double>(value)) * 2000));
  return S_OK;
}

STDMETHODIMP MyBasicAudio::put_Balance(LONG lBalance) {
  if (lBalance < -10000 || lBalance > 10000) return E_FAIL;
  const float magnitude = std::pow(10.0f, -static_cast<float>(std::abs(lBalance)) / 2000.0f);
  // The sign carries the side and the magnitude the factor, so -2000 is stored as -0.1. Zero is a
  // mark for the centre; it cannot arise otherwise, as the smallest magnitude is 0.00001.
  m_balance->exchange(lBalance == 0 ? 0.0f : (lBalance < 0 ? -magnitude : magnitude));
  return S_OK;
}

STDMETHODIMP MyBasicAudio::get_Balance(LONG* plBalance) {
  if (!plBalance) return E_POINTER;
  const float value = m_balance->load();
  // The centre is answered first because zero has no finite logarithm.
  if (value == 0.0f) {
    *plBalance = 0;
    return S_OK;
  }
  const double sign = value < 0 ? -1.0 : 1.0;
  *plBalance =
      static_cast<LONG>(std::trunc(sign * std::fabs(std::log10(std::fabs(static_cast<double>(value)))) * 2000));
  return S_OK;
}

}  // namespace PlacidAudioRenderer
