// Lines: each segment of a strip drawn as a quad of the line's width, in
// the dashes of its pattern (one bit per pattern-scale pixels of length).
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "platform/d3dx/D3DX.h"
#include "platform/d3dx/DeviceState.h"

namespace qmv::platform::d3dx {
namespace {

class CLine final : public CDeviceObject<ID3DXLine> {
 public:
  explicit CLine(IDirect3DDevice9* device) : CDeviceObject(device), m_state(device) {}

  STDMETHODIMP Begin() override {
    if (m_begun) return D3DERR_INVALIDCALL;
    m_state.Save();
    m_state.Apply(false, true);
    m_begun = true;
    return D3D_OK;
  }
  STDMETHODIMP Draw(const D3DXVECTOR2* pVertexList, DWORD dwVertexListCount, D3DCOLOR Color) override {
    if (!pVertexList || dwVertexListCount < 2) return D3DERR_INVALIDCALL;
    std::vector<ScreenVertex> triangles;
    float walked = 0.0f;  // along the strip, for the pattern
    for (DWORD i = 0; i + 1 < dwVertexListCount; ++i) {
      Segment(pVertexList[i], pVertexList[i + 1], Color, &walked, &triangles);
    }
    if (triangles.empty()) return D3D_OK;
    const bool own = !m_begun;
    if (own && FAILED(Begin())) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3),
                                                 triangles.data(), sizeof(ScreenVertex));
    if (own) End();
    return hr;
  }
  // Lines through a 3D transform are not built: vertices are window pixels.
  STDMETHODIMP DrawTransform(const D3DXVECTOR3*, DWORD, const D3DXMATRIX*, D3DCOLOR) override { return E_NOTIMPL; }
  STDMETHODIMP SetPattern(DWORD dwPattern) override {
    m_pattern = dwPattern;
    return D3D_OK;
  }
  STDMETHODIMP_(DWORD) GetPattern() override { return m_pattern; }
  STDMETHODIMP SetPatternScale(FLOAT fPatternScale) override {
    if (!(fPatternScale > 0.0f)) return D3DERR_INVALIDCALL;
    m_patternScale = fPatternScale;
    return D3D_OK;
  }
  STDMETHODIMP_(FLOAT) GetPatternScale() override { return m_patternScale; }
  STDMETHODIMP SetWidth(FLOAT fWidth) override {
    if (!(fWidth > 0.0f)) return D3DERR_INVALIDCALL;
    m_width = fWidth;
    return D3D_OK;
  }
  STDMETHODIMP_(FLOAT) GetWidth() override { return m_width; }
  // Edges are drawn whole; the setting is kept for the program.
  STDMETHODIMP SetAntialias(BOOL bAntialias) override {
    m_antialias = bAntialias;
    return D3D_OK;
  }
  STDMETHODIMP_(BOOL) GetAntialias() override { return m_antialias; }
  STDMETHODIMP SetGLLines(BOOL bGLLines) override {
    m_glLines = bGLLines;
    return D3D_OK;
  }
  STDMETHODIMP_(BOOL) GetGLLines() override { return m_glLines; }
  STDMETHODIMP End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    m_state.Restore();
    m_begun = false;
    return D3D_OK;
  }
  STDMETHODIMP OnLostDevice() override { return D3D_OK; }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  ~CLine() {
    if (m_begun) m_state.Restore();
  }

  // The quads of one segment, split where the pattern turns off and on.
  void Segment(const D3DXVECTOR2& from, const D3DXVECTOR2& to, D3DCOLOR color, float* walked,
               std::vector<ScreenVertex>* out) const {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0f) return;
    const float ux = dx / length, uy = dy / length;
    // Half the width across; a width of 1 or less covers one pixel's row.
    const float half = m_width <= 1.0f ? 0.5f : m_width / 2.0f;
    const float nx = -uy * half, ny = ux * half;
    float at = 0.0f;
    while (at < length) {
      const float cell = *walked / m_patternScale;
      const unsigned bit = static_cast<unsigned>(std::floor(cell)) % 32;
      const float step = std::min(length - at, (std::floor(cell) + 1.0f - cell) * m_patternScale);
      if ((m_pattern >> bit) & 1) {
        const float x0 = from.x + ux * at, y0 = from.y + uy * at;
        const float x1 = from.x + ux * (at + step), y1 = from.y + uy * (at + step);
        // Pixel centres are on whole coordinates: a line through them covers
        // its pixels half a width to each side.
        const ScreenVertex a{x0 + nx, y0 + ny, 0.0f, 1.0f, color, 0, 0};
        const ScreenVertex b{x0 - nx, y0 - ny, 0.0f, 1.0f, color, 0, 0};
        const ScreenVertex c{x1 + nx, y1 + ny, 0.0f, 1.0f, color, 0, 0};
        const ScreenVertex d{x1 - nx, y1 - ny, 0.0f, 1.0f, color, 0, 0};
        for (const ScreenVertex& v : {a, b, c, c, b, d}) out->push_back(v);
      }
      at += step;
      *walked += step;
    }
  }

  CDeviceState m_state;
  bool m_begun = false;
  DWORD m_pattern = 0xFFFFFFFF;
  float m_patternScale = 1.0f;
  float m_width = 1.0f;
  BOOL m_antialias = FALSE;
  BOOL m_glLines = FALSE;
};

}  // namespace

HRESULT CreateLine(IDirect3DDevice9* device, ID3DXLine** line) {
  if (!device || !line) return D3DERR_INVALIDCALL;
  *line = new (std::nothrow) CLine(device);
  return *line ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace qmv::platform::d3dx
