// The bases shared by every subpicture, allocator and subtitle source.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "subtitles/subpic/SubPicInterfaces.h"

// Keeps the timing, geometry and placement of a subpicture, the current size and cached static
// subpicture of an allocator, and the lock pointer of a subtitle source, each behind its COM
// interface. The classes stay abstract: pixel access and blending are left to the concrete
// subpicture, Alloc and SetMaxTextureSize to the concrete allocator, and item walking, timing and
// rendering to the concrete source. Times are REFERENCE_TIME values, in units of 100 ns.
class CSubPicImpl : public CUnknown, public ISubPic {
 public:
  CSubPicImpl();

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(REFERENCE_TIME) GetStart() const override { return m_rtStart; }
  STDMETHODIMP_(REFERENCE_TIME) GetStop() const override { return m_rtStop; }
  STDMETHODIMP_(void) SetStart(REFERENCE_TIME rtStart) override { m_rtStart = rtStart; }
  STDMETHODIMP_(void) SetStop(REFERENCE_TIME rtStop) override { m_rtStop = rtStop; }

  // The common part: start, stop, segment, dirty rectangle, size and video
  // rectangle, virtual texture and inverse alpha (not the placement mode).
  STDMETHODIMP CopyTo(ISubPic* pSubPic) override;

  STDMETHODIMP GetDirtyRect(RECT* pDirtyRect) const override;
  STDMETHODIMP SetDirtyRect(const RECT* pDirtyRect) override;
  STDMETHODIMP GetMaxSize(SIZE* pMaxSize) const override;
  STDMETHODIMP SetSize(SIZE size, RECT vidrect) override;
  STDMETHODIMP GetSourceAndDest(RECT rcWindow, RECT rcVideo, RECT* pRcSource, RECT* pRcDest,
                                const double videoStretchFactor, int xOffsetInPixels,
                                int yOffsetInPixels) const override;
  STDMETHODIMP SetVirtualTextureSize(const SIZE pSize, const POINT pTopLeft) override;
  STDMETHODIMP GetRelativeTo(RelativeTo* pRelativeTo) const override;
  STDMETHODIMP SetRelativeTo(RelativeTo relativeTo) override;
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStart() const override;
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStop() const override;
  STDMETHODIMP_(void) SetSegmentStart(REFERENCE_TIME rtStart) override { m_rtSegmentStart = rtStart; }
  STDMETHODIMP_(void) SetSegmentStop(REFERENCE_TIME rtStop) override { m_rtSegmentStop = rtStop; }
  STDMETHODIMP_(void) SetInverseAlpha(bool bInverted) override { m_bInvAlpha = bInverted; }

 protected:
  // The interval this picture was rendered for. The queues treat the stop as exclusive: a time
  // equal to m_rtStop no longer belongs to it.
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0;
  // The threaded queue sets these to the span of the whole item when the picture is one step of an
  // animation, so a step can stand in for its neighbours. For a still item it stores -1 in both.
  REFERENCE_TIME m_rtSegmentStart = 0;
  REFERENCE_TIME m_rtSegmentStop = 0;
  RECT m_rcDirty{};
  SIZE m_maxsize{};
  SIZE m_size{};
  RECT m_vidrect{};
  SIZE m_virtualTextureSize{};
  POINT m_virtualTextureTopLeft{};
  bool m_bInvAlpha = false;
  // CopyTo leaves this out, so whoever copies a subpicture has to set the placement on the copy as
  // well.
  RelativeTo m_relativeTo = WINDOW;
};

class CSubPicAllocatorImpl : public CUnknown, public ISubPicAllocator {
 public:
  CSubPicAllocatorImpl(SIZE cursize, bool fDynamicWriteOnly);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetCurSize(SIZE cursize) override;
  STDMETHODIMP SetCurVidRect(RECT curvidrect) override;
  STDMETHODIMP GetStatic(ISubPic** ppSubPic) override;
  STDMETHODIMP AllocDynamic(ISubPic** ppSubPic) override;
  STDMETHODIMP_(bool) IsDynamicWriteOnly() const override { return m_bDynamicWriteOnly; }
  STDMETHODIMP ChangeDevice(IUnknown* pDev) override;
  // Pure again here, so each concrete allocator has to state how it handles the limit.
  STDMETHODIMP SetMaxTextureSize(SIZE maxTextureSize) override = 0;
  STDMETHODIMP FreeStatic() override;
  STDMETHODIMP_(void) SetInverseAlpha(bool bInverted) override { m_bInvAlpha = bInverted; }

 protected:
  // Makes one subpicture with a reference for the caller; false when there is
  // no memory (or no device).
  virtual bool Alloc(bool fStatic, ISubPic** ppSubPic) = 0;

  // The size and rectangle are private, so derived allocators read them by value through these two
  // getters.
  SIZE CurSize() const;
  RECT CurVidRect() const;

  // Atomic because SetInverseAlpha writes it without taking a lock.
  std::atomic<bool> m_bInvAlpha{false};

 private:
  CCritSec m_staticLock;
  CComPtr<ISubPic> m_pStatic;
  // The presenter's thread and a queue's render thread both set the current
  // size and video rectangle.
  mutable std::mutex m_curLock;
  SIZE m_cursize{};
  RECT m_curvidrect{};
  // Fixed at construction, which lets IsDynamicWriteOnly read it without a lock.
  const bool m_bDynamicWriteOnly;
};

class CSubPicProviderImpl : public CUnknown, public ISubPicProvider {
 public:
  // The source owns the lock; the base only enters and leaves it.
  explicit CSubPicProviderImpl(CCritSec* pLock);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Lock() override;
  STDMETHODIMP Unlock() override;
  STDMETHODIMP GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

 protected:
  // A plain pointer that is not owned: the lock has to outlive this object.
  CCritSec* m_pLock;
};
