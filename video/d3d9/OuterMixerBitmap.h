// The mixer bitmap as the outer renderer objects take it (IVMRMixerBitmap9):
// the record goes to the presenter, which copies the bitmap's bits and
// rebuilds its texture at the next paint.
#pragma once

#include "platform/dshow/vmr9.h"
#include "video/d3d9/DX9AllocatorPresenter.h"

namespace DSObjects {

// E_POINTER for a null record, E_UNEXPECTED without a presenter,
// E_INVALIDARG when the record's DC holds no 32-bit DIB section.
HRESULT SetOuterMixerBitmap(CDX9AllocatorPresenter* presenter, const VMR9AlphaBitmap* bitmap);
// The record as last set, with the rebuild bit until the next paint.
HRESULT GetOuterMixerBitmap(CDX9AllocatorPresenter* presenter, VMR9AlphaBitmap* bitmap);

}  // namespace DSObjects
