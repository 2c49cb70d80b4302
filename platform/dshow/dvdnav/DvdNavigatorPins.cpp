// The navigator's output pins and the split of a disc's packs into the
// payloads they carry.
#include <cstring>

#include "platform/com/atlbase.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/dvdnav/DvdNavLib.h"
#include "platform/dshow/dvdnav/DvdNavigatorImpl.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace qmv::platform::dshow {

namespace dn = dvdlib;

namespace {

// The largest payload one 2048-byte pack can hold.
constexpr long kBufferSize = 2048;
// The video pin's packs: 1 MB, four times the largest video buffer (224 KB)
// a disc may fill ahead of a picture's time.
constexpr LONG kVideoBuffers = 512;

// The 33-bit time stamp of a PES header.
LONGLONG ReadTimeStamp(const BYTE* p) {
  // The 33 bits lie in five bytes, with marker bits between them that the masks and the last shift
  // drop. The bytes 21 00 05 BF 21 give 65536 from the third, 24448 from the fourth and 16 from
  // the last: 90000, one second at 90 kHz.
  return (static_cast<LONGLONG>(p[0] & 0x0E) << 29) | (static_cast<LONGLONG>(p[1]) << 22) |
         (static_cast<LONGLONG>(p[2] & 0xFE) << 14) | (static_cast<LONGLONG>(p[3]) << 7) | (p[4] >> 1);
}

}  // namespace

// The kind set here decides the media type offered, the number of buffers, and whether Active
// starts a sender thread. Only the video pin gets one; the other kinds deliver on the caller's
// thread.
CDvdOutputPin::CDvdOutputPin(CDVDNavigator* filter, CCritSec* lock, HRESULT* phr, DvdStreamKind kind, LPCWSTR name)
    : CBaseOutputPin(name, filter, lock, phr, name), m_nav(filter), m_kind(kind) {}

// One type is offered, at position 0, and it is built anew from the disc's present state on each
// call. VideoSize and AudioFormatOfStream take the m_nav mutex, so a caller must not hold it.
HRESULT CDvdOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
  switch (m_kind) {
    case DvdStreamKind::Video: {
      pmt->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
      pmt->SetFormatType(&FORMAT_MPEG2Video);
      auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(pmt->AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
      if (!info) return E_OUTOFMEMORY;
      std::memset(info, 0, sizeof(MPEG2VIDEOINFO));
      // These defaults stand when no disc is open or its size is unknown, since VideoSize writes
      // only on success.
      ULONG width = 720, height = 480;
      m_nav->VideoSize(&width, &height);
      info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info->hdr.bmiHeader.biWidth = static_cast<LONG>(width);
      info->hdr.bmiHeader.biHeight = static_cast<LONG>(height);
      info->hdr.rcSource = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
      info->hdr.rcTarget = info->hdr.rcSource;
      // In units of 100 ns: 576 lines mean 25 pictures a second (40 ms), any other height 29.97.
      info->hdr.AvgTimePerFrame = height == 576 ? 400000 : 333667;
      info->hdr.dwPictAspectRatioX = 4;
      info->hdr.dwPictAspectRatioY = 3;
      info->dwProfile = 4;  // main
      info->dwLevel = 8;    // main
      pmt->SetTemporalCompression(TRUE);
      pmt->SetVariableSize();
      return S_OK;
    }
    case DvdStreamKind::Audio: {
      // -1 asks for the sound stream now chosen, so the subtype can differ from one call to the
      // next.
      const DVD_AUDIO_FORMAT format = m_nav->AudioFormatOfStream(-1);
      switch (format) {
        case DVD_AudioFormat_LPCM:
          pmt->SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
          break;
        case DVD_AudioFormat_MPEG1:
        case DVD_AudioFormat_MPEG1_DRC:
        case DVD_AudioFormat_MPEG2:
        case DVD_AudioFormat_MPEG2_DRC:
          pmt->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
          break;
        case DVD_AudioFormat_DTS:
          pmt->SetSubtype(&MEDIASUBTYPE_DTS);
          break;
        default:
          pmt->SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
          break;
      }
      pmt->SetFormatType(&FORMAT_WaveFormatEx);
      auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
      if (!wfx) return E_OUTOFMEMORY;
      std::memset(wfx, 0, sizeof(WAVEFORMATEX));
      wfx->wFormatTag = format == DVD_AudioFormat_LPCM ? WAVE_FORMAT_PCM : 0x2000;
      wfx->nChannels = 2;
      wfx->nSamplesPerSec = 48000;
      wfx->wBitsPerSample = format == DVD_AudioFormat_LPCM ? 16 : 0;
      // For LPCM, two channels of 16 bits make a frame of 4 bytes, and 48000 frames a second make
      // the 192000 bytes below.
      wfx->nBlockAlign = format == DVD_AudioFormat_LPCM ? 4 : 1;
      wfx->nAvgBytesPerSec = format == DVD_AudioFormat_LPCM ? 192000 : 48000;
      pmt->SetVariableSize();
      return S_OK;
    }
    case DvdStreamKind::Subpicture:
      pmt->SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
      pmt->SetFormatType(&FORMAT_None);
      pmt->SetVariableSize();
      return S_OK;
  }
  return E_UNEXPECTED;
}

