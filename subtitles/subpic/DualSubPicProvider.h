// Two subtitle sources shown at once through one ISubPicProvider: its
// positions are the segments of the merged time line, each a stretch in which
// the visible items of both sources stay the same.
#pragma once

#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "subtitles/subpic/SubPicInterfaces.h"

class CDualSubPicProvider : public CUnknown, public ISubPicProvider {
 public:
  CDualSubPicProvider(ISubPicProvider* primary, ISubPicProvider* secondary);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Lock() override;
  STDMETHODIMP Unlock() override;
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

 private:
  struct Segment {
    REFERENCE_TIME start, stop;
    POSITION primary, secondary;
  };
  bool SegmentAt(POSITION pos, Segment& out);

  CComPtr<ISubPicProvider> m_primary;
  CComPtr<ISubPicProvider> m_secondary;
  std::vector<Segment> m_segments;
  CCritSec m_lock;
};
