/*
 * Hands out subpictures whose pixels live in plain memory and draws them through one Direct3D
 * texture. Alloc gives a subpicture its buffer, Lock and Unlock let a renderer write it and record
 * the dirty rectangle, and AlphaBlt passes both to the allocator's Render. On destruction a
 * dynamic subpicture returns its buffer to the allocator's pool, while a static one frees its own.
 * The allocator's critical section is held while allocating, drawing and changing settings, and a
 * process-wide list lock covers the pool and the links; where both are held, the critical section
 * is taken first.
 */
#include "subtitles/subpic/DX11SubPic.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Guards every allocator's lists and every subpicture's allocator link: a
// subpicture may die on any thread while its allocator clears its lists.
std::mutex& ListLock() {
  // One lock serves all allocators, since a subpicture must hold it before it may even read its
  // allocator link.
  static std::mutex lock;
  return lock;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A rectangle wholly outside comes out inverted, not zeroed: 700 to 800 cut to a width of 640
// gives 700 to 640, which Empty also reports as empty.
RECT ClipTo(const RECT& r, int width, int height) {
  return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width),
              std::min<LONG>(r.bottom, height)};
}

constexpr UINT kVertexStride = 5 * sizeof(float);
constexpr UINT kIntelVendor = 0x8086;

}  // namespace

// --- CDX11SubPic ---

CDX11SubPic::CDX11SubPic(const DX11SubPicBuffer& buffer, CDX11SubPicAllocator* allocator)
    : m_buffer(buffer), m_pAllocator(allocator) {
  m_maxsize = SIZE{buffer.width, buffer.height};
  // Everything starts dirty, because the buffer holds either uninitialised memory or the pixels of
  // its last user; the first ClearDirtyRect then wipes it whole.
  m_rcDirty = RECT{0, 0, buffer.width, buffer.height};
}

CDX11SubPic::~CDX11SubPic() {
  {
    std::lock_guard<std::mutex> lock(ListLock());
    // GiveBack empties m_buffer, so the delete[] below gets null and does nothing. Without an
    // allocator, for a static subpicture or after LetGo, the pixels are freed here.
    if (m_pAllocator) m_pAllocator->GiveBack(this);
  }
  delete[] m_buffer.pixels;
}

STDMETHODIMP_(void*) CDX11SubPic::GetObject() { return &m_buffer; }

STDMETHODIMP CDX11SubPic::GetDesc(SubPicDesc& spd) {
  spd.type = MSP_RGB32;
  spd.w = m_size.cx;
  spd.h = m_size.cy;
  spd.bpp = 32;
  spd.pitch = 0;
  spd.bits = nullptr;
  spd.videoRect = m_vidrect;
  return S_OK;
}

STDMETHODIMP CDX11SubPic::Lock(SubPicDesc& spd) {
  if (!m_buffer.pixels) return E_FAIL;
  GetDesc(spd);
  spd.pitch = m_buffer.width * 4;
  spd.bits = reinterpret_cast<BYTE*>(m_buffer.pixels);
  return S_OK;
}

STDMETHODIMP CDX11SubPic::Unlock(RECT* pDirtyRect) {
  if (!pDirtyRect) {
    m_rcDirty = RECT{0, 0, m_size.cx, m_size.cy};
    return S_OK;
  }
  m_rcDirty = *pDirtyRect;
  if (!Empty(m_rcDirty)) m_rcDirty = ClipTo(m_rcDirty, m_buffer.width, m_buffer.height);
  return S_OK;
}

STDMETHODIMP CDX11SubPic::ClearDirtyRect() {
  if (Empty(m_rcDirty)) return S_FALSE;
  if (!m_buffer.pixels) return E_FAIL;
  const RECT dirty = ClipTo(m_rcDirty, m_buffer.width, m_buffer.height);
  for (LONG y = dirty.top; y < dirty.bottom; ++y) {
    DWORD* row = m_buffer.pixels + static_cast<ptrdiff_t>(y) * m_buffer.width;
    // The fill is the value that leaves the target unchanged in blending: alpha 0 under inverse
    // alpha, alpha 255 with black otherwise. The max stops a clipped, inverted rectangle from
    // giving a backward range.
    std::fill(row + dirty.left, row + std::max(dirty.left, dirty.right), m_bInvAlpha ? 0u : 0xFF000000u);
  }
  m_rcDirty = RECT{};
  return S_OK;
}

