/*
 * Turns a RIFF WAVE byte stream into timed audio samples. When the input pin connects, it fetches
 * the upstream IAsyncReader and calls Open, which runs ParseWave and creates an output pin holding
 * the layout and the reader. That pin's worker thread pulls blocks from the data chunk in
 * FillBuffer, and a seek stops the thread, moves the byte range and starts it again. Positions are
 * kept in bytes within the data chunk and converted by TimeAt and BytesAt; m_seekLock guards them
 * between the thread and seeking calls. Disconnecting the input removes the output pin.
 */
#include "platform/dshow/filters/WaveParser.h"

#include <algorithm>
#include <cstring>

#include "platform/com/atlbase.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/FilterData.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::dshow {
namespace {

// Each byte is widened to DWORD before shifting, so a top byte of 0x80 or more does not run into
// the sign bit of an int.
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Valid only after ParseWave has succeeded, which makes the block at least as large as a
// WAVEFORMATEX.
const WAVEFORMATEX* Format(const WaveLayout& layout) {
  return reinterpret_cast<const WAVEFORMATEX*>(layout.format.data());
}

}  // namespace

// Walks the chunks from offset 12 and returns at the first data chunk, which must come after the
// format. On failure the layout may be partly filled.
HRESULT ParseWave(IAsyncReader* reader, WaveLayout& layout) {
  if (!reader) return E_POINTER;
  LONGLONG total = 0, available = 0;
  if (FAILED(reader->Length(&total, &available)) || total < 12) return VFW_E_INVALID_FILE_FORMAT;
  BYTE head[12];
  // SyncRead answers S_FALSE for a read cut short by the end of the file, so anything but S_OK is
  // refused.
  if (reader->SyncRead(0, 12, head) != S_OK || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return VFW_E_INVALID_FILE_FORMAT;
  bool haveFormat = false;
  for (LONGLONG pos = 12; pos + 8 <= total;) {
    BYTE chunk[8];
    if (reader->SyncRead(pos, 8, chunk) != S_OK) break;
    // Held in 64 bits, so adding even the largest 32-bit size to pos cannot wrap round.
    const LONGLONG size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // 16 bytes is the plain PCM format without cbSize. The upper limit keeps a damaged size from
      // causing a huge allocation.
      if (size < 16 || size > 4096 || pos + 8 + size > total) return VFW_E_INVALID_FILE_FORMAT;
      // A 16-byte chunk is padded with zeros to the 18 of WAVEFORMATEX, so cbSize reads as 0.
      layout.format.assign(std::max<std::size_t>(static_cast<std::size_t>(size), sizeof(WAVEFORMATEX)), 0);
      if (reader->SyncRead(pos + 8, static_cast<LONG>(size), layout.format.data()) != S_OK)
        return VFW_E_INVALID_FILE_FORMAT;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return VFW_E_INVALID_FILE_FORMAT;
      // In a 1044-byte file whose data chunk starts at 36 with size 0, the audio starts at 44 and
      // is 1000 bytes long.
      layout.dataOffset = pos + 8;
      // A data chunk of unknown or overlong size runs to the end of the file.
      layout.dataBytes = size == 0 || size == 0xFFFFFFFF || pos + 8 + size > total ? total - pos - 8 : size;
      const WAVEFORMATEX* wf = Format(layout);
      // The block size and byte rate are divisors later on, in BytesAt, TimeAt and FillBuffer, so
      // zeros are stopped here.
      if (wf->nBlockAlign == 0 || wf->nAvgBytesPerSec == 0 || wf->nChannels == 0) return VFW_E_INVALID_FILE_FORMAT;
      // Drops a partial block at the end: with blocks of 4, 1002 bytes become 1000.
      layout.dataBytes -= layout.dataBytes % wf->nBlockAlign;
      // A format block that claims more than its chunk holds is cut to it.
      auto* w = reinterpret_cast<WAVEFORMATEX*>(layout.format.data());
      // A 40-byte format leaves room for at most 22 extra bytes, so readers that trust cbSize stay
      // within the vector.
      if (layout.format.size() >= sizeof(WAVEFORMATEX))
        w->cbSize = static_cast<WORD>(std::min<std::size_t>(w->cbSize, layout.format.size() - sizeof(WAVEFORMATEX)));
      if (layout.format.size() == 16) w->cbSize = 0;
      return S_OK;
    }
    // RIFF chunks are padded to an even length: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
    pos += 8 + size + (size & 1);
  }
  return VFW_E_INVALID_FILE_FORMAT;
}

// ------------------------------------------------------------------ seeking

