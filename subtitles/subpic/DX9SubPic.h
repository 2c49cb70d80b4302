// Subpictures in Direct3D 9 textures: subtitles are drawn into a static
// texture in system memory, copied into dynamic textures in video memory and
// blended over the video as a textured quad.
#pragma once

#include <deque>
#include <list>

#include "platform/d3d9/d3d9.h"
#include "subtitles/subpic/SubPicImpl.h"

class CDX9SubPicAllocator;

class CDX9SubPic : public CSubPicImpl {
 public:
  CDX9SubPic(IDirect3DSurface9* surface, CDX9SubPicAllocator* allocator, bool needsScene);
  ~CDX9SubPic() override;

  STDMETHODIMP_(void*) GetObject() override;
  STDMETHODIMP GetDesc(SubPicDesc& spd) override;
  STDMETHODIMP CopyTo(ISubPic* pSubPic) override;
  STDMETHODIMP ClearDirtyRect() override;
  STDMETHODIMP Lock(SubPicDesc& spd) override;
  STDMETHODIMP Unlock(RECT* pDirtyRect) override;
  STDMETHODIMP AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* pTarget) override;

 private:
  friend class CDX9SubPicAllocator;
  CComPtr<IDirect3DSurface9> m_pSurface;
  CDX9SubPicAllocator* m_pAllocator;  // dynamic ones only; cleared when the allocator lets go
  bool m_bNeedsScene;
};

class CDX9SubPicAllocator : public CSubPicAllocatorImpl, public CCritSec {
 public:
  // `needsScene`: each blend draws in a scene of its own (outside renderers).
  CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxTextureSize, bool needsScene);
  ~CDX9SubPicAllocator() override;

  STDMETHODIMP ChangeDevice(IUnknown* pDev) override;
  STDMETHODIMP SetMaxTextureSize(SIZE maxTextureSize) override;

  // A dying dynamic subpicture gives its surface back for reuse.
  void GiveBack(CDX9SubPic* subPic);
  size_t FreeSurfaceCount() const;
  // The surfaces in use and free.
  size_t AllocatedSurfaceCount() const;

 protected:
  bool Alloc(bool fStatic, ISubPic** ppSubPic) override;

 private:
  void LetGo();

  CComPtr<IDirect3DDevice9> m_pD3DDev;
  SIZE m_maxsize;
  bool m_bNeedsScene;
  std::deque<CComPtr<IDirect3DSurface9>> m_freeSurfaces;
  std::list<CDX9SubPic*> m_liveSubPics;
};
