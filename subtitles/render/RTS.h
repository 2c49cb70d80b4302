// The text subtitle renderer object: a subtitle document that is also a
// subtitle provider and a subtitle stream. The main window and the embedded
// subtitle input create one per text track, fill its document and hand it to
// the subpicture queue. While the document's libass bridge is in charge,
// libass draws; the renderer's own layout takes the rest.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "subtitles/render/GlyphFontCache.h"
#include "subtitles/render/RenderCaches.h"
#include "subtitles/render/SSATag.h"
#include "subtitles/render/ScreenLayoutAllocator.h"
#include "subtitles/subpic/SubPicImpl.h"
#include "subtitles/text/STS.h"

inline constexpr GUID CLSID_RenderedTextSubtitle = {
    0x537DCACA, 0x2812, 0x4A4F, {0xB2, 0xC6, 0x1A, 0x34, 0xC1, 0x7A, 0xDE, 0xB0}};

class CSubtitle;

class CRenderedTextSubtitle : public CSimpleTextSubtitle, public ISubStream, public CSubPicProviderImpl {
 public:
  explicit CRenderedTextSubtitle(CCritSec* providerLock);
  ~CRenderedTextSubtitle() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CSimpleTextSubtitle
  void OnChanged() override;
  void Copy(const CSimpleTextSubtitle& other) override;
  void Empty() override;

  // Drops everything derived from the target; the next render learns it anew.
  void ResetRenderState();
  // The user's default style for the default style, or for all styles.
  void SetStyleOverride(bool overrideDefault, bool overrideAll, const STSStyle& style);

  // ISubPicProvider
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;

  // ISubStream: one stream.
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP_(int) GetStreamCount() override { return 1; }
  STDMETHODIMP GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) override;
  STDMETHODIMP_(int) GetStream() override { return 0; }
  STDMETHODIMP SetStream(int iStream) override { return iStream == 0 ? S_OK : E_FAIL; }
  STDMETHODIMP Reload() override;
  STDMETHODIMP SetSourceTargetInfo(LPCWSTR yuvMatrix, int targetBlackLevel, int targetWhiteLevel) override;
  STDMETHODIMP_(LPCWSTR) GetPath() override;

  // The memory device context every renderer draws text paths through, and
  // how many renderers are alive; both change under one process-wide lock.
  static HDC SharedDC();
  static int LiveRenderers();
  // Held while a font is selected into the shared device context or a path
  // is drawn in it: renderers of several tracks build their words on
  // several threads, each under its own lock only.
  static std::recursive_mutex& SharedDCUse();

  const CSize& TargetSize() const { return m_size; }
  const CRect& VideoRect() const { return m_videoRect; }

  // The tag list of an override block, from the renderer's cache or parsed
  // and cached.
  bool ParseSSATag(SSATagsPtr& out, const CString& block);
  // A value inside the window of the "t" tag being applied: from current at
  // its start to target at its end, along the acceleration curve.
  double AnimateValue(double target, double current, bool animate) const;

  // Applies a tag list to the working style and to the subtitle being
  // built; `animate` inside a "t" tag. False without a subtitle or list.
  bool ApplySSATags(CSubtitle* subtitle, const SSATagsPtr& tags, STSStyle& style, const STSStyle& base, bool animate);

  // The entry laid out for the current target, from the subtitle cache or
  // built; owned by the cache. Null when it cannot be built.
  CSubtitle* GetSubtitle(int entry);
  // Appends the words of a text run to the subtitle.
  void AddTextWords(CSubtitle& subtitle, CString text, const STSStyle& style);

  GlyphFontCache& GlyphFonts() { return m_glyphFonts; }
  RenderCaches& Caches() { return *m_caches; }

  // One HTML-like markup tag (the text between "<" and ">") applied to the
  // working style and the karaoke state; false when it is not one.
  bool ParseHtmlTag(const CString& tag, STSStyle& style, const STSStyle& base);

  // Karaoke of the words being built: 0 "k", 1 "kf"/"K", 2 "ko"; the span in
  // milliseconds from the entry's start.
  int karaokeKind = 0, karaokeFrom = 0, karaokeTo = 0;

  // Milliseconds from the entry's start to the render time, and its length;
  // the window of the "t" tag being applied.
  long long entryTime = 0, entryDuration = 0;  // ms: entries may last longer than 24.8 days
  int transformStart = 0, transformEnd = 0;
  double transformAccel = 1.0;

  // Placement, written by the main window from its settings.
  bool placementOverride = false;
  int placementX = 50, placementY = 90;
  bool placementTop = false;
  bool useFreetype = false;
  // The user's subtitle size, a factor of the styles' font sizes.
  double subtitleSizeFactor = 1.0;
  // Drawing runs: 0 text, n > 0 drawing commands at scale 1/2^(n-1); the
  // drawing's baseline offset in script pixels.
  int drawingScale = 0, drawingBaseline = 0;
  // WebVTT cues came in samples (read by the input pin's new segments).
  bool cuesFromSamples = false;

 private:
  // Render's work, under the render lock.
  HRESULT RenderLocked(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox);

  CCritSec m_renderLock;
  // Declared before the subtitles: those go first, then what they share.
  std::unique_ptr<RenderCaches> m_caches;
  GlyphFontCache m_glyphFonts;
  std::unordered_map<int, std::unique_ptr<CSubtitle>> m_subtitles;
  ScreenLayoutAllocator m_layout;
  double m_aspectX = 1.0, m_aspectY = 1.0;  // aspect-ratio compensation of text runs
  CSize m_size{0, 0};
  CRect m_videoRect{0, 0, 0, 0};
  REFERENCE_TIME m_libassTime = -1;  // the time the queue asked for while libass is in charge
};
