/*
 * Records sound from ALSA devices and hands it to a capture filter's pin as timed 16-bit PCM
 * samples. ListAlsaCaptureDevices finds the device names; Open with such a name probes the device
 * and keeps the name, and only then are capabilities listed. While streaming, ReadyToFill opens
 * the device on demand in the agreed format and holds back until a whole buffer is waiting;
 * FillBuffer then reads it and stamps it from a running frame count. Restart and OnThreadDestroy
 * close the device, so the next round opens it afresh.
 */
#include "platform/capture/AlsaMicrophone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/capture/CaptureSource.h"
#include "platform/capture/RealDevice.h"
#include "platform/capture/V4l2Camera.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform::capture {

namespace {

struct AlsaFormat {
  WORD channels;
  DWORD rate;
};
// 16-bit PCM in these layouts; plughw converts what the card has.
constexpr AlsaFormat kAlsaFormats[] = {{2, 48000}, {2, 44100}, {1, 48000}, {1, 44100}};

// Fills in the derived fields as PCM needs them: stereo at 48000 Hz has blocks of 2 * 2 = 4 bytes
// and 192000 bytes a second.
void MakeAlsaType(const AlsaFormat& f, CMediaType& mt) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = f.channels;
  wfx.nSamplesPerSec = f.rate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(f.channels * 2);
  wfx.nAvgBytesPerSec = f.rate * wfx.nBlockAlign;
  CreateAudioMediaType(&wfx, &mt, TRUE);
}

class CAlsaStream final : public CCaptureStream {
 public:
  static constexpr const wchar_t* kFilterName = L"ALSA microphone";
  static const GUID& Clsid() { return CLSID_QmvAlsaMicrophone; }
  CAlsaStream(HRESULT* phr, CCaptureSource* filter) : CCaptureStream(L"ALSA microphone", phr, filter, L"Capture") {}
  ~CAlsaStream() override { Close(); }

