/*
 * Turns the two ways Direct3D 9 describes a vertex, a flexible format code or a declaration's
 * element array, into one VertexFormat: a list of shader semantics with Vulkan formats, streams
 * and byte offsets. The Create functions check their arguments first, then hand back an object
 * with a count of one, or null and an error code. Vertex buffers use the flexible format parser
 * just to check their length, while a declaration keeps both its parsed form, for drawing, and the
 * raw elements, for GetDeclaration. Objects made here hold a count on the device until they are
 * deleted.
 */
#include "platform/d3d9/Buffers.h"

#include <algorithm>
#include <new>

namespace qmv::platform::d3d9 {
namespace {

// Covers the formats that DeclarationFormat and the flexible format parser can give. One added
// there needs its size here too: a size of 0 would put the next texture coordinate set at the same
// offset.
UINT FormatBytes(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_USCALED:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R16G16_SSCALED:
    case VK_FORMAT_R16G16_SNORM:
    case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SFLOAT:
      return 4;
    case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R16G16B16A16_SSCALED:
    case VK_FORMAT_R16G16B16A16_SNORM:
    case VK_FORMAT_R16G16B16A16_UNORM:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return 8;
    case VK_FORMAT_R32G32B32_SFLOAT:
      return 12;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      return 16;
    default:
      return 0;
  }
}

// The Vulkan format of a declaration's field type; undefined for the packed
// 10-bit types, whose fourth component Vulkan reads otherwise.
VkFormat DeclarationFormat(BYTE type) {
  // Indexed by the D3DDECLTYPE value, so the order is fixed. Type 4, D3DDECLTYPE_D3DCOLOR, is
  // B8G8R8A8 because the value 0xAARRGGBB lies in little-endian memory as B, G, R, A.
  static const VkFormat kFormats[] = {VK_FORMAT_R32_SFLOAT,         VK_FORMAT_R32G32_SFLOAT,
                                      VK_FORMAT_R32G32B32_SFLOAT,   VK_FORMAT_R32G32B32A32_SFLOAT,
                                      VK_FORMAT_B8G8R8A8_UNORM,     VK_FORMAT_R8G8B8A8_USCALED,
                                      VK_FORMAT_R16G16_SSCALED,     VK_FORMAT_R16G16B16A16_SSCALED,
                                      VK_FORMAT_R8G8B8A8_UNORM,     VK_FORMAT_R16G16_SNORM,
                                      VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_R16G16_UNORM,
                                      VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_UNDEFINED,
                                      VK_FORMAT_UNDEFINED,          VK_FORMAT_R16G16_SFLOAT,
                                      VK_FORMAT_R16G16B16A16_SFLOAT};
  return type < std::size(kFormats) ? kFormats[type] : VK_FORMAT_UNDEFINED;
}

const char* UsageName(BYTE usage) {
  // Indexed by D3DDECLUSAGE. POSITIONT (9) shares its name with POSITION (0), so shaders find
  // either under POSITION, and a declaration with both at the same usage index is refused as a
  // duplicate.
  static const char* const kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                       "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITION",
                                       "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
  return usage < std::size(kNames) ? kNames[usage] : nullptr;
}

void Add(VertexFormat* format, std::string semantic, VkFormat vulkan, std::uint32_t offset) {
  format->elements.push_back({std::move(semantic), vulkan, 0, offset});
}

}  // namespace

// Walks the fields in the fixed order of a flexible vertex, with `at` as the running offset.
// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 gives POSITION0 at 0, COLOR0 at 16, TEXCOORD0 at 20
// and a size of 28. After false, the format may be partly filled.
bool FormatFromFvf(DWORD fvf, VertexFormat* format) {
  *format = {};
  UINT at = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      Add(format, "POSITION0", VK_FORMAT_R32G32B32_SFLOAT, 0);
      at = 12;
      break;
    case D3DFVF_XYZRHW:
      Add(format, "POSITION0", VK_FORMAT_R32G32B32A32_SFLOAT, 0);
      format->transformed = true;
      at = 16;
      break;
    // A format without a position is accepted; its other fields then start at offset 0. A code of
    // 0 succeeds with no fields and a size of 0.
    case 0:
      break;
    default:
      return false;  // blending weights are not drawn
  }
  if (fvf & D3DFVF_NORMAL) {
    Add(format, "NORMAL0", VK_FORMAT_R32G32B32_SFLOAT, at);
    at += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    Add(format, "PSIZE0", VK_FORMAT_R32_SFLOAT, at);
    at += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    Add(format, "COLOR0", VK_FORMAT_B8G8R8A8_UNORM, at);
    at += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    Add(format, "COLOR1", VK_FORMAT_B8G8R8A8_UNORM, at);
    at += 4;
  }
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return false;
  for (DWORD i = 0; i < sets; ++i) {
    static const VkFormat kFormats[4] = {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
                                         VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32_SFLOAT};
    // Two bits for each set, from bit 16 up, choose its width: 0 is two floats, 1 three, 2 four
    // and 3 one, which is the order of the table.
    const VkFormat kind = kFormats[(fvf >> (16 + 2 * i)) & 3];
    Add(format, "TEXCOORD" + std::to_string(i), kind, at);
    at += FormatBytes(kind);
  }
  format->size = at;
  return true;
}