STDMETHODIMP CDX11SubPic::CopyTo(ISubPic* pSubPic) {
  HRESULT hr = CSubPicImpl::CopyTo(pSubPic);
  if (FAILED(hr)) return hr;
  if (Empty(m_rcDirty)) return S_FALSE;
  auto* target = static_cast<DX11SubPicBuffer*>(pSubPic->GetObject());
  if (!target || !target->pixels || !m_buffer.pixels) return S_FALSE;
  // One pixel more on each side, where this buffer goes on.
  RECT grown = m_rcDirty;
  // When scaling, Render uploads one pixel beyond the dirty rectangle for its linear filter, so
  // the copy needs those neighbours too: 10 to 20 is copied as 9 to 21.
  if (grown.left > 0) --grown.left;
  if (grown.top > 0) --grown.top;
  if (grown.right < m_buffer.width) ++grown.right;
  if (grown.bottom < m_buffer.height) ++grown.bottom;
  if (grown.left < 0 || grown.top < 0 || grown.right > m_buffer.width || grown.bottom > m_buffer.height ||
      grown.right > target->width || grown.bottom > target->height)
    return S_FALSE;
  const size_t bytes = static_cast<size_t>(grown.right - grown.left) * 4;
  for (LONG y = grown.top; y < grown.bottom; ++y)
    std::memcpy(target->pixels + static_cast<ptrdiff_t>(y) * target->width + grown.left,
                m_buffer.pixels + static_cast<ptrdiff_t>(y) * m_buffer.width + grown.left, bytes);
  return S_OK;
}

STDMETHODIMP CDX11SubPic::AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* /*pTarget*/) {
  if (!pSrc || !pDst) return E_POINTER;
  CDX11SubPicAllocator* allocator = nullptr;
  {
    // The link is read and the reference taken under the list lock, so LetGo can't clear the link
    // in between. The lock ends before Release, because a last reference would run the destructor,
    // whose LetGo takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(ListLock());
    allocator = m_pAllocator;
    if (allocator) allocator->AddRef();
  }
  if (!allocator) return E_FAIL;
  const HRESULT hr = allocator->Render(m_buffer, m_rcDirty, *pSrc, *pDst);
  allocator->Release();
  return hr;
}

// --- CDX11SubPicAllocator ---

CDX11SubPicAllocator::CDX11SubPicAllocator(ID3D11Device* device, SIZE maxTextureSize)
    : CSubPicAllocatorImpl(maxTextureSize, true), m_pDevice(device), m_maxsize(maxTextureSize) {
  CreateDeviceObjects();
}

CDX11SubPicAllocator::~CDX11SubPicAllocator() { LetGo(); }

// Cuts the ties to all listed subpictures, which then own and free their pixels themselves, and
// empties the pool. The texture goes too; CreateTexture makes a new one on the next Render.
void CDX11SubPicAllocator::LetGo() {
  std::deque<DX11SubPicBuffer> freed;
  {
    std::lock_guard<std::mutex> lock(ListLock());
    for (CDX11SubPic* subPic : m_liveSubPics) subPic->m_pAllocator = nullptr;
    m_liveSubPics.clear();
    freed.swap(m_freeBuffers);
  }
  for (DX11SubPicBuffer& buffer : freed) delete[] buffer.pixels;
  m_pTextureView.Release();
  m_pTexture.Release();
}

void CDX11SubPicAllocator::GiveBack(CDX11SubPic* subPic) {
  // Called with the list lock held.
  m_liveSubPics.remove(subPic);
  // The buffer must be queued before m_buffer is blanked, as the pool takes over the only pointer
  // to the pixels.
  m_freeBuffers.push_back(subPic->m_buffer);
  subPic->m_buffer = DX11SubPicBuffer{};
  subPic->m_pAllocator = nullptr;
}

size_t CDX11SubPicAllocator::FreeBufferCount() const {
  std::lock_guard<std::mutex> lock(ListLock());
  return m_freeBuffers.size();
}

HRESULT CDX11SubPicAllocator::CreateBlendState() {
  m_pBlendState.Release();
  if (!m_pDevice) return E_POINTER;
  D3D11_BLEND_DESC desc{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = TRUE;
  // The result is source + target * factor, so colours must come already multiplied by their
  // opacity. With plain alpha the factor is the alpha itself: 255 keeps the target, 0 replaces it.
  // Inverse alpha turns this round.
  target.SrcBlend = D3D11_BLEND_ONE;
  target.DestBlend = m_bInvAlpha ? D3D11_BLEND_INV_SRC_ALPHA : D3D11_BLEND_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ONE;
  target.DestBlendAlpha = D3D11_BLEND_ZERO;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  return m_pDevice->CreateBlendState(&desc, &m_pBlendState);
}

HRESULT CDX11SubPicAllocator::CreateDeviceObjects() {
  if (!m_pDevice) return E_POINTER;
  HRESULT hr = CreateBlendState();
  if (FAILED(hr)) return hr;
  const D3D11_BUFFER_DESC buffer{4 * kVertexStride, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                 D3D11_CPU_ACCESS_WRITE, 0, 0};
  hr = m_pDevice->CreateBuffer(&buffer, nullptr, &m_pVertexBuffer);
  if (FAILED(hr)) return hr;
  D3D11_SAMPLER_DESC sampler{};
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MinLOD = 0;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  hr = m_pDevice->CreateSamplerState(&sampler, &m_pPointSampler);
  if (FAILED(hr)) return hr;
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  return m_pDevice->CreateSamplerState(&sampler, &m_pLinearSampler);
}

void CDX11SubPicAllocator::ReleaseDeviceObjects() {
  m_pBlendState.Release();
  m_pVertexBuffer.Release();
  m_pPointSampler.Release();
  m_pLinearSampler.Release();
}

STDMETHODIMP CDX11SubPicAllocator::ChangeDevice(IUnknown* pDev) {
  LetGo();
  CComPtr<ID3D11Device> device;
  if (!pDev || FAILED(pDev->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&device))) || !device)
    return E_NOINTERFACE;
  CAutoLock lock(this);
  if (device == m_pDevice) return S_FALSE;
  ReleaseDeviceObjects();
  // Alloc or Render may have run between the first LetGo and the lock, leaving new links or a
  // texture of the old device; both must go before the device changes.
  LetGo();
  m_pDevice = device;
  const HRESULT hr = FreeStatic();
  CreateDeviceObjects();
  return hr;
}

