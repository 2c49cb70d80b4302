// Subpictures in system memory, and their allocator. Subtitles are drawn into
// the buffer as 32-bit premultiplied pixels with inverted alpha; Unlock
// rescales the buffer to the video rectangle when needed and converts it in
// place to match the pixel type of the frames it will be blended onto;
// AlphaBlt blends it onto such a frame.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "subtitles/subpic/SubPicImpl.h"

class CMemSubPicAllocator;

class CMemSubPic : public CSubPicImpl {
 public:
  CMemSubPic(const SubPicDesc& spd, CMemSubPicAllocator* pAllocator);
  ~CMemSubPic() override;

  STDMETHODIMP_(void*) GetObject() override { return &m_spd; }
  STDMETHODIMP GetDesc(SubPicDesc& spd) override;
  STDMETHODIMP CopyTo(ISubPic* pSubPic) override;
  STDMETHODIMP ClearDirtyRect() override;
  STDMETHODIMP Lock(SubPicDesc& spd) override;
  STDMETHODIMP Unlock(RECT* pDirtyRect) override;
  STDMETHODIMP AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* pTarget) override;

  // Rescales the whole buffer to the video rectangle as premultiplied RGBA,
  // without any pixel conversion (the snapshot path). RGB32 only.
  HRESULT UnlockWholeResized();

 private:
  void Resize(bool premultipliedSrgb);
  void ReleaseResized();

  CComPtr<ISubPicAllocator> m_allocatorRef;
  CMemSubPicAllocator* m_pAllocator;
  SubPicDesc m_spd;
  std::unique_ptr<SubPicDesc> m_resizedSpd;
};

class CMemSubPicAllocator : public CSubPicAllocatorImpl {
 public:
  CMemSubPicAllocator(int type, SIZE maxsize);
  ~CMemSubPicAllocator() override;

  STDMETHODIMP SetMaxTextureSize(SIZE maxTextureSize) override;

  // The buffer pool: a buffer of exactly `size` bytes, recycled when one is
  // free, and its return.
  BYTE* TakeBuffer(std::size_t size);
  void GiveBack(BYTE* buffer, std::size_t size);

 private:
  bool Alloc(bool fStatic, ISubPic** ppSubPic) override;
  void FreePool();

  const int m_type;
  std::mutex m_poolLock;
  SIZE m_maxsize;
  std::vector<std::pair<std::size_t, BYTE*>> m_pool;
};