// Only the major type and the subtype are compared, so a format block with another picture size or
// sample rate still passes. The audio pin judges by the stream chosen at the moment of the call.
HRESULT CDvdOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType offered;
  if (FAILED(GetMediaType(0, &offered))) return E_FAIL;
  if (!IsEqualGUID(pmt->majortype, offered.majortype) || !IsEqualGUID(pmt->subtype, offered.subtype))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CDvdOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  if (!pAlloc || !pProps) return E_POINTER;
  // The video pin holds what the disc stores ahead of the sound while the
  // sound catches up (see DeliverPayload).
  const LONG least = m_kind == DvdStreamKind::Video ? kVideoBuffers : 8;
  // A larger request from downstream is kept; these lines only raise what is too small.
  if (pProps->cBuffers < least) pProps->cBuffers = least;
  if (pProps->cbBuffer < kBufferSize) pProps->cbBuffer = kBufferSize;
  if (pProps->cbAlign < 1) pProps->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProps, &actual);
  if (FAILED(hr)) return hr;
  // DeliverPayload copies a payload whole into one sample and never splits it, so an allocator
  // with smaller buffers is refused.
  return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

// Sends one payload, copied into a sample; a negative start means it has no time stamp. Without a
// sender thread the result is that of Deliver. With one, S_OK means the sample was queued, and the
// call then holds the reader back until the queue drains or the sound needs more data.
HRESULT CDvdOutputPin::DeliverPayload(const BYTE* data, size_t size, REFERENCE_TIME start, bool discontinuity) {
  if (!IsConnected()) return S_FALSE;
  IMediaSample* sample = nullptr;
  // This blocks while all the buffers are in use, which also limits how long the queue can grow.
  // It is called before m_sendLock is taken, so the sender can go on and free buffers.
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (!buffer || static_cast<size_t>(sample->GetSize()) < size) {
    sample->Release();
    return E_FAIL;
  }
  std::memcpy(buffer, data, size);
  sample->SetActualDataLength(static_cast<long>(size));
  if (start >= 0) {
    // The payload's duration is not known here, so the stop is just one 100 ns unit after the
    // start.
    REFERENCE_TIME stop = start + 1;
    sample->SetTime(&start, &stop);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetSyncPoint(start >= 0);
  sample->SetDiscontinuity(discontinuity);
  // Reported before the sample goes downstream, and with m_sendLock free.
  if (m_kind == DvdStreamKind::Audio && start >= 0) m_nav->SoundSent(start);
  std::unique_lock<std::mutex> send(m_sendLock);
  if (!m_sender.joinable()) {
    // Deliver can block downstream, and a flush needs this same lock to get through, so it must
    // not be held across the call.
    send.unlock();
    hr = Deliver(sample);
    sample->Release();
    return hr;
  }
  if (m_flushing) {
    // Read before a jump, no longer wanted.
    sample->Release();
    return S_FALSE;
  }
  // A payload without a stamp takes the last one seen, so the wait below can still place it in
  // time: stamps 5000, -1, -1 are queued as 5000 three times. The sample itself stays without a
  // time.
  if (start >= 0) m_lastStamp = start;
  Queued item;
  item.sample = sample;  // the sender releases it
  item.start = m_lastStamp;
  m_queued.push_back(item);
  m_sendChanged.notify_all();
  // Waiting for an empty queue keeps the reader in step with downstream. The last condition lets
  // it read on when the picture being sent is held up and the sound is behind it; otherwise
  // downstream could wait for sound that the waiting reader has yet to reach.
  m_sendChanged.wait(send, [&] {
    return m_senderQuit || m_flushing || (m_queued.empty() && !m_sending) ||
           (m_sending && m_sendingAt >= 0 && m_nav->SoundBehind(m_sendingAt));
  });
  return S_OK;
}

// The body of the video pin's sender thread. It takes samples, segments and ends of stream from
// one queue, so they reach downstream in the order they were queued.
void CDvdOutputPin::SendLoop() {
  std::unique_lock<std::mutex> send(m_sendLock);
  for (;;) {
    m_sendChanged.wait(send, [&] { return m_senderQuit || !m_queued.empty(); });
    // Quitting comes before the queue, so items still waiting are not sent.
    if (m_senderQuit) return;
    const Queued item = m_queued.front();
    m_queued.pop_front();
    m_sending = true;
    // Only a sample's start may be compared with the sound. For a segment the field holds the
    // segment's start, so -1 keeps SoundBehind from being asked.
    m_sendingAt = item.kind == Queued::Sample ? item.start : -1;
    m_sendChanged.notify_all();
    // While downstream has the item the lock is free, so the reader can queue more and a flush can
    // begin.
    send.unlock();
    switch (item.kind) {
      case Queued::Sample:
        Deliver(item.sample);
        item.sample->Release();
        break;
      case Queued::EndOfStream:
        // The base class is named because the pin's own override would put the item back in the
        // queue. The same holds for the segment below.
        CBaseOutputPin::DeliverEndOfStream();
        break;
      case Queued::Segment:
        CBaseOutputPin::DeliverNewSegment(item.start, item.stop, item.rate);
        break;
    }
    send.lock();
    // The reader and DeliverEndFlush both wait on this flag, so it is cleared under the lock and
    // then announced.
    m_sending = false;
    m_sendingAt = -1;
    m_sendChanged.notify_all();
  }
}

// The caller holds m_sendLock. Segments and ends of stream have no sample to release and are
// dropped too.
void CDvdOutputPin::DropQueuedLocked() {
  for (const Queued& item : m_queued)
    if (item.sample) item.sample->Release();
  m_queued.clear();
}

// The wait in DeliverPayload also depends on SoundBehind, whose answer can change without this
// pin's condition being signalled; this makes it test again. Taking the lock keeps the signal from
// falling between its test and its sleep.
void CDvdOutputPin::Recheck() {
  std::lock_guard<std::mutex> send(m_sendLock);
  m_sendChanged.notify_all();
}

// The base class readies the allocator first. Audio, subpicture and unconnected pins stop there
// and have no sender.
HRESULT CDvdOutputPin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr) || m_kind != DvdStreamKind::Video || !IsConnected()) return hr;
  std::lock_guard<std::mutex> send(m_sendLock);
  // A run starts without flags or stamps left from the one before. The new thread cannot look at
  // them until this function gives up the lock.
  m_senderQuit = m_flushing = m_sending = false;
  m_sendingAt = m_lastStamp = -1;
  m_sender = std::thread([this] { SendLoop(); });
  return hr;
}

