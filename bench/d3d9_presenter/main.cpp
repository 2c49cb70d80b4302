// Figures for the Direct3D 9 presenter path on the Vulkan device. First
// the whole path as a presenter runs it, in frames per second: a 1920 x
// 1080 NV12 frame written into a video surface through a lock, converted to
// RGB into a texture (StretchRect), drawn as a textured quad through a
// compiled pixel shader (the presenters' resize pass) into the back buffer
// and presented into a 1920 x 1080 window. Then each step alone, waited for
// with an event query, beside memcpy of the frame's bytes. Headless, the
// window's surface is memory, as in the tests.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/user/winuser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the whole process (the software driver's threads too).
double ProcessorSeconds() {
  // Adds user and system time, each kept as whole seconds plus microseconds: 1 s 250000 us of user
  // time and 0 s 500000 us of system time give 1.75.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Mean wall time of one call to f. The first call is not timed, so f runs runs + 1 times in all,
// which matters to a caller that measures something else around it.
template <class F>
double SecondsPerRun(int runs, F&& f) {
  f();  // warm up
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

}  // namespace

int main() {
  constexpr UINT kFrameWidth = 1920, kFrameHeight = 1080, kWindowWidth = 1920, kWindowHeight = 1080;
  constexpr int kRuns = 20;
  constexpr int kFrames = 120;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QmvPresenterBench";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"QmvPresenterBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth, kWindowHeight,
                                nullptr, nullptr, nullptr, nullptr);
  IDirect3D9Ex* d3d = nullptr;
  if (!window || Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d) != D3D_OK) {
    std::fprintf(stderr, "no Direct3D: no window or no Vulkan device\n");
    return 1;
  }
  D3DADAPTER_IDENTIFIER9 id{};
  d3d->GetAdapterIdentifier(0, 0, &id);
  // The back buffer's size and format stay zero, so in windowed mode they come from the window's
  // client area and the display. The borderless pop-up makes that 1920 x 1080, which the quad's
  // corners rely on. With the copy swap effect the back buffer keeps its picture after a present.
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = window;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSurface9 *frame = nullptr, *back = nullptr, *video = nullptr;
  IDirect3DQuery9* query = nullptr;
  // The calls run from left to right and the first failure ends the chain, so nothing is called on
  // a device that was not made.
  if (d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, nullptr,
                          &device) != D3D_OK ||
      device->CreateOffscreenPlainSurface(kFrameWidth, kFrameHeight, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &frame,
                                          nullptr) != D3D_OK ||
      device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK ||
      device->CreateOffscreenPlainSurface(kFrameWidth, kFrameHeight,
                                          static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2')), D3DPOOL_DEFAULT,
                                          &video, nullptr) != D3D_OK ||
      device->CreateQuery(D3DQUERYTYPE_EVENT, &query) != D3D_OK) {
    std::fprintf(stderr, "device or surfaces could not be made\n");
    return 1;
  }
  // Four bytes a pixel for X8R8G8B8, 1920 * 1080 * 4 = 8,294,400 bytes. The memcpy figure and the
  // RGB upload both move this buffer, so the two can be compared.
  std::vector<unsigned char> source(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 13);
  std::vector<unsigned char> copy(source.size());

  // The frame as a texture, drawn over the back buffer through a shader
  // that mixes its neighbours, as the presenters' resizers do.
  const char shaderSource[] =
      "sampler s0 : register(s0); float4 c0 : register(c0);"
      "float4 main(float2 uv : TEXCOORD0) : COLOR {"
      "  return 0.5 * tex2D(s0, uv) + 0.25 * tex2D(s0, uv + c0.xy) + 0.25 * tex2D(s0, uv - c0.xy); }";
  ID3DBlob* code = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* level = nullptr;
  // The length leaves out the literal's closing zero. The texture is a render target because
  // StretchRect converts into it, and level is its only mip level, so what is written through
  // level is what the shader samples.
  if (D3DCompile(shaderSource, sizeof shaderSource - 1, "bench.hlsl", nullptr, nullptr, "main", "ps_2_0", 0, 0, &code,
                 nullptr) != S_OK ||
      device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader) != D3D_OK ||
      device->CreateTexture(kFrameWidth, kFrameHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                            &texture, nullptr) != D3D_OK ||
      texture->GetSurfaceLevel(0, &level) != D3D_OK) {
    std::fprintf(stderr, "shader or texture could not be made\n");
    return 1;
  }
  code->Release();
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  // Corners are already in window pixels. Direct3D 9 puts pixel centres on whole coordinates, so
  // the half-pixel shift lines texels up with pixels: at x = 0, u is 0.5 / 1920, the middle of the
  // first texel. They run clockwise, which the default culling keeps.
  const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                          {kWindowWidth - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                          {kWindowWidth - 0.5f, kWindowHeight - 0.5f, 0.5f, 1, 1, 1},
                          {-0.5f, kWindowHeight - 0.5f, 0.5f, 1, 0, 1}};
  // One texel sideways, read by the shader as c0.xy: each pixel becomes half itself and a quarter
  // of each horizontal neighbour. A constant register holds four floats, hence the two unused
  // zeros.
  const float texel[4] = {1.0f / kFrameWidth, 0.0f, 0.0f, 0.0f};

  // Waits until the device has done what was asked before.
  const auto finish = [&] {
    // Device calls only queue work, so without this wait a step's figure would be little more than
    // the cost of queueing it. The flush flag sends the queue on its way while polling; any result
    // other than S_FALSE ends the loop.
    query->Issue(D3DISSUE_END);
    BOOL done = FALSE;
    while (query->GetData(&done, sizeof done, D3DGETDATA_FLUSH) == S_FALSE) {
    }
  };
  // NV12 takes 1.5 bytes a pixel, 3,110,400 bytes here: 1080 rows of luma, then 540 rows of
  // interleaved chroma, also 1920 bytes wide.
  std::vector<unsigned char> nv12(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3 / 2);
  for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<unsigned char>(i * 7);
  const auto uploadVideo = [&] {
    D3DLOCKED_RECT locked{};
    if (video->LockRect(&locked, nullptr, D3DLOCK_DISCARD) != D3D_OK) return;
    // Copies all 1620 rows, chroma straight after luma. Rows go one by one because the surface's
    // pitch may be wider than the 1920 bytes of a source row.
    for (UINT y = 0; y < kFrameHeight * 3 / 2; ++y)
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                  nv12.data() + static_cast<size_t>(y) * kFrameWidth, kFrameWidth);
    video->UnlockRect();
  };
  const auto drawQuad = [&] {
    // Sets all the state the pass uses, so it can run inside the whole path or alone. The vertices
    // come from ordinary memory, and the fan's four corners make two triangles.
    device->SetRenderTarget(0, back);
    device->SetTexture(0, texture);
    device->SetPixelShader(shader);
    device->SetPixelShaderConstantF(0, texel, 1);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
    device->EndScene();
  };
  const auto presentFrame = [&] {
    // Each step uses the result of the one before: the conversion reads the uploaded frame, the
    // quad samples the converted texture and the present shows the back buffer. There is no wait
    // between them, so processor and device may overlap.
    uploadVideo();
    device->StretchRect(video, nullptr, level, nullptr, D3DTEXF_NONE);
    drawQuad();
    device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  };
  presentFrame();  // warm up
  const double processorBefore = ProcessorSeconds();
  const double pathSeconds = SecondsPerRun(kFrames, presentFrame);
  // Divided by 121, not 120, because the processor time also covers the untimed first call in
  // SecondsPerRun.
  const double pathProcessor = (ProcessorSeconds() - processorBefore) / (kFrames + 1);

  const double memcpySeconds = SecondsPerRun(kRuns, [&] { std::memcpy(copy.data(), source.data(), source.size()); });
  const double uploadSeconds = SecondsPerRun(kRuns, [&] {
    D3DLOCKED_RECT locked{};
    if (frame->LockRect(&locked, nullptr, D3DLOCK_DISCARD) != D3D_OK) return;
    for (UINT y = 0; y < kFrameHeight; ++y)
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                  source.data() + static_cast<size_t>(y) * kFrameWidth * 4, kFrameWidth * 4);
    frame->UnlockRect();
    finish();
  });
  const double videoSeconds = SecondsPerRun(kRuns, [&] {
    uploadVideo();
    finish();
  });
  // Converts the frame that the NV12 upload step left in the video surface; the shader step below
  // samples the texture filled here.
  const double convertSeconds = SecondsPerRun(kRuns, [&] {
    device->StretchRect(video, nullptr, level, nullptr, D3DTEXF_NONE);
    finish();
  });
  const double stretchSeconds = SecondsPerRun(kRuns, [&] {
    device->StretchRect(frame, nullptr, back, nullptr, D3DTEXF_LINEAR);
    finish();
  });
  const double shaderSeconds = SecondsPerRun(kRuns, [&] {
    drawQuad();
    finish();
  });
  // Presents the same back buffer again and again, with no drawing and no query wait, so the
  // figure is the time the call itself takes.
  const double presentSeconds = SecondsPerRun(kRuns, [&] { device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0); });
  std::printf("Vulkan device: %s (%s)\n", id.Description, id.Driver);
  std::printf("frame %ux%u -> window %ux%u\n", kFrameWidth, kFrameHeight, kWindowWidth, kWindowHeight);
  // Both figures come from one mean: 0.010 s a frame prints as 10.00 ms and 100.0 frames/s.
  std::printf("NV12 upload, convert, shader pass, present: %8.2f ms per frame (%.1f frames/s, %d frames)\n",
              pathSeconds * 1e3, 1.0 / pathSeconds, kFrames);
  std::printf("  processor time per frame (all threads): %.2f ms\n", pathProcessor * 1e3);
  std::printf("each step alone, %d runs each:\n", kRuns);
  std::printf("memcpy of an RGB frame  %8.2f ms\n", memcpySeconds * 1e3);
  std::printf("upload RGB (lock, write)%8.2f ms\n", uploadSeconds * 1e3);
  std::printf("upload NV12             %8.2f ms\n", videoSeconds * 1e3);
  std::printf("NV12 to RGB texture     %8.2f ms\n", convertSeconds * 1e3);
  std::printf("stretch RGB (linear)    %8.2f ms\n", stretchSeconds * 1e3);
  std::printf("textured quad, shader   %8.2f ms\n", shaderSeconds * 1e3);
  std::printf("present into window     %8.2f ms\n", presentSeconds * 1e3);
  // The device holds references to a bound texture and shader, so both are unbound before their
  // own references are released. The device goes after everything made from it, and the window it
  // presents into goes last.
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
  query->Release();
  video->Release();
  level->Release();
  texture->Release();
  shader->Release();
  back->Release();
  frame->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  return 0;
}