CWaveSeeking::CWaveSeeking(IPin* owner, CCritSec* lock, CWaveOutputPin* pin)
    : CSourceSeeking(L"Wave Parser seeking", owner, nullptr, lock), m_pin(pin) {
  m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
}

// Selects the entire file. The pin's constructor calls it with the real length, replacing the base
// class's default stop and duration.
void CWaveSeeking::Reset(REFERENCE_TIME duration) {
  m_rtStart = 0;
  m_rtDuration = duration;
  m_rtStop = duration;
}

HRESULT CWaveSeeking::ChangeStart() { return m_pin->ApplySeek(); }
HRESULT CWaveSeeking::ChangeStop() { return m_pin->ApplySeek(); }

// ------------------------------------------------------------------ output pin

CWaveOutputPin::CWaveOutputPin(CWaveParser* filter, HRESULT* phr, const WaveLayout& layout, IAsyncReader* reader)
    : CSourceStream(L"Wave Parser output", phr, filter, L"output"),
      m_seeking(static_cast<IPin*>(this), &m_seekLock, this),
      m_layout(layout),
      m_reader(reader) {
  // The pin outlives the input pin's temporary pointer, so it holds its own reference until its
  // destructor.
  m_reader->AddRef();
  m_bytesPerSecond = Format(m_layout)->nAvgBytesPerSec;
  m_block = Format(m_layout)->nBlockAlign;
  m_end = m_layout.dataBytes;
  // Must follow the setting of m_bytesPerSecond, without which TimeAt would give a duration of 0.
  m_seeking.Reset(TimeAt(m_layout.dataBytes));
}

CWaveOutputPin::~CWaveOutputPin() { m_reader->Release(); }

// Seeking is answered by the member object, which was constructed with this pin as its owner, so
// its reference counting goes to the pin.
STDMETHODIMP CWaveOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IMediaSeeking)) {
    if (!ppv) return E_POINTER;
    return m_seeking.NonDelegatingQueryInterface(riid, ppv);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// At 176400 bytes a second, 88200 bytes give 5000000 units of 100 ns, half a second. Fractions are
// cut off.
REFERENCE_TIME CWaveOutputPin::TimeAt(LONGLONG bytes) const {
  return m_bytesPerSecond ? static_cast<REFERENCE_TIME>(static_cast<double>(bytes) * UNITS / m_bytesPerSecond) : 0;
}

LONGLONG CWaveOutputPin::BytesAt(REFERENCE_TIME t) const {
  if (t <= 0) return 0;
  // Rounding to the nearest byte makes up for the cut in TimeAt. At 176400 bytes a second, byte 4
  // is time 226, which converts back to 3.99; without the 0.5 that would become 3 and then block
  // 0.
  LONGLONG bytes = static_cast<LONGLONG>(static_cast<double>(t) * m_bytesPerSecond / UNITS + 0.5);
  bytes -= bytes % m_block;
  // dataBytes is itself a whole number of blocks, so the limit keeps the result aligned.
  return std::min(bytes, m_layout.dataBytes);
}

HRESULT CWaveOutputPin::GetMediaType(CMediaType* mt) {
  // TRUE has the format block copied into the media type, extra bytes included.
  return CreateAudioMediaType(Format(m_layout), mt, TRUE) == S_OK ? S_OK : E_FAIL;
}

HRESULT CWaveOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  // A tenth of a second per sample, whole blocks.
  LONG size = static_cast<LONG>(std::max<DWORD>(m_bytesPerSecond / 10, m_block));
  // Rounds up to whole blocks: 44100 bytes a second with blocks of 4 gives 4410, remainder 2, so 2
  // are added to make 4412.
  size += m_block - size % m_block == m_block ? 0 : m_block - size % m_block;
  props->cBuffers = std::max<LONG>(props->cBuffers, 4);
  props->cbBuffer = std::max(props->cbBuffer, size);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked; a smaller buffer fails the connection.
  return actual.cbBuffer < size ? E_FAIL : S_OK;
}

// Runs when the worker thread starts, so streaming after a stop begins at the seek position again,
// not where the last run ended.
HRESULT CWaveOutputPin::OnThreadCreate() {
  CAutoLock lock(&m_seekLock);
  m_pos = BytesAt(m_seeking.Start());
  // A stop before the start gives an empty range, which FillBuffer reports as the end at its first
  // call.
  m_end = std::max(m_pos, BytesAt(m_seeking.StopTime()));
  m_segmentStart = TimeAt(m_pos);
  m_discontinuity = true;
  return S_OK;
}

