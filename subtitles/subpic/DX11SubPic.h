// Subpictures for a Direct3D 11 render target: the pixels stay in memory,
// and at drawing time the allocator uploads the changed part into one
// texture of its own and draws it as a quad over the caller's target, with
// the caller's shaders.
#pragma once

#include <deque>
#include <list>

#include "platform/d3d11/d3d11.h"
#include "subtitles/subpic/SubPicImpl.h"

class CDX11SubPicAllocator;

// A subpicture's pixels: 32 bits each, rows of `width` pixels.
struct DX11SubPicBuffer {
  DWORD* pixels = nullptr;
  int width = 0;
  int height = 0;
};

class CDX11SubPic : public CSubPicImpl {
 public:
  CDX11SubPic(const DX11SubPicBuffer& buffer, CDX11SubPicAllocator* allocator);
  ~CDX11SubPic() override;

  STDMETHODIMP_(void*) GetObject() override;
  STDMETHODIMP GetDesc(SubPicDesc& spd) override;
  STDMETHODIMP CopyTo(ISubPic* pSubPic) override;
  STDMETHODIMP ClearDirtyRect() override;
  STDMETHODIMP Lock(SubPicDesc& spd) override;
  STDMETHODIMP Unlock(RECT* pDirtyRect) override;
  STDMETHODIMP AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* pTarget) override;

 private:
  friend class CDX11SubPicAllocator;
  DX11SubPicBuffer m_buffer;
  CDX11SubPicAllocator* m_pAllocator;  // dynamic ones only; cleared when the allocator lets go
};

class CDX11SubPicAllocator : public CSubPicAllocatorImpl, public CCritSec {
 public:
  CDX11SubPicAllocator(ID3D11Device* device, SIZE maxTextureSize);
  ~CDX11SubPicAllocator() override;

  STDMETHODIMP ChangeDevice(IUnknown* pDev) override;
  STDMETHODIMP SetMaxTextureSize(SIZE maxTextureSize) override;
  STDMETHODIMP_(void) SetInverseAlpha(bool bInverted) override;

  // Draws the dirty part of a subpicture's pixels from `source` into
  // `destination` of the render target the caller has bound.
  HRESULT Render(const DX11SubPicBuffer& buffer, const RECT& dirty, const RECT& source, const RECT& destination);
  // A dying dynamic subpicture hands its pixels back for reuse.
  void GiveBack(CDX11SubPic* subPic);
  size_t FreeBufferCount() const;

 protected:
  bool Alloc(bool fStatic, ISubPic** ppSubPic) override;

 private:
  void LetGo();
  HRESULT CreateDeviceObjects();
  void ReleaseDeviceObjects();
  HRESULT CreateBlendState();
  HRESULT CreateTexture();

  CComPtr<ID3D11Device> m_pDevice;
  SIZE m_maxsize;
  CComPtr<ID3D11Texture2D> m_pTexture;
  CComPtr<ID3D11ShaderResourceView> m_pTextureView;
  bool m_bDynamicTexture = false;
  CComPtr<ID3D11BlendState> m_pBlendState;
  CComPtr<ID3D11Buffer> m_pVertexBuffer;
  CComPtr<ID3D11SamplerState> m_pPointSampler;
  CComPtr<ID3D11SamplerState> m_pLinearSampler;
  std::deque<DX11SubPicBuffer> m_freeBuffers;
  std::list<CDX11SubPic*> m_liveSubPics;
};
