/*
 * Copies the caller's bitmap record into the presenter and back, field by field, because the two
 * structures differ in layout. Both directions hold the presenter's bitmap lock, so a record is
 * never read half written.
 */
#include "video/d3d9/OuterMixerBitmap.h"

namespace DSObjects {

HRESULT SetOuterMixerBitmap(CDX9AllocatorPresenter* presenter, const VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  if (!presenter) return E_UNEXPECTED;
  CAutoLock lock(&presenter->m_VMR9AlphaBitmapLock);
  AlphaBitmapRecord& record = presenter->m_VMR9AlphaBitmap;
  // The rebuild bit is added to the caller's flags to mark the texture as out of date. The lock
  // stays held through UpdateAlphaBitmap, so the record and the copied bits change together.
  record.dwFlags = bitmap->dwFlags | kAlphaBitmapRebuild;
  record.hdc = bitmap->hdc;
  record.pDDS = bitmap->pDDS;
  record.rSrc = bitmap->rSrc;
  record.rDest[0] = bitmap->rDest.left;
  record.rDest[1] = bitmap->rDest.top;
  record.rDest[2] = bitmap->rDest.right;
  record.rDest[3] = bitmap->rDest.bottom;
  record.fAlpha = bitmap->fAlpha;
  record.clrSrcKey = bitmap->clrSrcKey;
  record.dwFilterMode = bitmap->dwFilterMode;
  // A DC without a 32-bit DIB section has no bits to copy: refused.
  return presenter->UpdateAlphaBitmap();
}

HRESULT GetOuterMixerBitmap(CDX9AllocatorPresenter* presenter, VMR9AlphaBitmap* bitmap) {
  if (!bitmap) return E_POINTER;
  if (!presenter) return E_UNEXPECTED;
  CAutoLock lock(&presenter->m_VMR9AlphaBitmapLock);
  const AlphaBitmapRecord& record = presenter->m_VMR9AlphaBitmap;
  bitmap->dwFlags = record.dwFlags;
  bitmap->hdc = record.hdc;
  // The surface pointer is handed back without AddRef, so the caller gains no reference.
  bitmap->pDDS = static_cast<IDirect3DSurface9*>(record.pDDS);
  bitmap->rSrc = record.rSrc;
  bitmap->rDest = {record.rDest[0], record.rDest[1], record.rDest[2], record.rDest[3]};
  bitmap->fAlpha = record.fAlpha;
  bitmap->clrSrcKey = record.clrSrcKey;
  bitmap->dwFilterMode = record.dwFilterMode;
  return S_OK;
}

}  // namespace DSObjects