HRESULT CWaveOutputPin::OnThreadStartPlay() {
  REFERENCE_TIME start = 0, stop = 0;
  {
    // The times are copied out so that the lock is not held during the call downstream.
    CAutoLock lock(&m_seekLock);
    start = m_seeking.Start();
    stop = m_seeking.StopTime();
  }
  return DeliverNewSegment(start, stop, 1.0);
}

// Works on a copy of the position, so the possibly slow read happens without the lock. S_FALSE
// makes CSourceStream end the stream.
HRESULT CWaveOutputPin::FillBuffer(IMediaSample* sample) {
  LONGLONG pos = 0, end = 0;
  REFERENCE_TIME segment = 0;
  {
    CAutoLock lock(&m_seekLock);
    pos = m_pos;
    end = m_end;
    segment = m_segmentStart;
  }
  if (pos >= end) return S_FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG chunk = static_cast<LONG>(std::min<LONGLONG>(sample->GetSize(), end - pos));
  // Whole blocks only; a buffer smaller than one block ends the stream instead of looping without
  // progress.
  chunk -= chunk % m_block;
  if (chunk <= 0) return S_FALSE;
  HRESULT hr = m_reader->SyncRead(m_layout.dataOffset + pos, chunk, data);
  if (FAILED(hr)) return hr;
  sample->SetActualDataLength(chunk);
  // Times count from the segment start. After a seek to 1 s at 176400 bytes a second, the first
  // 17640 bytes run from 0 to 1000000.
  REFERENCE_TIME start = TimeAt(pos) - segment, stop = TimeAt(pos + chunk) - segment;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  {
    CAutoLock lock(&m_seekLock);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    // Overwrites the position with one computed from the start of this call, so a seek has to stop
    // the loop before it sets its own.
    m_pos = pos + chunk;
  }
  return S_OK;
}

HRESULT CWaveOutputPin::ApplySeek() {
  // Called with the seeking lock held by CSourceSeeking.
  const bool running = ThreadExists();
  if (running) {
    // Flushing first makes downstream refuse samples and let go of a blocked delivery, so that
    // Stop does not wait on a stuck thread.
    DeliverBeginFlush();
    Stop();
  }
  // Repeats the set-up of OnThreadCreate, because the existing thread is restarted and does not go
  // through that again.
  m_pos = BytesAt(m_seeking.Start());
  m_end = std::max(m_pos, BytesAt(m_seeking.StopTime()));
  m_segmentStart = TimeAt(m_pos);
  m_discontinuity = true;
  if (!running) return S_OK;
  // The flush has to end before Run, or the first samples of the new position would be refused.
  // The restarted loop announces the new segment through OnThreadStartPlay.
  DeliverEndFlush();
  return Run();
}

// ------------------------------------------------------------------ filter

class CWaveParser::CInputPin : public CBaseInputPin {
 public:
  CInputPin(CWaveParser* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(L"Wave Parser input", filter, lock, phr, L"input pin"), m_parser(filter) {}

  // A stream without a subtype is let through as well, since ParseWave checks the contents when
  // the connection completes.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (!IsEqualGUID(*mt->Type(), MEDIATYPE_Stream)) return VFW_E_TYPE_NOT_ACCEPTED;
    return IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_WAVE) || IsEqualGUID(*mt->Subtype(), GUID_NULL)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Only an upstream pin offering IAsyncReader will do, because this filter pulls its data;
  // Receive is therefore not implemented.
  HRESULT CheckConnect(IPin* pin) override {
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    CComPtr<IAsyncReader> reader;
    return SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&reader))) && reader ? S_OK : E_NOINTERFACE;
  }
  // A stream ParseWave cannot use fails the connection itself.
  HRESULT CompleteConnect(IPin* pin) override {
    HRESULT hr = CBaseInputPin::CompleteConnect(pin);
    if (FAILED(hr)) return hr;
    CComPtr<IAsyncReader> reader;
    hr = pin->QueryInterface(IID_PPV_ARGS(&reader));
    return FAILED(hr) ? hr : m_parser->Open(reader);
  }
  HRESULT BreakConnect() override {
    m_parser->Close();
    return CBaseInputPin::BreakConnect();
  }
  STDMETHODIMP Receive(IMediaSample*) override { return E_NOTIMPL; }

 private:
  CWaveParser* m_parser;
};