  // The probe is closed at once, as streaming opens a handle of its own. The name is kept only on
  // success, so after a failure on a new filter no capability is offered.
  HRESULT Open(const std::wstring& name) {
    CAutoLock lock(m_pFilter->pStateLock());
    // The device must open for capture now, so that a missing one is told.
    snd_pcm_t* probe = nullptr;
    if (snd_pcm_open(&probe, WideToUtf8(name).c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
      return VFW_E_NO_CAPTURE_HARDWARE;
    snd_pcm_close(probe);
    m_name = WideToUtf8(name);
    return S_OK;
  }
  // The device's lines are ALSA's mixer's, not pins of this filter.
  std::vector<std::unique_ptr<CBasePin>> InputPins(CBaseFilter*, CCritSec*, HRESULT*) { return {}; }

 protected:
  int CapabilityCount() override { return m_name.empty() ? 0 : static_cast<int>(std::size(kAlsaFormats)); }
  int CapabilitySize() override { return sizeof(AUDIO_STREAM_CONFIG_CAPS); }
  HRESULT Capability(int index, CMediaType& mt, BYTE* caps) override {
    // S_FALSE tells the caller that the index is past the last format; before a device is open
    // that holds for each index.
    if (index < 0 || index >= CapabilityCount()) return S_FALSE;
    const AlsaFormat& f = kAlsaFormats[index];
    MakeAlsaType(f, mt);
    if (caps) {
      AUDIO_STREAM_CONFIG_CAPS c{};
      c.guid = MEDIATYPE_Audio;
      c.MinimumChannels = c.MaximumChannels = f.channels;
      c.ChannelsGranularity = 1;
      c.MinimumBitsPerSample = c.MaximumBitsPerSample = 16;
      c.BitsPerSampleGranularity = 1;
      c.MinimumSampleFrequency = c.MaximumSampleFrequency = f.rate;
      c.SampleFrequencyGranularity = 1;
      std::memcpy(caps, &c, sizeof(c));
    }
    return S_OK;
  }
  // A type must equal one of the four formats in full, since it is compared with types built the
  // same way.
  bool Accepts(const CMediaType& mt) override {
    for (const AlsaFormat& f : kAlsaFormats) {
      CMediaType own;
      MakeAlsaType(f, own);
      if (own == mt) return true;
    }
    return false;
  }
  long SampleBytes(const CMediaType& mt) override { return BufferBytes(mt); }
  long DefaultBufferCount() override { return 8; }

  // 50 ms of sound, or the size suggested.
  long BufferBytes(const CMediaType& mt) const {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (!wfx || wfx->nBlockAlign == 0) return 0;
    // A twentieth of a second: 192000 / 20 = 9600 bytes for stereo at 48000 Hz. The size is then
    // cut to whole blocks, so a suggested 1001 becomes 1000, but never below one block.
    long bytes = static_cast<long>(wfx->nAvgBytesPerSec / 20);
    if (m_suggested.cbBuffer > 0) bytes = m_suggested.cbBuffer;
    bytes -= bytes % wfx->nBlockAlign;
    return std::max<long>(bytes, wfx->nBlockAlign);
  }

  // Closing makes ReadyToFill open the device with the type now set, and the stamps start from
  // zero again.
  void Restart() override {
    Close();
    m_frames = 0;
  }
  // The card paces the sound: a buffer is due whenever it has one.
  REFERENCE_TIME NextDue() override { return 0; }

  bool ReadyToFill() override {
    if (!CCaptureStream::ReadyToFill()) return false;
    if (!m_pcm && !Open()) {
      // A device that does not open is tried again after 20 ms; waiting on the request handle lets
      // a command to the thread end the pause early.
      WaitForSingleObject(GetRequestHandle(), 20);
      return false;
    }
    // Waits at most 5 ms, so the thread soon gets back to its commands.
    snd_pcm_wait(m_pcm, 5);
    const snd_pcm_sframes_t available = snd_pcm_avail_update(m_pcm);
    // A negative count is an error such as an overrun. Recovery is tried, and this round reports
    // not ready because the count is below m_bufferFrames.
    if (available < 0) snd_pcm_recover(m_pcm, static_cast<int>(available), 1);
    return available >= m_bufferFrames;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    // Relies on ReadyToFill having opened the device and set the frame and block sizes.
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < m_bufferFrames * m_blockAlign) return E_UNEXPECTED;
    snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, data, static_cast<snd_pcm_uframes_t>(m_bufferFrames));
    if (got < 0) {
      snd_pcm_recover(m_pcm, static_cast<int>(got), 1);
      // A failed read still delivers a sample, with no data and equal start and stop times.
      got = 0;
    }
    sample->SetActualDataLength(static_cast<long>(got) * m_blockAlign);
    // Times come from the total frame count, not from adding up durations, so rounding does not
    // build up. At 48000 Hz, 2400 frames end at 500000 units of 100 ns, or 50 ms.
    REFERENCE_TIME start = m_frames * 10000000LL / m_rate, stop = (m_frames + got) * 10000000LL / m_rate;
    sample->SetTime(&start, &stop);
    LONGLONG first = m_frames, last = m_frames + got;
    sample->SetMediaTime(&first, &last);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_frames == 0);
    m_frames += got;
    return S_OK;
  }

  HRESULT OnThreadDestroy() override {
    Close();
    return S_OK;
  }

 private:
  // Opens the device in the connected format and starts it. On failure m_pcm is null again, which
  // lets ReadyToFill try anew.
  bool Open() {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
    if (!wfx || m_name.empty()) return false;
    if (snd_pcm_open(&m_pcm, m_name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
      m_pcm = nullptr;
      return false;
    }
    // The 1 lets ALSA resample, and 200000 microseconds of latency leave room for four of the
    // default 50 ms buffers.
    if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, wfx->nChannels,
                           wfx->nSamplesPerSec, 1, 200000) < 0 ||
        snd_pcm_start(m_pcm) < 0) {
      Close();
      return false;
    }
    m_rate = wfx->nSamplesPerSec;
    m_blockAlign = wfx->nBlockAlign;
    // Frames, not bytes: 9600 / 4 = 2400 for stereo at 48000 Hz.
    m_bufferFrames = BufferBytes(m_mt) / m_blockAlign;
    return true;
  }
  // Clearing the pointer makes a second call harmless, as when the destructor follows
  // OnThreadDestroy.
  void Close() {
    if (m_pcm) snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }

  std::string m_name;
  snd_pcm_t* m_pcm = nullptr;
  LONGLONG m_frames = 0;
  DWORD m_rate = 48000;
  long m_blockAlign = 4;
  long m_bufferFrames = 2400;
};

using CAlsaMicrophone = CRealCaptureDevice<CAlsaStream>;

}  // namespace

// Walks the cards and each card's PCM devices. Both loops start at -1, and ALSA sets the number
// back to -1 after the last one, which ends them.
std::vector<AlsaCaptureDevice> ListAlsaCaptureDevices() {
  std::vector<AlsaCaptureDevice> devices;
  for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
    const std::string control = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    // A card whose control does not open is passed over, and the others are still listed.
    if (snd_ctl_open(&ctl, control.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    std::string cardName = control;
    if (snd_ctl_card_info(ctl, info) >= 0) cardName = snd_ctl_card_info_get_name(info);
    for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
      snd_pcm_info_t* pcm = nullptr;
      snd_pcm_info_alloca(&pcm);
      snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(pcm, 0);
      snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_CAPTURE);
      // The query asks for the capture side, so a device that only plays fails here and is left
      // out.
      if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;
      std::string friendly = cardName + ": " + snd_pcm_info_get_name(pcm);
      // A moniker's name holds no backslash.
      std::replace(friendly.begin(), friendly.end(), '\\', '/');
      devices.push_back(
          {Utf8ToWide("plughw:" + std::to_string(card) + "," + std::to_string(device)), Utf8ToWide(friendly)});
    }
    snd_ctl_close(ctl);
  }
  return devices;
}

HRESULT CreateAlsaMicrophoneObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CAlsaMicrophone>(outer, riid, ppv);
}

}  // namespace qmv::platform::capture
