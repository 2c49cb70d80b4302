// Sprites: textured quads gathered between Begin and End (or Flush) and
// drawn in the order given, one draw per run of the same texture.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dx/D3DX.h"
#include "platform/d3dx/DeviceState.h"

namespace qmv::platform::d3dx {
namespace {

// Value initialisation zeroes all sixteen elements, so only the diagonal is left to set.
D3DXMATRIX Identity() {
  D3DXMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  return identity;
}

// Draw turns each request into four finished window-space corners at once, so a later SetTransform
// affects only later quads. Flush draws what has gathered and empties the list; End is a Flush
// that also closes the batch. Device states are touched in Flush alone.
class CSprite final : public CDeviceObject<ID3DXSprite> {
 public:
  explicit CSprite(IDirect3DDevice9* device) : CDeviceObject(device), m_state(device), m_transform(Identity()) {}

  STDMETHODIMP GetTransform(D3DXMATRIX* pTransform) override {
    if (!pTransform) return D3DERR_INVALIDCALL;
    *pTransform = m_transform;
    return D3D_OK;
  }
  STDMETHODIMP SetTransform(const D3DXMATRIX* pTransform) override {
    if (!pTransform) return D3DERR_INVALIDCALL;
    m_transform = *pTransform;
    return D3D_OK;
  }
  // Sprites are drawn in window pixels: object space is not built.
  STDMETHODIMP SetWorldViewRH(const D3DXMATRIX*, const D3DXMATRIX*) override { return E_NOTIMPL; }
  STDMETHODIMP SetWorldViewLH(const D3DXMATRIX*, const D3DXMATRIX*) override { return E_NOTIMPL; }
  STDMETHODIMP Begin(DWORD Flags) override {
    if (m_begun) return D3DERR_INVALIDCALL;
    if (Flags & (D3DXSPRITE_OBJECTSPACE | D3DXSPRITE_BILLBOARD)) return E_NOTIMPL;
    // These flags also decide whether quads own texture references. They can change only here,
    // after End has emptied the list, so quads are released under the same flags they were added
    // with.
    m_flags = Flags;
    m_begun = true;
    return D3D_OK;
  }
  STDMETHODIMP Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
                    const D3DXVECTOR3* pPosition, D3DCOLOR Color) override {
    if (!m_begun || !pTexture) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    // The texture's size is the divisor for the coordinates below, so a zero size is refused.
    if (FAILED(pTexture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return D3DERR_INVALIDCALL;
    const RECT source =
        pSrcRect ? *pSrcRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const float width = static_cast<float>(source.right - source.left);
    const float height = static_cast<float>(source.bottom - source.top);
    // The centre is subtracted before the transform, which makes it the point that rotation and
    // scaling turn about when the position is zero.
    const float x = (pPosition ? pPosition->x : 0.0f) - (pCenter ? pCenter->x : 0.0f);
    const float y = (pPosition ? pPosition->y : 0.0f) - (pCenter ? pCenter->y : 0.0f);
    const float u0 = static_cast<float>(source.left) / static_cast<float>(desc.Width);
    const float v0 = static_cast<float>(source.top) / static_cast<float>(desc.Height);
    const float u1 = static_cast<float>(source.right) / static_cast<float>(desc.Width);
    const float v1 = static_cast<float>(source.bottom) / static_cast<float>(desc.Height);
    const float corners[4][4] = {
        {x, y, u0, v0}, {x + width, y, u1, v0}, {x, y + height, u0, v1}, {x + width, y + height, u1, v1}};
    Quad quad{};
    for (int i = 0; i < 4; ++i) {
      // The transform's 2D part; pixel centres are on whole coordinates.
      const float px = corners[i][0], py = corners[i][1];
      // Row vector times matrix, with the translation in row 3. With a scale of 2 and a
      // translation of 10, px = 5 becomes 5 * 2 + 10 = 20.
      const float tx = px * m_transform.m[0][0] + py * m_transform.m[1][0] + m_transform.m[3][0];
      const float ty = px * m_transform.m[0][1] + py * m_transform.m[1][1] + m_transform.m[3][1];
      // The half-pixel shift lines texels up with pixels: a quad 4 wide at x = 10 spans 9.5 to
      // 13.5 and covers the pixel centres 10, 11, 12 and 13.
      quad.corners[i] = {tx - 0.5f, ty - 0.5f, 0.0f, 1.0f, Color, corners[i][2], corners[i][3]};
    }
    quad.texture = pTexture;
    // Drawing is put off until Flush, so by default the quad holds a reference in case the caller
    // releases the texture earlier. With the flag set, the caller must keep it alive.
    if (!(m_flags & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE)) pTexture->AddRef();
    m_quads.push_back(quad);
    return D3D_OK;
  }
  STDMETHODIMP Flush() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    if (m_quads.empty()) return D3D_OK;
    const bool keep = !(m_flags & D3DXSPRITE_DONOTSAVESTATE);
    // Saving has to come before Apply, or the 2D states themselves would be what is restored.
    if (keep) m_state.Save();
    if (!(m_flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE)) m_state.Apply(true, (m_flags & D3DXSPRITE_ALPHABLEND) != 0);
    HRESULT hr = D3D_OK;
    std::vector<ScreenVertex> triangles;
    // The inner loop moves i past one run of equal textures. Textures A, A, B, A give three draws,
    // because merging the last A with the first two would change what overlaps what.
    for (std::size_t i = 0; i < m_quads.size();) {
      IDirect3DTexture9* texture = m_quads[i].texture;
      triangles.clear();
      for (; i < m_quads.size() && m_quads[i].texture == texture; ++i) {
        const ScreenVertex* c = m_quads[i].corners;
        // Two triangles, 0-1-2 and 2-1-3, which share the diagonal from top right to bottom left.
        for (int k : {0, 1, 2, 2, 1, 3}) triangles.push_back(c[k]);
      }
      m_device->SetTexture(0, texture);
      const HRESULT drawn = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3),
                                                      triangles.data(), sizeof(ScreenVertex));
      // The first failure is what the caller gets, but the remaining runs are still drawn.
      if (FAILED(drawn) && SUCCEEDED(hr)) hr = drawn;
    }
    if (keep) {
      m_state.Restore();
    } else {
      // With no saved state to put back, the last texture is unbound so that the device does not
      // go on holding it.
      m_device->SetTexture(0, nullptr);
    }
    ReleaseQuads();
    return hr;
  }
  STDMETHODIMP End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    // Flush refuses to work outside a batch, so m_begun is cleared only afterwards.
    const HRESULT hr = Flush();
    m_begun = false;
    return hr;
  }
  STDMETHODIMP OnLostDevice() override { return D3D_OK; }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  struct Quad {
    ScreenVertex corners[4];  // top left, top right, bottom left, bottom right
    IDirect3DTexture9* texture;
  };

  // Covers a sprite destroyed between Begin and End with quads still waiting; they are released
  // undrawn.
  ~CSprite() { ReleaseQuads(); }
  void ReleaseQuads() {
    if (!(m_flags & D3DXSPRITE_DO_NOT_ADDREF_TEXTURE))
      for (Quad& quad : m_quads) quad.texture->Release();
    m_quads.clear();
  }

  CDeviceState m_state;
  D3DXMATRIX m_transform;
  DWORD m_flags = 0;
  bool m_begun = false;
  std::vector<Quad> m_quads;
};

}  // namespace

// When memory runs out *sprite is set to null, so both the pointer and the result tell of the
// failure.
HRESULT CreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
  if (!device || !sprite) return D3DERR_INVALIDCALL;
  *sprite = new (std::nothrow) CSprite(device);
  return *sprite ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace qmv::platform::d3dx