CUnknown* WINAPI CWaveParser::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CWaveParser(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CWaveParser::CWaveParser(LPUNKNOWN unk, HRESULT* phr) : CSource(L"Wave Parser", unk, CLSID_WAVEParser) {
  m_input = new CInputPin(this, &m_cStateLock, phr);
}

CWaveParser::~CWaveParser() { delete m_input; }

int CWaveParser::GetPinCount() { return 1 + CSource::GetPinCount(); }

// The input pin is always number 0 and the base class's stream pins follow, so index 1 here is
// index 0 there.
CBasePin* CWaveParser::GetPin(int n) { return n == 0 ? m_input : CSource::GetPin(n - 1); }

// CSource looks only among its stream pins, so the input pin is matched by its id first and
// returned with a reference for the caller.
STDMETHODIMP CWaveParser::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(pin, E_POINTER);
  if (id && std::wcscmp(id, L"input pin") == 0) {
    *pin = m_input;
    m_input->AddRef();
    return S_OK;
  }
  return CSource::FindPin(id, pin);
}

HRESULT CWaveParser::Open(IAsyncReader* reader) {
  WaveLayout layout;
  // Parsed before Close, so an unusable stream leaves an existing output pin untouched.
  HRESULT hr = ParseWave(reader, layout);
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_cStateLock);
  // Close takes the same lock again, which a critical section allows on its own thread.
  Close();
  hr = S_OK;
  new CWaveOutputPin(this, &hr, layout, reader);  // the filter owns it (AddPin)
  // Tells pin enumerators that their list is out of date.
  IncrementPinVersion();
  return hr;
}

void CWaveParser::Close() {
  CAutoLock lock(&m_cStateLock);
  // Deleting a pin lowers m_iPins, which is what ends the loop. Both ends are disconnected first,
  // so the peer is not left pointing at a deleted pin.
  while (m_iPins > 0) {
    CSourceStream* pin = m_paStreams[m_iPins - 1];
    if (IPin* peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
    delete pin;  // removes itself from the filter
  }
  IncrementPinVersion();
}

// ------------------------------------------------------------------ registry

void RegisterWaveParserEntries() {
  const std::wstring mediaType = L"Media Type\\" + GuidText(MEDIATYPE_Stream) + L"\\" + GuidText(MEDIASUBTYPE_WAVE);
  HKEY key = nullptr;
  // This key alone decides whether anything is written: when it exists, the filter's own
  // registration below is skipped too.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, mediaType.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, mediaType.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    const std::wstring check = L"0,4,,52494646,8,4,,57415645";
    // Names the file source whose output offers the IAsyncReader that the input pin asks for.
    const std::wstring source = GuidText(CLSID_AsyncReader);
    // The size of a REG_SZ value is in bytes and includes the terminating null, hence the + 1.
    RegSetValueExW(key, L"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(check.c_str()),
                   static_cast<DWORD>((check.size() + 1) * sizeof(WCHAR)));
    RegSetValueExW(key, L"Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(source.c_str()),
                   static_cast<DWORD>((source.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
  // The parser among the mapper's filters, found for a WAVE stream.
  const REGPINTYPES in[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
  // The audio subtype is left open because it depends on the file's format block.
  const REGPINTYPES out[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
  // The pin names are the same ones the two pins are constructed with.
  const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"input pin"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, in},
      {const_cast<LPWSTR>(L"output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, out}};
  REGFILTER2 rf2{};
  rf2.dwVersion = 1;
  // A low merit, yet above MERIT_DO_NOT_USE, so automatic graph building still considers the
  // filter after those with higher merit.
  rf2.dwMerit = MERIT_UNLIKELY;
  rf2.cPins = 2;
  rf2.rgPins = pins;
  FilterRecord record;
  if (FAILED(FilterRecordFromRegFilter2(rf2, record))) return;
  // The mapper reads merit, pins and types from this binary form, stored below as FilterData.
  const std::vector<BYTE> data = SerializeFilterRecord(record);
  const DeviceName name{DeviceKind::Software, CLSID_LegacyAmFilterCategory, GuidText(CLSID_WAVEParser)};
  RegistryKey instance;
  if (instance.Create(CategoryRoot(name.kind), InstanceKeyPath(name)) != ERROR_SUCCESS) return;
  const std::wstring friendly = L"Wave Parser", clsid = GuidText(CLSID_WAVEParser);
  RegSetValueExW(instance.Handle(), L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
                 static_cast<DWORD>((friendly.size() + 1) * sizeof(WCHAR)));
  RegSetValueExW(instance.Handle(), L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                 static_cast<DWORD>((clsid.size() + 1) * sizeof(WCHAR)));
  RegSetValueExW(instance.Handle(), L"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace qmv::platform::dshow
