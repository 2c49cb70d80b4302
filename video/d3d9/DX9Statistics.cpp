// The statistics the Direct3D 9 presenters draw over the picture: text lines
// at the top left and the timing graph at the bottom right, with D3DX's
// font, sprite and line.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "subtitles/subpic/DX9SubPic.h"
#include "video/d3d9/D3DNames.h"
#include "video/d3d9/D3DX9Module.h"
#include "video/d3d9/DX9AllocatorPresenter.h"

namespace DSObjects {

namespace {

// Level 1 gives the full text and the graph, 2 the short text and the graph, 3 the short text
// alone; with other values nothing is drawn. It is atomic, so a level set on one thread can be
// read by another while it paints.
std::atomic<int> g_statisticsLevel{0};
// The height of the font a presenter last made, for the whole program.
std::atomic<int> g_statisticsFontHeight{0};

using CreateFontFn = HRESULT(WINAPI*)(IDirect3DDevice9*, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD,
                                      LPCWSTR, ID3DXFont**);
using CreateSpriteFn = HRESULT(WINAPI*)(IDirect3DDevice9*, ID3DXSprite**);
using CreateLineFn = HRESULT(WINAPI*)(IDirect3DDevice9*, ID3DXLine**);

// Marks m_VBlankEndPresent as holding no value. While the member equals it, the V-blank line
// leaves its end-of-present column out instead of printing the marker.
constexpr int kNoEndOfPresent = -100000;

// The arguments pass through varargs, where nothing converts them to what the format expects.
// Callers therefore cast to the exact type of each specifier, such as long for %ld and double for
// %f.
CString Format(const wchar_t* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return text;
}

// Times are kept in units of 100 ns, 10,000 to the millisecond: 333,667 becomes 33.3667.
double Ms(double hundredNs) { return hundredNs / 10000.0; }

// A smallest and largest value in milliseconds; both 0 while nothing was
// measured (the smallest still above the largest, where they start), rather
// than the starting marks themselves.
struct MsRange {
  double min, max;
};
// The ends are compared in their own type, before any conversion. 50,000 and 120,000 give 5.0 and
// 12.0 ms, while a minimum still above its maximum gives two zeros.
template <class T>
MsRange Range(T min, T max) {
  if (min > max) return {0.0, 0.0};
  return {Ms(static_cast<double>(min)), Ms(static_cast<double>(max))};
}

}  // namespace

// The value is stored unchecked; StatisticsLines and DrawStats each test the range themselves.
void SetStatisticsLevel(int level) { g_statisticsLevel = level; }
int GetStatisticsLevel() { return g_statisticsLevel; }

// Everything scales with the window's width against 1920; the height only places the graph. A 1920
// x 1080 window gives scale 1, font height 21, line step 23 and a 1000 x 360 graph, whose right
// and bottom edges lie one step inside the window at 1897 and 1057, so its left is 897 and its top
// 697.
StatisticsLayout ComputeStatisticsLayout(const CRect& window) {
  const double scale = static_cast<double>(window.Width()) / 1920.0;
  StatisticsLayout layout;
  layout.fontHeight = static_cast<int>(std::lround(scale * 21));
  // Bold starts at a width of 960, where 10.5 rounds up to 11; narrower windows get the normal
  // weight.
  layout.fontWeight = layout.fontHeight < 11 ? FW_NORMAL : FW_BOLD;
  layout.lineStep = static_cast<int>(std::lround(scale * 23));
  const int width = static_cast<int>(scale * 1000), height = static_cast<int>(scale * 360);
  layout.graph.right = window.Width() - layout.lineStep;
  layout.graph.bottom = window.Height() - layout.lineStep;
  layout.graph.left = layout.graph.right - width;
  layout.graph.top = layout.graph.bottom - height;
  layout.scale = scale;
  return layout;
}

// Builds the text only, one string per line from top to bottom, and draws nothing. Level 1 selects
// the long forms, 2 and 3 the short ones, and other levels return an empty list. DrawStats places
// lines by their order in the list, so a line left out here closes the gap instead of leaving a
// blank row. The presenter's counters are read as they stand, with no lock taken in this method.
std::vector<CString> CDX9AllocatorPresenter::StatisticsLines(int level) {
  std::vector<CString> lines;
  if (level < 1 || level > 3) return lines;
  const bool full = level == 1;
  const PresenterSettings settings = ReadPresenterSettings();
  const VideoRendererSettings& r = settings.renderer;
  // A frame duration of 400,000 units gives 25 frames per second. An unknown duration, stored as
  // 0, gives a rate of 0 instead of a division by zero.
  const double frameRate = m_rtTimePerFrame ? 10000000.0 / static_cast<double>(m_rtTimePerFrame) : 0.0;
  const wchar_t* scan = m_bInterlaced ? L"I" : L"P";

  // 1. Frame rate.
  if (!full) {
    lines.push_back(Format(L"Frame rate   : %7.03f   (%.03f%s)", m_fAvrFps,
                           m_DetectedLock ? m_DetectedFrameRate : frameRate, m_DetectedLock ? L" L" : L""));
  } else if (m_bIsEVR) {
    // m_DetectedFrameTime is in seconds, unlike the 100 ns fields, hence the factor of 1000. Until
    // a rate is locked the nominal frame duration stands in, and the L after the rate is missing.
    const double detectedTime = m_DetectedLock ? m_DetectedFrameTime * 1000.0
                                               : static_cast<double>(m_rtTimePerFrame) / 10000000.0 * 1000.0;
    const double detectedRate = m_DetectedLock ? m_DetectedFrameRate : frameRate;
    lines.push_back(Format(
        L"Frame rate   : %7.03f   (%7.3f ms = %.03f, %s)   (%7.3f ms = %.03f%s, %2.03f StdDev)  Clock: %1.4f %%",
        m_fAvrFps, Ms(static_cast<double>(m_rtTimePerFrame)), frameRate, scan, detectedTime, detectedRate,
        m_DetectedLock ? L" L" : L"", m_DetectedFrameTimeStdDev / 10000.0, m_ModeratedTimeSpeed * 100.0));
  } else {
    lines.push_back(Format(L"Frame rate   : %7.03f   (%7.3f ms = %.03f, %s)", m_fAvrFps,
                           Ms(static_cast<double>(m_rtTimePerFrame)), frameRate, scan));
  }

  if (full) {
    // 2. Settings in force.
    CString text = L"Settings     : ";
    text += m_bIsEVR ? L"EVR " : L"VMR9 ";
    if (m_bIsFullscreen) text += L"FS ";
    if (r.VMRFullscreenGUISupport) text += L"FSGui ";
    if (r.VMRDisableDesktopComposition) text += L"DisDC ";
    if (m_bColorManagement) text += L"ColorMan ";
    if (r.VMRFlushGPUBeforeVSync) text += L"GPUFlushBV ";
    if (r.VMRFlushGPUAfterPresent) text += L"GPUFlushAP ";
    if (r.VMRFlushGPUWait) text += L"GPUFlushWt ";
    if (r.VMRVSync) text += L"VS ";
    if (r.VMRAlternateVSync) text += L"AltVS ";
    if (r.VMRVSyncAccurate2) text += L"AccVS ";
    // An offset of 0 leaves the entry out, so a missing VSOfst means no offset.
    if (r.VMRVSyncOffset) text += Format(L"VSOfst(%d)", static_cast<int>(r.VMRVSyncOffset));
    if (m_bFullFloatingPointProcessing) text += L"FullFP ";
    if (m_bHalfFloatingPointProcessing) text += L"HalfFP ";
    if (m_bIsEVR) {
      if (m_bHighColorResolution) text += L"10bitOut ";
      if (m_bForceInputHighColorResolution) text += L"For10bitIn ";
      if (r.EVREnableFrameTimeCorrection) text += L"FTC ";
      // A range setting other than 0 or 1 adds neither text.
      if (r.EVROutputRange == 0) text += L"0-255 ";
      if (r.EVROutputRange == 1) text += L"16-235 ";
    }
    lines.push_back(text);

    // 3. Formats.
    lines.push_back(Format(L"Formats      : Surface %s    Backbuffer %s    Display %s     Device %s      %s",
                           GetD3DFormatName(m_SurfaceType), GetD3DFormatName(m_BackbufferType),
                           GetD3DFormatName(m_DisplayType), m_pD3DDevEx ? L"D3DDevEx" : L"D3DDev",
                           m_D3DDevExError.IsEmpty() ? L"" : (L"D3DExError: " + m_D3DDevExError).GetString()));

    // 4. Refresh rate (EVR).
    if (m_bIsEVR) {
      // The detected rate and scan line count are shown only with VSync on; otherwise the line
      // carries just the whole-number rate.
      CString refresh = r.VMRVSync ? Format(L"Refresh rate : %.05f Hz    SL: %4d     (%3u Hz)      ",
                                            m_DetectedRefreshRate,
                                            static_cast<int>(std::lround(m_DetectedScanlinesPerFrame)),
                                            m_refreshRate)
                                   : Format(L"Refresh rate : %3u Hz      ", m_refreshRate);
      refresh += Format(L"Last Duration: %10.6f      Corrected Frame Time: %s", m_LastFrameDuration / 10000.0,
                        m_bCorrectedFrameTime ? L"Yes" : L"No");
      lines.push_back(refresh);
    }
  }

  // 5. Sync offset.
  if (m_bSyncStatsAvailable) {
    if (full)
      lines.push_back(Format(L"Sync offset  : Min = %+8.3f ms, Max = %+8.3f ms, StdDev = %7.3f ms, Avr = %7.3f ms, Mode = %d",
                             Range(m_MinSyncOffset, m_MaxSyncOffset).min, Range(m_MinSyncOffset, m_MaxSyncOffset).max,
                             m_fSyncOffsetStdDev / 10000.0, m_fSyncOffsetAvr / 10000.0, m_VSyncMode));
    else
      lines.push_back(Format(L"Sync offset  : Mode = %d", m_VSyncMode));
  }

  if (full) {
    // 6. Jitter.
    const MsRange jitter = Range(m_MinJitter, m_MaxJitter);
    lines.push_back(Format(L"Jitter       : Min = %+8.3f ms, Max = %+8.3f ms, StdDev = %7.3f ms", jitter.min, jitter.max,
                           m_fJitterStdDev / 10000.0));
    // 7. Subtitles.
    if (m_pAllocator) {
      // Both counts stay 0 when the allocator is of another class, because the cast then yields
      // null.
      int free = 0, allocated = 0;
      // The allocator's counts under the subpicture lists' own lock.
      if (auto* allocator = dynamic_cast<CDX9SubPicAllocator*>(m_pAllocator.p)) {
        free = static_cast<int>(allocator->FreeSurfaceCount());
        allocated = static_cast<int>(allocator->AllocatedSurfaceCount());
      }
      // Without a queue the zeros set here are printed. Queue times are divided by 10,000,000 and
      // so appear in seconds, not milliseconds like most of the other times.
      int buffered = 0;
      REFERENCE_TIME now = 0, start = 0, stop = 0;
      if (m_pSubPicQueue) m_pSubPicQueue->GetStats(buffered, now, start, stop);
      lines.push_back(Format(L"Subtitles    : Free %d     Allocated %d     Buffered %d     QueueStart %7.3f     QueueEnd %7.3f",
                             free, allocated, buffered, static_cast<double>(start) / 10000000.0,
                             static_cast<double>(stop) / 10000000.0));
    }
  }

  // 8. V-blank wait.
  const bool endPresent = m_VBlankEndPresent != kNoEndOfPresent;
  if (!full) {
    lines.push_back(endPresent ? Format(L"VBlank Wait  : Start %4d   End %4d   EP %4d", m_VBlankStartWait,
                                        m_VBlankEndWait, m_VBlankEndPresent)
                               : Format(L"VBlank Wait  : Start %4d   End %4d", m_VBlankStartWait, m_VBlankEndWait));
  } else {
    // Offset is the smallest value and Max the spread above it, not the largest value: a minimum
    // of 10 and a maximum of 35 print as 10 and 25. A minimum above the maximum means nothing was
    // measured, and both print 0.
    CString text = Format(L"VBlank Wait  : Start %4d   End %4d   Wait %7.3f ms   Lock %7.3f ms   Offset %4d   Max %4d",
                          m_VBlankStartWait, m_VBlankEndWait, Ms(static_cast<double>(m_VBlankWaitTime)),
                          Ms(static_cast<double>(m_VBlankLockTime)), m_VBlankMin > m_VBlankMax ? 0 : m_VBlankMin,
                          m_VBlankMin > m_VBlankMax ? 0 : m_VBlankMax - m_VBlankMin);
    if (endPresent) text += Format(L"   EndPresent %4d", m_VBlankEndPresent);
    lines.push_back(text);
  }

  // 9. Present wait.
  if (full && !(r.VMRVSync && (m_bCompositionEnabled || m_bAlternativeVSync)))
    lines.push_back(Format(L"Present Wait : Wait %7.3f ms   Min %7.3f ms   Max %7.3f ms",
                           Ms(static_cast<double>(m_PresentWaitTime)),
                           Range(m_PresentWaitTimeMin, m_PresentWaitTimeMax).min,
                           Range(m_PresentWaitTimeMin, m_PresentWaitTimeMax).max));

  // 10. Paint time.
  const double draw = Ms(static_cast<double>(m_PaintTime - m_WaitForGPUTime));
  // Only Draw has the GPU wait taken out here. A paint time of 80,000 with a wait of 30,000 shows
  // 5.000 ms, and the wait follows as GPU 3.000 ms; Min and Max are converted as stored.
  CString paint = full ? Format(L"Paint Time   : Draw %7.3f ms   Min %7.3f ms   Max %7.3f ms", draw,
                                Range(m_PaintTimeMin, m_PaintTimeMax).min, Range(m_PaintTimeMin, m_PaintTimeMax).max)
                       : Format(L"Paint Time   : Draw %7.3f ms", draw);
  if (m_WaitForGPUTime) paint += Format(L"   GPU %7.3f ms", Ms(static_cast<double>(m_WaitForGPUTime)));
  lines.push_back(paint);

  // 11. Buffering.
  if (!full) {
    lines.push_back(Format(L"Buffered     : %3ld", static_cast<long>(m_nUsedBuffer)));
  } else {
    if (r.VMRVSync)
      lines.push_back(Format(L"Raster Status: Wait %7.3f ms   Min %7.3f ms   Max %7.3f ms",
                             Ms(static_cast<double>(m_RasterStatusWaitTime)),
                             Range(m_RasterStatusWaitTimeMin, m_RasterStatusWaitTimeMax).min,
                             Range(m_RasterStatusWaitTimeMin, m_RasterStatusWaitTimeMax).max));
    // For EVR, Free is what remains of the surfaces: 20 surfaces with 5 buffered leave 15.
    if (m_bIsEVR)
      lines.push_back(Format(L"Buffering    : Buffered %3ld    Free %3ld    Current Surface %3d",
                             static_cast<long>(m_nUsedBuffer), static_cast<long>(m_nNbDXSurface - m_nUsedBuffer),
                             m_nCurSurface));
    else
      lines.push_back(Format(L"Buffering    : VMR9Surfaces %3d   VMR9Surface %3d", m_nVMR9Surfaces, m_iVMR9Surface));
  }

  // 12. Sizes, devices, decoder.
  if (full) {
    lines.push_back(Format(L"Video size   : %ld x %ld  (AR = %ld : %ld)", static_cast<long>(m_nativeVideoSize.cx),
                           static_cast<long>(m_nativeVideoSize.cy), static_cast<long>(m_aspectRatio.cx),
                           static_cast<long>(m_aspectRatio.cy)));
    D3DSURFACE_DESC desc{};
    // Stays false when the index is out of range, the slot is empty or the description fails, so
    // the size line is never printed from the zeroed desc. The texture is asked first and the
    // plain surface only when there is no texture.
    bool described = false;
    if (m_nCurSurface >= 0 && m_nCurSurface < kMaxSurfaces) {
      if (m_pVideoTexture[m_nCurSurface])
        described = SUCCEEDED(m_pVideoTexture[m_nCurSurface]->GetLevelDesc(0, &desc));
      else if (m_pVideoSurface[m_nCurSurface])
        described = SUCCEEDED(m_pVideoSurface[m_nCurSurface]->GetDesc(&desc));
    }
    // The size is worth a line only when it differs from the native video size. The casts keep
    // both sides signed, as the CSize members are.
    if (described && (static_cast<LONG>(desc.Width) != m_nativeVideoSize.cx ||
                      static_cast<LONG>(desc.Height) != m_nativeVideoSize.cy))
      lines.push_back(Format(L"Texture size : %u x %u", desc.Width, desc.Height));
    lines.push_back(Format(L"D3DX library : %s", D3DX9ModuleName()));
    lines.push_back(Format(L"DirectX SDK  : %u", 43u));
    if (!m_D3D9Device.IsEmpty()) lines.push_back(L"Render device: " + m_D3D9Device);
    if (!m_Decoder.IsEmpty()) lines.push_back(L"Decoder      : " + m_Decoder);
    for (int i = 0; i < 6; ++i)
      if (!m_strStatsMsg[i].IsEmpty()) lines.push_back(m_strStatsMsg[i]);
  }
  return lines;
}

// Makes the D3DX objects that are missing, then draws the text and, for levels 1 and 2, the graph
// over it. The font, sprite and line are tested before use, so a missing D3DX function or a failed
// creation drops only the part that needs it and the rest still appears.
void CDX9AllocatorPresenter::DrawStats() {
  const int level = GetStatisticsLevel();
  if (level < 1 || level > 3 || !m_pD3DDev) return;
  const StatisticsLayout layout = ComputeStatisticsLayout(m_windowRect);
  if (auto createFont = reinterpret_cast<CreateFontFn>(m_pD3DXCreateFontW)) {
    // A resized window changes the wanted height and so forces a new font. The weight follows from
    // the height alone and needs no test of its own.
    if (!m_pFont || layout.fontHeight != g_statisticsFontHeight) {
      // The old font must go first: createFont writes a new pointer straight into m_pFont, and a
      // reference still held there would be lost.
      m_pFont.Release();
      createFont(m_pD3DDev, layout.fontHeight, 0, layout.fontWeight, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                 6 /* CLEARTYPE_NATURAL_QUALITY */, FIXED_PITCH, L"Lucida Console", &m_pFont);
      g_statisticsFontHeight = layout.fontHeight;
    }
  }
  // Neither the sprite nor the line depends on the window's size, so they are kept from paint to
  // paint. One that could not be made stays null and is tried again at the next paint.
  if (!m_pSprite)
    if (auto createSprite = reinterpret_cast<CreateSpriteFn>(m_pD3DXCreateSprite)) createSprite(m_pD3DDev, &m_pSprite);
  if (!m_pLine)
    if (auto createLine = reinterpret_cast<CreateLineFn>(m_pD3DXCreateLine)) createLine(m_pD3DDev, &m_pLine);

  if (m_pFont && m_pSprite) {
    const std::vector<CString> lines = StatisticsLines(level);
    // The sprite collects the glyphs of all the lines and draws them with alpha blending, which
    // the smoothed edges of the letters need. Each Begin must be matched by the End below.
    m_pSprite->Begin(D3DXSPRITE_ALPHABLEND);
    const int step = layout.lineStep;
    // The text starts one step from the top and from the left: with a step of 23 the lines sit at
    // 23, 46, 69 and so on.
    int top = step;
    for (const CString& line : lines) {
      // The black copy lies two pixels right and down, and is drawn before the coloured text so
      // that it shows only around the letters.
      RECT shadow{step + 2, top + 2, m_windowRect.Width(), top + 2 + step};
      m_pFont->DrawTextW(m_pSprite, line.GetString(), -1, &shadow, DT_NOCLIP, 0xFF000000);
      RECT place{step, top, m_windowRect.Width(), top + step};
      // DT_NOCLIP lets a long line run past the rectangle instead of being cut, and -1 makes the
      // call read up to the terminating null.
      m_pFont->DrawTextW(m_pSprite, line.GetString(), -1, &place, DT_NOCLIP, 0xFFFF3333);
      top += step;
    }
    m_pSprite->End();
  }

  if ((level == 1 || level == 2) && m_pLine) {
    const CRect box = layout.graph;
    // The shade comes before the line object's Begin: it has to lie under the grid and the curves,
    // and Begin sets device state for lines that other drawing should not disturb before End.
    DrawShadeRect(box);
    m_pLine->SetWidth(static_cast<float>(layout.scale * 2.5));
    m_pLine->SetAntialias(TRUE);
    m_pLine->Begin();
    for (int i = 1; i <= 23; ++i) {
      // Multiplying before the integer division keeps the rounding from adding up down the box.
      const float y = static_cast<float>(box.top + i * box.Height() / 24);
      float width;
      D3DCOLOR colour;
      if (i % 12 == 0) {
        width = static_cast<float>(box.Width());
        colour = 0xFF6464FF;
      } else if (i % 4 == 0) {
        width = static_cast<float>(box.Width()) * 0.96f;
        colour = 0xFF6464B4;
      } else {
        width = static_cast<float>(box.Width()) * 0.04f;
        colour = 0xFF64648C;
      }
      const D3DXVECTOR2 points[2] = {{static_cast<float>(box.left), y}, {static_cast<float>(box.left) + width, y}};
      m_pLine->Draw(points, 2, colour);
    }
    // Without a known frame duration the grid stays empty, with neither curve drawn.
    if (m_rtTimePerFrame) {
      D3DXVECTOR2 points[NB_JITTER];
      const float middle = static_cast<float>(box.top) + static_cast<float>(box.Height()) / 2.0f;
      // The ring is read from its oldest slot to its newest, left to right. At k = NB_JITTER the
      // index wraps to m_nNextJitter itself, so that slot is taken as the newest and lands on the
      // right edge. With three values written, only the last three points count as measured.
      for (int k = 1; k <= NB_JITTER; ++k) {
        // Slots not measured yet lie on the middle line, not at minus the mean.
        const bool measured = k > NB_JITTER - m_nJitterWritten;
        const double value =
            measured ? static_cast<double>(m_pllJitter[(m_nNextJitter + k) % NB_JITTER]) - m_fJitterMean : 0.0;
        // Values are in 100 ns units, so 1 ms is 10,000 / 2000 = 5 pixels at scale 1. Screen
        // coordinates grow downwards, so a positive deviation lies below the middle. Nothing
        // clamps the result, and a large one leaves the box.
        points[k - 1] = {static_cast<float>(box.left + k * box.Width() / NB_JITTER),
                         middle + static_cast<float>(value * layout.scale / 2000.0)};
      }
      m_pLine->Draw(points, NB_JITTER, 0xFFFF6464);
      if (m_bSyncStatsAvailable) {
        // Same horizontal and vertical scale as the jitter, but the offsets are plotted as stored,
        // with no mean subtracted, so the middle line means an offset of 0. The points array can
        // be filled again because the jitter curve has already been drawn from it.
        for (int k = 1; k <= NB_JITTER; ++k) {
          const double value = static_cast<double>(m_pllSyncOffset[(m_nNextSyncOffset + k) % NB_JITTER]);
          points[k - 1] = {static_cast<float>(box.left + k * box.Width() / NB_JITTER),
                           middle + static_cast<float>(value * layout.scale / 2000.0)};
        }
        m_pLine->Draw(points, NB_JITTER, 0xFF64C864);
      }
    }
    m_pLine->End();
  }
}

}  // namespace DSObjects