HRESULT CDvdOutputPin::Inactive() {
  // The buffers decommit first, so that a send waiting for one returns;
  // downstream has stopped before us, so the sender is not held there.
  const HRESULT hr = CBaseOutputPin::Inactive();
  std::thread sender;
  {
    std::lock_guard<std::mutex> send(m_sendLock);
    m_senderQuit = true;
    DropQueuedLocked();
    m_sendChanged.notify_all();
    // Once moved out, m_sender is no longer joinable, so later calls take the direct path instead
    // of queueing for a thread that is ending.
    sender = std::move(m_sender);
  }
  // Joined with the lock free, since SendLoop must take it again to see m_senderQuit.
  if (sender.joinable()) sender.join();
  return hr;
}

// Queued behind the waiting samples so that the end does not overtake them. Unlike DeliverPayload,
// this returns without waiting.
HRESULT CDvdOutputPin::DeliverEndOfStream() {
  std::lock_guard<std::mutex> send(m_sendLock);
  if (!m_sender.joinable()) return CBaseOutputPin::DeliverEndOfStream();
  Queued item;
  item.kind = Queued::EndOfStream;
  m_queued.push_back(item);
  m_sendChanged.notify_all();
  return S_OK;
}

// The segment keeps its place between the samples queued before it and those that follow, which
// belong to its times.
HRESULT CDvdOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  std::lock_guard<std::mutex> send(m_sendLock);
  if (!m_sender.joinable()) return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
  Queued item;
  item.kind = Queued::Segment;
  item.start = tStart;
  item.stop = tStop;
  item.rate = dRate;
  m_queued.push_back(item);
  m_sendChanged.notify_all();
  return S_OK;
}

