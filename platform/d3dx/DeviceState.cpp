/*
 * Takes a snapshot of the Direct3D 9 states that 2D drawing changes, sets fixed-function values
 * for that drawing, and puts the snapshot back. Save fills three lists of state and value pairs
 * and takes references on the bound texture, shaders and vertex declaration. Apply overwrites the
 * same states, and Restore replays the lists and then drops the references. The order is Save,
 * Apply, draw, Restore; Restore without a preceding Save does nothing. Each snapshot serves one
 * Restore, because m_saved is cleared at its end.
 */
#include "platform/d3dx/DeviceState.h"

namespace qmv::platform::d3dx {
namespace {

// Every render state that Apply sets has to be in this list, and likewise for the two lists below.
// A state added to Apply alone would stay changed after Restore.
constexpr D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,      D3DRS_DESTBLEND,       D3DRS_BLENDOP,  D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_ALPHATESTENABLE,  D3DRS_CULLMODE,      D3DRS_ZENABLE,         D3DRS_LIGHTING, D3DRS_FOGENABLE,
    D3DRS_COLORWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_SRGBWRITEENABLE, D3DRS_FILLMODE, D3DRS_CLIPPING};
constexpr D3DTEXTURESTAGESTATETYPE kStageStates[] = {
    D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
constexpr D3DSAMPLERSTATETYPE kSamplerStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                                  D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};

}  // namespace

void CDeviceState::Save() {
  // The getters further down overwrite the object pointers, so references from an earlier Save
  // that was never restored have to be dropped first or they would leak.
  Release();
  m_render.clear();
  m_stage.clear();
  m_sampler.clear();
  for (D3DRENDERSTATETYPE state : kRenderStates) {
    DWORD value = 0;
    // A state that cannot be read stays out of the list, so Restore leaves it alone instead of
    // writing the placeholder 0.
    if (SUCCEEDED(m_device->GetRenderState(state, &value))) m_render.emplace_back(state, value);
  }
  for (D3DTEXTURESTAGESTATETYPE state : kStageStates) {
    DWORD value = 0;
    if (SUCCEEDED(m_device->GetTextureStageState(0, state, &value))) m_stage.emplace_back(state, value);
  }
  DWORD second = 0;
  // Apply changes just this one state of stage 1, so it is kept in a member of its own rather than
  // in a list.
  if (SUCCEEDED(m_device->GetTextureStageState(1, D3DTSS_COLOROP, &second))) m_secondColorOp = second;
  for (D3DSAMPLERSTATETYPE state : kSamplerStates) {
    DWORD value = 0;
    if (SUCCEEDED(m_device->GetSamplerState(0, state, &value))) m_sampler.emplace_back(state, value);
  }
  // Each of these getters adds a reference to the object it returns. Release gives them back; a
  // slot with nothing bound stays null.
  m_device->GetTexture(0, &m_texture);
  m_device->GetVertexShader(&m_vertexShader);
  m_device->GetPixelShader(&m_pixelShader);
  m_device->GetVertexDeclaration(&m_declaration);
  m_device->GetFVF(&m_fvf);
  m_saved = true;
}

void CDeviceState::Restore() {
  if (!m_saved) return;
  for (const auto& [state, value] : m_render) m_device->SetRenderState(state, value);
  for (const auto& [state, value] : m_stage) m_device->SetTextureStageState(0, state, value);
  m_device->SetTextureStageState(1, D3DTSS_COLOROP, m_secondColorOp);
  for (const auto& [state, value] : m_sampler) m_device->SetSamplerState(0, state, value);
  m_device->SetTexture(0, m_texture);
  m_device->SetVertexShader(m_vertexShader);
  m_device->SetPixelShader(m_pixelShader);
  // The declaration and the flexible format replace each other: the one
  // that was in force is set last.
  if (m_declaration) {
    m_device->SetVertexDeclaration(m_declaration);
  } else {
    m_device->SetFVF(m_fvf);
  }
  // By now the device holds its own references to the objects set above, so the saved ones can go.
  Release();
  m_saved = false;
}

void CDeviceState::Apply(bool textured, bool blend) {
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
  m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  m_device->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
  // MODULATE multiplies the texture by the vertex colour. SELECTARG2 passes on the second
  // argument, the diffuse colour, so untextured drawing ignores whatever stage 0 would sample.
  const DWORD op = textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
  m_device->SetTextureStageState(0, D3DTSS_COLOROP, op);
  m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  // Disabling stage 1 ends the texture cascade, so the result of stage 0 is final.
  m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // When textured, the binding is left to the caller: CSprite::Flush sets a texture for each run
  // after this call.
  if (!textured) m_device->SetTexture(0, nullptr);
  m_device->SetVertexShader(nullptr);
  m_device->SetPixelShader(nullptr);
  m_device->SetFVF(kScreenFvf);
}

// Nulling the pointers makes a second call harmless, which matters because Save, Restore and the
// destructor all come here.
void CDeviceState::Release() {
  if (m_texture) m_texture->Release();
  if (m_vertexShader) m_vertexShader->Release();
  if (m_pixelShader) m_pixelShader->Release();
  if (m_declaration) m_declaration->Release();
  m_texture = nullptr;
  m_vertexShader = nullptr;
  m_pixelShader = nullptr;
  m_declaration = nullptr;
}

}  // namespace qmv::platform::d3dx
