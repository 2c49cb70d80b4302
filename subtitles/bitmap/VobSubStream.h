// The provider of a VobSub stream embedded in a media file: the subtitle
// input pin hands it the stream's index-style header and then one
// subpicture unit per sample; the units are kept in time order and drawn
// with the settings of the header.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/atl/atlcoll.h"
#include "platform/text/atlstr.h"
#include "subtitles/bitmap/VobSubImage.h"
#include "subtitles/subpic/SubPicImpl.h"

struct VobSubPacket {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool animated = false;
  std::vector<BYTE> data;  // one whole subpicture unit
};

inline constexpr GUID CLSID_VobSubStream = {
    0xD7FBFB45, 0x2D13, 0x494F, {0x9B, 0x3D, 0xFF, 0xC9, 0x55, 0x7D, 0x5C, 0x45}};

class CVobSubStream : public CVobSubSettings, public ISubStream, public CSubPicProviderImpl {
 public:
  explicit CVobSubStream(CCritSec* pLock);
  ~CVobSubStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  void Open(const CString& name, const BYTE* header, size_t length);
  void Add(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* data, size_t length);
  void RemoveAll();
  // A disc's palette (sixteen 0x00RRGGBB) and a menu's highlight (null:
  // none), both redrawing what shows.
  void SetDvdPalette(const uint32_t colors[16]);
  void SetHighlight(const VobSubHighlight* highlight);

  // ISubPicProvider. A null position answers 0, an invalid time or false.
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

  // ISubStream: one stream.
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP_(int) GetStreamCount() override { return 1; }
  STDMETHODIMP GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) override;
  STDMETHODIMP_(int) GetStream() override { return 0; }
  STDMETHODIMP SetStream(int iStream) override { return iStream == 0 ? S_OK : E_FAIL; }
  STDMETHODIMP Reload() override { return E_NOTIMPL; }
  STDMETHODIMP SetSourceTargetInfo(LPCWSTR, int, int) override { return E_NOTIMPL; }

  size_t PacketCount();

 private:
  CString m_name;
  CCritSec m_packetLock;
  CAtlList<VobSubPacket*> m_packets;  // owned, ascending by start
  VobSubHighlight m_highlight;
  bool m_highlightOn = false;
};