HRESULT CDvdOutputPin::DeliverBeginFlush() {
  {
    // What waits is dropped; the reading thread stops waiting.
    std::lock_guard<std::mutex> send(m_sendLock);
    m_flushing = true;
    // Payloads without a stamp that come after the jump must not inherit a time from before it.
    m_lastStamp = -1;
    DropQueuedLocked();
    m_sendChanged.notify_all();
  }
  // Downstream flushes at once, which frees the sender if it is held there.
  return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT CDvdOutputPin::DeliverEndFlush() {
  {
    std::unique_lock<std::mutex> send(m_sendLock);
    // An item already handed downstream must come back before the flush ends, or an old sample
    // could arrive after it.
    m_sendChanged.wait(send, [&] { return !m_sending || m_senderQuit; });
    // Ends of stream and segments are queued even during a flush, so the queue may have filled
    // again since DeliverBeginFlush.
    DropQueuedLocked();
    m_flushing = false;
  }
  return CBaseOutputPin::DeliverEndFlush();
}

// Both outputs are left as they were unless the disc gives a size with neither side zero, so
// callers set their defaults first.
void CDVDNavigator::VideoSize(ULONG* width, ULONG* height) {
  std::lock_guard<std::mutex> nav(m_nav);
  uint32_t w = 0, h = 0;
  if (m_dvd && dn::dvdnav_get_video_resolution(m_dvd, &w, &h) == DVDNAV_STATUS_OK && w && h) {
    *width = w;
    *height = h;
  }
}

DVD_AUDIO_FORMAT CDVDNavigator::AudioFormatOfStream(LONG stream) {
  std::lock_guard<std::mutex> nav(m_nav);
  if (!m_dvd) return DVD_AudioFormat_AC3;
  // A negative number means the current stream, and stream 0 stands in when there is none.
  if (stream < 0) stream = std::max<LONG>(CurrentAudioLocked(), 0);
  switch (dn::dvdnav_audio_stream_format(m_dvd, static_cast<uint8_t>(stream))) {
    case dn::DVD_AUDIO_FORMAT_MPEG:
      return DVD_AudioFormat_MPEG1;
    case dn::DVD_AUDIO_FORMAT_MPEG2_EXT:
      return DVD_AudioFormat_MPEG2;
    case dn::DVD_AUDIO_FORMAT_LPCM:
      return DVD_AudioFormat_LPCM;
    case dn::DVD_AUDIO_FORMAT_DTS:
      return DVD_AudioFormat_DTS;
    case dn::DVD_AUDIO_FORMAT_SDDS:
      return DVD_AudioFormat_SDDS;
    default:
      return DVD_AudioFormat_AC3;
  }
}

namespace {

// The highlight of a button of the menu, selected or being pressed (none
// for button 0 or a button the menu lacks).
AM_PROPERTY_SPHLI ButtonHighlight(dn::pci_t* pci, ULONG button, bool pressed) {
  // All fields start at zero, and HLISS stays 0 when there is no button to show.
  AM_PROPERTY_SPHLI hli{};
  dn::dvdnav_highlight_area_t area{};
  // Mode 1 gives the button's colours while it is being pressed.
  if (pci && button > 0 &&
      dn::dvdnav_get_highlight_area(pci, static_cast<int32_t>(button), pressed ? 1 : 0, &area) == DVDNAV_STATUS_OK) {
    hli.HLISS = 1;
    hli.StartPTM = pci->hli.hl_gi.hli_s_ptm;
    hli.EndPTM = pci->hli.hl_gi.hli_e_ptm;
    hli.StartX = area.sx;
    hli.StartY = area.sy;
    hli.StopX = area.ex;
    hli.StopY = area.ey;
    // The button's colour word: the palette indexes of the emphasis 2,
    // emphasis 1, pattern and background pixels, then their contrasts.
    const uint32_t c = area.palette;
    // Four bits each, from the top: 0x1230FF80 gives colours 1, 2, 3 and 0, then contrasts 15, 15,
    // 8 and 0.
    hli.ColCon.emph2col = (c >> 28) & 0xF;
    hli.ColCon.emph1col = (c >> 24) & 0xF;
    hli.ColCon.patcol = (c >> 20) & 0xF;
    hli.ColCon.backcol = (c >> 16) & 0xF;
    hli.ColCon.emph2con = (c >> 12) & 0xF;
    hli.ColCon.emph1con = (c >> 8) & 0xF;
    hli.ColCon.patcon = (c >> 4) & 0xF;
    hli.ColCon.backcon = c & 0xF;
  }
  return hli;
}

}  // namespace

// The caller holds m_nav. The pressed look is worked out now and kept, so it stays the same if the
// disc's current navigation data moves on before it is shown.
void CDVDNavigator::PressButtonLocked(ULONG button) {
  m_pressedButton = button;
  m_pressed = ButtonHighlight(m_dvd ? dn::dvdnav_get_current_nav_pci(m_dvd) : nullptr, button, true);
}

// Works out, with m_nav held, what the decoder should show; SendSubpictureProps sends it later. A
// press being shown goes first, then the selected button if the menu has buttons and no press
// awaits its place, else an empty highlight.
void CDVDNavigator::UpdateSubpicturePropsLocked() {
  dn::pci_t* pci = m_dvd ? dn::dvdnav_get_current_nav_pci(m_dvd) : nullptr;
  if (m_pressShown)
    m_hli = m_pressed;
  else
    m_hli = m_buttons > 0 && !m_pressAwaitsPlace ? ButtonHighlight(pci, m_button, false) : AM_PROPERTY_SPHLI{};
  LONG stream = -1;
  bool on = false;
  CurrentSubpictureLocked(&stream, &on);
  m_composit = on ? TRUE : FALSE;
}

// Call this without m_nav, which it takes itself. That lock covers only the copying, so the
// decoder is never called under it, while m_propsSend is held to the end so that two callers
// cannot send their copies in the wrong order.
void CDVDNavigator::SendSubpictureProps() {
  std::lock_guard<std::mutex> order(m_propsSend);
  ATL::CComQIPtr<IKsPropertySet> decoder;
  if (IPin* peer = m_subpicture->GetConnected()) decoder = peer;
  // Returning before the flags are touched leaves a changed palette marked for when a decoder is
  // connected.
  if (!decoder) return;
  AM_PROPERTY_SPPAL palette{};
  AM_PROPERTY_SPHLI hli{};
  BOOL composit = FALSE;
  bool sendPalette = false, sendHli = false, sendComposit = false;
  {
    std::lock_guard<std::mutex> nav(m_nav);
    sendPalette = m_paletteDirty;
    m_paletteDirty = false;
    palette = m_palette;
    // The first highlight goes out whatever it holds; later ones only when they differ from the
    // last one sent.
    sendHli = !m_hliEverSent || std::memcmp(&m_hli, &m_hliSent, sizeof m_hli) != 0;
    hli = m_hliSent = m_hli;
    m_hliEverSent = true;
    sendComposit = !m_compositEverSent || m_composit != m_compositSent;
    composit = m_compositSent = m_composit;
    m_compositEverSent = true;
  }
  // The palette goes first because the highlight's colours are indexes into it.
  if (sendPalette)
    decoder->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_PALETTE, nullptr, 0, &palette, sizeof palette);
  if (sendHli) decoder->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_HLI, nullptr, 0, &hli, sizeof hli);
  if (sendComposit)
    decoder->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, nullptr, 0, &composit, sizeof composit);
}