STDMETHODIMP CDX11SubPicAllocator::SetMaxTextureSize(SIZE maxTextureSize) {
  CAutoLock lock(this);
  if (maxTextureSize.cx != m_maxsize.cx || maxTextureSize.cy != m_maxsize.cy) {
    // Alloc reuses pooled buffers without checking their size, so the pool must be emptied
    // whenever the size changes; detached subpictures free theirs instead of returning them.
    LetGo();
    m_maxsize = maxTextureSize;
  }
  return S_OK;
}

STDMETHODIMP_(void) CDX11SubPicAllocator::SetInverseAlpha(bool bInverted) {
  CAutoLock lock(this);
  if (m_bInvAlpha == bInverted) return;
  m_bInvAlpha = bInverted;
  CreateBlendState();
}

bool CDX11SubPicAllocator::Alloc(bool fStatic, ISubPic** ppSubPic) {
  if (!ppSubPic) return false;
  CAutoLock lock(this);
  DX11SubPicBuffer buffer;
  // Static subpictures always get fresh memory and no link to the allocator, so their pixels never
  // enter the pool.
  if (!fStatic) {
    std::lock_guard<std::mutex> listLock(ListLock());
    if (!m_freeBuffers.empty()) {
      buffer = m_freeBuffers.front();
      m_freeBuffers.pop_front();
    }
  }
  if (!buffer.pixels) {
    if (m_maxsize.cx <= 0 || m_maxsize.cy <= 0) return false;
    // Rounds the row up to a multiple of four pixels: 1021 becomes 1024, and 1024 stays. The
    // texture keeps the unrounded width, which is why Render clips to the smaller of the two.
    buffer.width = static_cast<int>((m_maxsize.cx + 3) & ~3);
    buffer.height = static_cast<int>(m_maxsize.cy);
    buffer.pixels = new (std::nothrow) DWORD[static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.height)];
    if (!buffer.pixels) return false;
  }
  auto* subPic = new (std::nothrow) CDX11SubPic(buffer, fStatic ? nullptr : this);
  if (!subPic) {
    delete[] buffer.pixels;
    return false;
  }
  subPic->NonDelegatingAddRef();
  subPic->SetInverseAlpha(m_bInvAlpha);
  *ppSubPic = subPic;
  if (!fStatic) {
    std::lock_guard<std::mutex> listLock(ListLock());
    m_liveSubPics.push_back(subPic);
  }
  return true;
}

HRESULT CDX11SubPicAllocator::CreateTexture() {
  if (m_pTexture) return S_OK;
  if (!m_pDevice) return E_POINTER;
  // Intel's drivers upload faster into a texture the processor writes.
  m_bDynamicTexture = false;
  CComPtr<IDXGIDevice> dxgiDevice;
  CComPtr<IDXGIAdapter> adapter;
  DXGI_ADAPTER_DESC adapterDesc{};
  if (SUCCEEDED(m_pDevice->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice))) &&
      dxgiDevice && SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) && adapter &&
      SUCCEEDED(adapter->GetDesc(&adapterDesc)))
    m_bDynamicTexture = adapterDesc.VendorId == kIntelVendor;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(m_maxsize.cx);
  desc.Height = static_cast<UINT>(m_maxsize.cy);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = m_bDynamicTexture ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = m_bDynamicTexture ? D3D11_CPU_ACCESS_WRITE : 0;
  HRESULT hr = m_pDevice->CreateTexture2D(&desc, nullptr, &m_pTexture);
  if (FAILED(hr)) return hr;
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipLevels = 1;
  hr = m_pDevice->CreateShaderResourceView(m_pTexture, &view, &m_pTextureView);
  // The check at the top takes an existing texture as complete, so one without a view must not
  // remain.
  if (FAILED(hr)) m_pTexture.Release();
  return hr;
}

