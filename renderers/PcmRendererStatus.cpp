// The renderer's account of its playback as plain text.
#include <cstdio>
#include <new>

#include "renderers/PcmRenderer.h"

namespace quor {
namespace {

// The cast to `uint32_t` keeps a negative HRESULT at eight digits even where `unsigned long` is
// wider than 32 bits. The result, such as 0x80004005, is ten characters plus the terminator.
std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  return text;
}

std::wstring FormatPcmText(DWORD rate, WORD channels, WORD validBits, WORD containerBits) {
  return std::to_wstring(rate) + L" Hz, " + std::to_wstring(channels) + L" channels, " + std::to_wstring(validBits) +
         L" valid bits in " + std::to_wstring(containerBits) + L"-bit container";
}

std::wstring FormatPcmText(const WAVEFORMATEXTENSIBLE& f) {
  return FormatPcmText(f.Format.nSamplesPerSec, f.Format.nChannels, f.Samples.wValidBitsPerSample,
                       f.Format.wBitsPerSample);
}

// n bits per second per channel.
std::wstring FormatDsdRateText(uint64_t n) {
  // Dividing by 44100 gives the DSD multiple: 2822400 / 44100 = 64, so the text begins `DSD64`.
  // Integer division drops any remainder.
  return L"DSD" + std::to_wstring(n / 44100) + L" (" + std::to_wstring(n) + L" bits/s per channel)";
}

// What the filter directly upstream says of itself, if it can.
std::wstring UpstreamText(CBasePin* input) {
  // An empty string stands for every way of having nothing to say: no pin, no connection, no
  // status interface or no text. GetStatusText then leaves out the separating blank line too.
  if (!input) return {};
  IPin* peer = nullptr;
  if (FAILED(input->ConnectedTo(&peer)) || !peer) return {};
  PIN_INFO info{};
  std::wstring text;
  // QueryPinInfo returns `pFilter` with a reference of its own, so it is released below even when
  // the filter lacks the status interface.
  if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
    QuorPlaybackStatus* status = nullptr;
    if (SUCCEEDED(info.pFilter->QueryInterface(__uuidof(QuorPlaybackStatus), reinterpret_cast<void**>(&status)))) {
      BSTR upstream = nullptr;
      if (SUCCEEDED(status->GetStatusText(&upstream)) && upstream) {
        text = upstream;
        SysFreeString(upstream);
      }
      status->Release();
    }
    info.pFilter->Release();
  }
  peer->Release();
  return text;
}

}  // namespace

void PcmRenderer::SetDeviceStatusText(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(m_statusLock);
  m_deviceStatusText = text;
}

// Returns a copy made under the lock, so the caller can go on building its text without holding
// it.
std::wstring PcmRenderer::CopyDeviceStatusText() {
  std::lock_guard<std::mutex> lock(m_statusLock);
  return m_deviceStatusText;
}

void PcmRenderer::BuildConnectionText(int backEnd) {
  std::wstring text = L"Connection: ";
  text += m_sharedFallback ? L"WASAPI shared" : backEnd == 1 ? L"ASIO" : L"WASAPI exclusive";
  // No break is added after the device description, so `Output:` starts on a new line only if the
  // description ends with one.
  text += L"\r\n" + m_deviceDescription;
  if (m_isNativeDsd) {
    // The rate counts bytes per channel here, eight DSD bits each: 352800 * 8 = 2822400, shown as
    // DSD64.
    text += L"Output: Native " + FormatDsdRateText(static_cast<uint64_t>(m_deviceRate) * 8) + L"\r\n";
  } else if (m_isDoP) {
    // A DoP frame carries 16 DSD bits per channel, so a 176400 Hz carrier also gives 2822400, or
    // DSD64.
    text += L"Output: DoP " + FormatDsdRateText(static_cast<uint64_t>(m_deviceRate) * 16) + L"\r\nDoP carrier: " +
            FormatPcmText(m_deviceFormat) + L"\r\n";
  } else {
    text +=
        g_rendererBuild.lossy && m_floatInput ? L"Renderer input: floating-point PCM - " : L"Renderer input: PCM - ";
    text += FormatPcmText(m_inputFormat) + L"\r\nPCM output payload: " + FormatPcmText(m_deviceFormat) + L"\r\n";
  }
  text += L"Renderer resampling: ";
  text += m_inputFormat.Format.nSamplesPerSec == m_deviceFormat.Format.nSamplesPerSec ? L"none" : L"active";
  text += L"\r\n";
  if (m_sharedFallback) {
    text += L"Selection: Windows default output (fallback).\r\nPreferred output could not open: " +
            Hex(m_exclusiveFailure) +
            L"\r\nWindows audio engine: shared mixing; format conversion as required.\r\nThe saved DAC selection is "
            L"retained and retried on the next stream open.\r\n";
  }
  if (m_compatibilityMode) text += L"Selection: system default / 44.1 kHz compatibility.\r\n";
  if (m_inputFormat.dwChannelMask != m_deviceFormat.dwChannelMask) {
    text += L"Speaker layout: surround side/back compatibility alias.\r\n";
  }
  // Stored in one step once complete, so a concurrent GetStatusText sees the old text or the new
  // one, not a half-built one.
  SetDeviceStatusText(text);
}

STDMETHODIMP PcmRenderer::GetStatusText(BSTR* result) {
  CheckPointer(result, E_POINTER);
  *result = nullptr;
  try {
    std::wstring text = UpstreamText(GetPin(0));
    if (!text.empty()) text += L"\r\n\r\n";
    text += CopyDeviceStatusText();
    const LONG state = m_playbackState.load();
    text += L"\r\nPlayback: ";
    // Any state other than 2 or 1 reads as stopped.
    text += state == 2 ? L"running" : state == 1 ? L"paused" : L"stopped";
    if (m_audioControl.Enabled()) {
      text += L"\r\nPlayer volume, balance and mute: enabled";
      const long volume = m_audioControl.Volume();
      // -10000 is the bottom of DirectShow's volume scale and is shown as muted; -600 would mean 6
      // dB down.
      text += volume == -10000 ? std::wstring(L" (muted)")
                               : L" (volume " + std::to_wstring(volume) + L" / balance " +
                                     std::to_wstring(m_audioControl.Balance()) + L" hundredths of dB)";
    } else {
      text += L"\r\nPlayer volume, balance and mute: bypassed - use hardware volume";
    }
    const HRESULT error = m_playbackError.load();
    if (FAILED(error)) text += L"\r\nPlayback error: " + Hex(error);
    text += L"\r\nTransport format is reported by the driver; DAC processing is outside this status.";
    *result = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    // The text is never empty, so a null result can only mean that the allocation failed.
    return *result ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace quor