// A pack: its header, then PES packets. Video (0xE0), MPEG audio (0xC0 +
// stream) and the private stream 1 (0xBD), whose first payload byte names
// the substream: subpictures 0x20 + stream, AC-3 0x80 +, DTS 0x88 +, LPCM
// 0xA0 + stream, with three (six for LPCM) more header bytes before the
// sound itself.
void CDVDNavigator::SplitPackLocked(const BYTE* pack, int length) {
  // The length test comes first, since the next line reads as far as byte 13.
  if (length < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA) return;
  // An MPEG-2 pack header is 14 bytes plus the stuffing counted in the low three bits of byte 13:
  // F8 gives 14, FB gives 17. An MPEG-1 header is 12.
  size_t pos = (pack[4] & 0xC0) == 0x40 ? 14 + (pack[13] & 7) : 12;
  const LONG audio = CurrentAudioLocked();
  // If this stays -1, no subpicture substream matches it below.
  LONG spu = -1;
  bool spuOn = false;
  CurrentSubpictureLocked(&spu, &spuOn);
  const size_t end = static_cast<size_t>(length);
  while (pos + 6 <= end && pack[pos] == 0 && pack[pos + 1] == 0 && pack[pos + 2] == 1) {
    const BYTE id = pack[pos + 3];
    const size_t packetLength = static_cast<size_t>(pack[pos + 4]) << 8 | pack[pos + 5];
    // The length counts the bytes after this field. In a pack with a 14-byte header, 07 EC is
    // 2028, so the packet ends at 14 + 6 + 2028 = 2048.
    const size_t next = pos + 6 + packetLength;
    // A packet that runs past the pack ends the split; payloads found before it are kept.
    if (next > end) break;
    const bool pes = id == 0xE0 || id == 0xBD || (id >= 0xC0 && id <= 0xC7);
    // Other packets, such as padding, are stepped over whole. The top bits 10 mark an MPEG-2 PES
    // header, and three bytes are needed to reach its header length.
    if (!pes || packetLength < 3 || (pack[pos + 6] & 0xC0) != 0x80) {
      pos = next;
      continue;
    }
    const size_t headerEnd = pos + 9 + pack[pos + 8];
    if (headerEnd > next) break;
    REFERENCE_TIME start = -1;
    // The flag says a time stamp is present; the second test makes sure its five bytes lie inside
    // the header.
    if ((pack[pos + 7] & 0x80) && pos + 14 <= headerEnd) {
      const LONGLONG pts = ReadTimeStamp(pack + pos + 9) + m_ptsOffset;
      // From 90 kHz to 100 ns units: 90000 becomes 10000000. A stamp that the offset makes
      // negative counts as none.
      if (pts >= 0) start = pts * 1000 / 9;
    }
    CDvdOutputPin* pin = nullptr;
    size_t payload = headerEnd;
    if (id == 0xE0) {
      pin = m_video.get();
    } else if (id >= 0xC0) {
      if (id - 0xC0 == audio) pin = m_audio.get();
    } else if (payload < next) {
      const BYTE sub = pack[payload];
      if (sub >= 0x20 && sub <= 0x3F) {
        // Menus draw their buttons with the subpictures whatever the choice.
        if (sub - 0x20 == spu && (spuOn || m_domain != DVD_DOMAIN_Title)) pin = m_subpicture.get();
        payload += 1;
      } else if (sub >= 0x80 && sub <= 0x8F) {
        // The low three bits are the stream for both ranges: 0x82 is AC-3 stream 2, 0x8A is DTS
        // stream 2.
        if ((sub & 7) == audio) pin = m_audio.get();
        payload += 4;
      } else if (sub >= 0xA0 && sub <= 0xA7) {
        if (sub - 0xA0 == audio) pin = m_audio.get();
        payload += 7;
      }
    }
    // A packet of a stream not chosen has no pin and is dropped, as is one with nothing left after
    // its extra header bytes. The bytes are copied, so the entry does not depend on the caller's
    // pack.
    if (pin && payload < next && pin->IsConnected())
      m_payloads.push_back({pin, std::vector<BYTE>(pack + payload, pack + next), start});
    pos = next;
  }
}

}  // namespace qmv::platform::dshow