// Uploads the changed pixels, then draws the source part of the texture as a quad. An empty dirty
// rectangle skips the upload and draws what the texture already holds.
HRESULT CDX11SubPicAllocator::Render(const DX11SubPicBuffer& buffer, const RECT& dirty, const RECT& source,
                                     const RECT& destination) {
  CAutoLock lock(this);
  HRESULT hr = CreateTexture();
  if (FAILED(hr)) return hr;
  if (!m_pVertexBuffer || !m_pBlendState || !m_pPointSampler || !m_pLinearSampler) return E_FAIL;
  CComPtr<ID3D11DeviceContext> context;
  m_pDevice->GetImmediateContext(&context);
  if (!context) return E_FAIL;

  const bool sameSize = source.right - source.left == destination.right - destination.left &&
                        source.bottom - source.top == destination.bottom - destination.top;
  RECT update = dirty;
  // Linear filtering also reads the texels next to the dirty ones.
  if (!sameSize) update = RECT{dirty.left - 1, dirty.top - 1, dirty.right + 1, dirty.bottom + 1};
  // Within both the pixels and the texture.
  update = ClipTo(update, std::min<int>(buffer.width, m_maxsize.cx), std::min<int>(buffer.height, m_maxsize.cy));
  if (!Empty(update) && buffer.pixels) {
    const size_t bytes = static_cast<size_t>(update.right - update.left) * 4;
    if (m_bDynamicTexture) {
      D3D11_MAPPED_SUBRESOURCE mapped{};
      hr = context->Map(m_pTexture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
      if (FAILED(hr)) return hr;
      for (LONG y = update.top; y < update.bottom; ++y)
        std::memcpy(static_cast<BYTE*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch + update.left * 4,
                    buffer.pixels + static_cast<ptrdiff_t>(y) * buffer.width + update.left, bytes);
      context->Unmap(m_pTexture, 0);
    } else {
      // The box excludes its right and bottom edges, and the data pointer starts at the box's
      // first pixel, not at the buffer's.
      const D3D11_BOX box{static_cast<UINT>(update.left), static_cast<UINT>(update.top), 0,
                          static_cast<UINT>(update.right), static_cast<UINT>(update.bottom), 1};
      context->UpdateSubresource(m_pTexture, 0, &box,
                                 buffer.pixels + static_cast<ptrdiff_t>(update.top) * buffer.width + update.left,
                                 static_cast<UINT>(buffer.width) * 4, 0);
    }
  }

  D3D11_MAPPED_SUBRESOURCE mapped{};
  hr = context->Map(m_pVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) return hr;
  const float w = static_cast<float>(m_maxsize.cx), h = static_cast<float>(m_maxsize.cy);
  // Texture coordinates are fractions of the texture's size, not of the buffer's: a source of 0 to
  // 960 in a 1920-wide texture gives 0 to 0.5.
  const float left = static_cast<float>(source.left) / w, right = static_cast<float>(source.right) / w;
  const float top = static_cast<float>(source.top) / h, bottom = static_cast<float>(source.bottom) / h;
  // Clip space has y pointing up, so y = 1 goes with the top of the source. Corners at -1 and 1
  // fill the viewport, which alone places the quad at the destination.
  const float strip[4][5] = {{-1, -1, 0, left, bottom}, {-1, 1, 0, left, top}, {1, -1, 0, right, bottom},
                             {1, 1, 0, right, top}};
  std::memcpy(mapped.pData, strip, sizeof strip);
  context->Unmap(m_pVertexBuffer, 0);

  ID3D11Buffer* vertexBuffers[] = {m_pVertexBuffer};
  const UINT stride = kVertexStride, offset = 0;
  context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // At equal sizes each pixel meets one texel centre, so point sampling copies exactly; any other
  // ratio needs interpolation.
  ID3D11SamplerState* samplers[] = {sameSize ? m_pPointSampler.p : m_pLinearSampler.p};
  context->PSSetSamplers(0, 1, samplers);
  ID3D11ShaderResourceView* views[] = {m_pTextureView};
  context->PSSetShaderResources(0, 1, views);
  context->OMSetBlendState(m_pBlendState, nullptr, 0xFFFFFFFF);
  const D3D11_VIEWPORT viewport{static_cast<FLOAT>(destination.left),
                                static_cast<FLOAT>(destination.top),
                                static_cast<FLOAT>(destination.right - destination.left),
                                static_cast<FLOAT>(destination.bottom - destination.top),
                                0.0f,
                                1.0f};
  context->RSSetViewports(1, &viewport);
  context->Draw(4, 0);
  return S_OK;
}
