// The device states D3DX's sprites and lines set for their drawing, kept so
// that what the program had set comes back afterwards.
#pragma once

#include <utility>
#include <vector>

#include "platform/d3dx/d3dx9.h"

namespace qmv::platform::d3dx {

class CDeviceState {
 public:
  explicit CDeviceState(IDirect3DDevice9* device) : m_device(device) {}
  ~CDeviceState() { Release(); }
  CDeviceState(const CDeviceState&) = delete;
  CDeviceState& operator=(const CDeviceState&) = delete;

  // Reads the states a 2D drawing changes.
  void Save();
  // Puts them back and lets the saved objects go.
  void Restore();
  // Sets them for transformed vertices with a diffuse colour, textured or
  // not, blended by their alpha or not.
  void Apply(bool textured, bool blend);

 private:
  void Release();
  IDirect3DDevice9* m_device;
  bool m_saved = false;
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> m_render;
  std::vector<std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>> m_stage;
  std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> m_sampler;
  IDirect3DBaseTexture9* m_texture = nullptr;
  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  DWORD m_fvf = 0;
  DWORD m_secondColorOp = D3DTOP_DISABLE;
};

// Vertices of 2D drawing: window pixels, a colour, a texture place.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace qmv::platform::d3dx
