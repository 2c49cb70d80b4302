// The base of the run-length-coded bitmap subtitle decoders (PGS and DVB): a
// subtitle source with one stream, fed sample by sample by the subtitle
// input pin, whose display items sit in one list of timed records.
#pragma once

#include <string>

#include "platform/atl/atlcoll.h"
#include "subtitles/subpic/SubPicImpl.h"

// What every display item of the list begins with.
struct RLEDisplayItem {
  virtual ~RLEDisplayItem() = default;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
};

// The class identifier both decoders report through IPersist.
inline constexpr GUID CLSID_RLECodedSubtitle = {
    0xFCA68599, 0xC83E, 0x4EA5, {0x94, 0xA3, 0xC2, 0xE1, 0xB0, 0xE3, 0x26, 0xB9}};

inline constexpr REFERENCE_TIME kInvalidTime = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);
inline constexpr REFERENCE_TIME kOpenStop = 0x7FFFFFFFFFFFFFFFLL;

class CRLECodedSubtitle : public CSubPicProviderImpl, public ISubStream {
 public:
  CRLECodedSubtitle(CCritSec* pLock, const std::wstring& name, LCID lcid);
  ~CRLECodedSubtitle() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // One sample of the stream; segments may continue in later samples.
  virtual HRESULT ParseSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, const BYTE* data, int size) = 0;
  virtual void EndOfStream() = 0;
  // Drops every decoded and partly decoded item.
  virtual void Reset() = 0;

  // ISubPicProvider: the navigation shared by both decoders. A stop that a
  // reader thread may still be writing is read under the own lock.
  // The first item still showing at or after rt.
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;

  // ISubStream: one stream.
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP_(int) GetStreamCount() override { return 1; }
  STDMETHODIMP GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) override;
  STDMETHODIMP_(int) GetStream() override { return 0; }
  STDMETHODIMP SetStream(int iStream) override { return iStream == 0 ? S_OK : E_FAIL; }
  STDMETHODIMP Reload() override { return S_OK; }
  // "<range>.<matrix>", for example "TV.709": picks the palette matrix and
  // the levels of the process-wide subtitle colour conversion.
  STDMETHODIMP SetSourceTargetInfo(LPCWSTR yuvMatrix, int targetBlackLevel, int targetWhiteLevel) override;

  int SourceMatrix() const { return m_sourceMatrix; }
  const std::wstring& Name() const { return m_name; }
  LCID Lcid() const { return m_lcid; }

 protected:
  // Deletes every item of the display list.
  void ClearDisplayList();
  RLEDisplayItem* ItemAt(POSITION pos) const { return pos ? m_displayList.GetAt(pos) : nullptr; }
  // Deletes the leading items that stopped more than two minutes before rt.
  void DropItemsEndedBefore(REFERENCE_TIME rt);
  // The first item with start <= rt < stop, or null.
  RLEDisplayItem* FindItemAt(REFERENCE_TIME rt) const;

  CCritSec m_csCritSec;  // the decoder's own lock, taken after the subtitle lock
  std::wstring m_name;
  LCID m_lcid;
  int m_sourceMatrix = 0;                   // 0 automatic, 1 BT.601, 2 BT.709, 3 BT.2020
  CAtlList<RLEDisplayItem*> m_displayList;  // owned items, in display order
};