bool FormatFromDeclaration(const D3DVERTEXELEMENT9* elements, VertexFormat* format, UINT* count) {
  *format = {};
  UINT n = 0;
  for (;; ++n) {
    const D3DVERTEXELEMENT9& e = elements[n];
    if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED) break;
    // Bounds the walk over the caller's array: the end mark has to be among the first
    // MAXD3DDECLLENGTH entries.
    if (n + 1 >= MAXD3DDECLLENGTH) return false;  // no end mark
    const VkFormat vulkan = DeclarationFormat(e.Type);
    const char* name = UsageName(e.Usage);
    if (vulkan == VK_FORMAT_UNDEFINED || !name || e.Method != D3DDECLMETHOD_DEFAULT || e.Stream >= 16) return false;
    std::string semantic = name + std::to_string(e.UsageIndex);
    for (const VertexElement& other : format->elements)
      if (other.semantic == semantic) return false;  // one field per meaning
    if (e.Usage == D3DDECLUSAGE_POSITIONT) format->transformed = true;
    format->elements.push_back({std::move(semantic), vulkan, e.Stream, e.Offset});
    // Fields may come in any order and leave gaps, so the size is the furthest end: 12 bytes at 0
    // and 8 bytes at 16 make 24. Fields of other streams do not count.
    if (e.Stream == 0) format->size = std::max<UINT>(format->size, e.Offset + FormatBytes(vulkan));
  }
  if (count) *count = n + 1;
  return true;
}

UINT VertexFormatBytes(VkFormat format) { return FormatBytes(format); }

HRESULT CVertexBuffer::Create(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                              IDirect3DVertexBuffer9** buffer) {
  *buffer = nullptr;
  if (length == 0 || length > (1u << 30) || pool == D3DPOOL_SCRATCH || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  if (fvf) {
    // A buffer of a flexible format holds at least one vertex of it.
    VertexFormat format;
    // The parsed format is thrown away; it serves to refuse, for example, 27 bytes for a vertex of
    // 28.
    if (!FormatFromFvf(fvf, &format) || length < format.size) return D3DERR_INVALIDCALL;
  }
  const D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  *buffer = new (std::nothrow) CVertexBuffer(device, desc);
  return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT CIndexBuffer::Create(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DIndexBuffer9** buffer) {
  *buffer = nullptr;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if (length < (format == D3DFMT_INDEX16 ? 2u : 4u) || length > (1u << 30) || pool >= D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  const D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  *buffer = new (std::nothrow) CIndexBuffer(device, desc);
  return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT CVertexDeclaration::Create(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements,
                                   IDirect3DVertexDeclaration9** declaration) {
  *declaration = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  VertexFormat format;
  UINT count = 0;
  if (!FormatFromDeclaration(elements, &format, &count)) return D3DERR_INVALIDCALL;
  CVertexDeclaration* made = new (std::nothrow) CVertexDeclaration;
  if (!made) return E_OUTOFMEMORY;
  // The destructor releases m_device without a null check, so it is set, with its count, before
  // the object can reach a caller.
  made->m_device = device;
  device->AddRef();
  made->m_elements.assign(elements, elements + count);
  made->m_format = std::move(format);
  *declaration = made;
  return D3D_OK;
}

CVertexDeclaration::~CVertexDeclaration() { m_device->Release(); }

STDMETHODIMP CVertexDeclaration::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DVertexDeclaration9)) {
    *ppv = static_cast<IDirect3DVertexDeclaration9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVertexDeclaration::Release() {
  // The count is kept in a local because m_refs is gone once the object deletes itself.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CVertexDeclaration::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_device;
  m_device->AddRef();
  return D3D_OK;
}

// With no array, the count (the end mark included); with one, the elements.
STDMETHODIMP CVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
  if (!pNumElements) return D3DERR_INVALIDCALL;
  const UINT count = static_cast<UINT>(m_elements.size());
  if (pElement) {
    // An array too small is refused before anything is written, the caller's count included.
    if (*pNumElements < count) return D3DERR_INVALIDCALL;
    std::copy(m_elements.begin(), m_elements.end(), pElement);
  }
  *pNumElements = count;
  return D3D_OK;
}

}  // namespace qmv::platform::d3d9
