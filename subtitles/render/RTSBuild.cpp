// Building an entry into a laid-out subtitle: its style, the scale from
// script to target pixels, override blocks and markup applied in text order,
// words and drawings, band-edge fades, lines and their placement.
#include <algorithm>
#include <cmath>

#include "subtitles/render/RTS.h"
#include "subtitles/render/Words.h"

namespace {

// Positions, margins and clip edges from the script are held within 2^26
// (layout units, or pixels for clips): far outside any picture, yet their
// sums and the transform's origin offsets (eight times a difference) stay
// inside an int. NaN counts as 0.
constexpr double kCoordinateLimit = 67108864.0;
// The comparison with itself fails only for NaN, which std::clamp would pass through and the later
// integer casts could not convert.
double Bounded(double v) { return v == v ? std::clamp(v, -kCoordinateLimit, kCoordinateLimit) : 0.0; }
// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The bound comes first because
// lround has no defined result for a value outside a long.
int RoundInt(double v) { return static_cast<int>(std::lround(Bounded(v))); }
LONG Truncated(double v) { return static_cast<LONG>(Bounded(v)); }

}  // namespace

// Applies one block's tags in order, changing style in place. A tag without a usable argument
// generally falls back to base, and numeric values pass through AnimateValue, which blends when
// animate is set. Settings of the whole subtitle go into sub, and several of them (alignment,
// drawn clip, fade, move, origin) are taken from the first tag that sets them. Karaoke, drawing
// and transform settings are kept in members, so they last into later blocks of the same entry.
bool CRenderedTextSubtitle::ApplySSATags(CSubtitle* sub, const SSATagsPtr& tags, STSStyle& style,
                                         const STSStyle& base, bool animate) {
  if (!sub || !tags) return false;
  const bool relativeToVideo = sub->relativeTo == 1;
  const auto anim = [&](double target, double current) { return AnimateValue(target, current, animate); };
  for (const SSATag& tag : *tags) {
    const bool hasInt = !tag.intArgs.empty(), hasReal = !tag.realArgs.empty();
    const int iv = hasInt ? tag.intArgs[0] : 0;
    const double rv = hasReal ? tag.realArgs[0] : 0;
    switch (tag.id) {
      case SSA_1c:
      case SSA_2c:
      case SSA_3c:
      case SSA_4c:
      case SSA_c: {
        // The subtraction needs the ids SSA_1c to SSA_4c to be consecutive. The plain colour tag
        // addresses the same slot as the first numbered one.
        const int n = tag.id == SSA_c ? 0 : tag.id - SSA_1c;
        if (!hasInt) {
          style.colors[n] = base.colors[n];
          break;
        }
        COLORREF out = 0;
        // Each byte is blended separately, since blending the packed number as a whole would let
        // one channel carry into its neighbour.
        for (int shift = 0; shift < 24; shift += 8) {
          const int target = (iv >> shift) & 0xFF, current = static_cast<int>((style.colors[n] >> shift) & 0xFF);
          out |= (static_cast<COLORREF>(static_cast<int>(anim(target, current))) & 0xFF) << shift;
        }
        style.colors[n] = out;
        break;
      }
      case SSA_1a:
      case SSA_2a:
      case SSA_3a:
      case SSA_4a:
      case SSA_alpha: {
        // The general alpha tag covers slots 0 to 3, a numbered one just its own slot.
        const int first = tag.id == SSA_alpha ? 0 : tag.id - SSA_1a, last = tag.id == SSA_alpha ? 3 : first;
        for (int n = first; n <= last; ++n)
          style.alpha[n] = hasInt ? static_cast<BYTE>(static_cast<int>(anim(iv & 0xFF, style.alpha[n])) & 0xFF)
                                  : base.alpha[n];
        break;
      }
      case SSA_an:
        // A negative alignment is the style's own, stored negated by GetSubtitle. The first
        // alignment tag makes it positive and so shuts out later ones, even if its argument was
        // out of range and it took the base value.
        if (sub->alignment < 0) sub->alignment = iv >= 1 && iv <= 9 ? iv : base.alignment;
        break;
      case SSA_a:
        // Older numbering turned into keypad order: the low two bits choose the column, bit 4 adds
        // 6 for the top row and bit 8 adds 3 for the middle row. So 2 stays 2, 6 becomes 1 + 1 + 6
        // = 8, and 10 becomes 1 + 1 + 3 = 5.
        if (sub->alignment < 0)
          sub->alignment = iv >= 1 && iv <= 11 ? ((iv - 1) & 3) + 1 + ((iv & 4) ? 6 : 0) + ((iv & 8) ? 3 : 0)
                                               : base.alignment;
        break;
      case SSA_blur:
        // The cap of 25 also applies to the base value, while the floor of 0 applies to the tag's
        // value alone.
        style.gaussianBlur = std::min(25.0, hasReal ? std::max(0.0, anim(rv, style.gaussianBlur)) : base.gaussianBlur);
        break;
      case SSA_bord:
        style.outlineWidthX = hasReal ? std::max(0.0, anim(rv, style.outlineWidthX)) : base.outlineWidthX;
        style.outlineWidthY = hasReal ? std::max(0.0, anim(rv, style.outlineWidthY)) : base.outlineWidthY;
        break;
      case SSA_xbord:
        style.outlineWidthX = hasReal ? std::max(0.0, anim(rv, style.outlineWidthX)) : base.outlineWidthX;
        break;
      case SSA_ybord:
        style.outlineWidthY = hasReal ? std::max(0.0, anim(rv, style.outlineWidthY)) : base.outlineWidthY;
        break;
      case SSA_shad:
        style.shadowDepthX = hasReal ? std::max(0.0, anim(rv, style.shadowDepthX)) : base.shadowDepthX;
        style.shadowDepthY = hasReal ? std::max(0.0, anim(rv, style.shadowDepthY)) : base.shadowDepthY;
        break;
      case SSA_xshad:
        // Unlike the combined shadow tag, the single-axis ones keep negative depths, so a shadow
        // can fall to the left or upwards.
        style.shadowDepthX = hasReal ? anim(rv, style.shadowDepthX) : base.shadowDepthX;
        break;
      case SSA_yshad:
        style.shadowDepthY = hasReal ? anim(rv, style.shadowDepthY) : base.shadowDepthY;
        break;
      case SSA_be:
        // The cast drops the fraction, so adding 0.5 rounds a blended positive value to the
        // nearest step: 1.6 becomes 2.
        style.blur = hasInt ? static_cast<int>(anim(iv, style.blur) + 0.5) : base.blur;
        break;
      case SSA_b:
        // 0 and 1 are switches and 100 or more is a literal weight. Values between them, and
        // negative ones, restore the base weight.
        style.fontWeight = !hasInt ? base.fontWeight
                           : iv == 0 ? FW_NORMAL
                           : iv == 1 ? FW_BOLD
                           : iv >= 100 ? iv
                                       : base.fontWeight;
        break;
      case SSA_i:
        style.italic = hasInt && (iv == 0 || iv == 1) ? iv : base.italic;
        break;
      case SSA_u:
        style.underline = hasInt && (iv == 0 || iv == 1) ? iv : base.underline;
        break;
      case SSA_s:
        style.strikeOut = hasInt && (iv == 0 || iv == 1) ? iv : base.strikeOut;
        break;
      case SSA_fe:
        style.charSet = hasInt ? iv : base.charSet;
        if (style.charSet < 0) style.charSet = 1;
        break;
      case SSA_fn: {
        CString name = tag.stringArgs.empty() ? CString() : tag.stringArgs[0];
        name.Trim();
        // An empty name and the name 0 both mean the base font.
        style.fontName = name.IsEmpty() || name == L"0" ? base.fontName : name == L"splatter" ? CString(L"Arial") : name;
        break;
      }
      case SSA_frx:
        style.angleX = hasReal ? anim(rv, style.angleX) : base.angleX;
        break;
      case SSA_fry:
        style.angleY = hasReal ? anim(rv, style.angleY) : base.angleY;
        break;
      case SSA_frz:
      case SSA_fr:
        style.angleZ = hasReal ? anim(rv, style.angleZ) : base.angleZ;
        break;
      case SSA_fax:
        style.shiftX = hasReal ? anim(rv, style.shiftX) : base.shiftX;
        break;
      case SSA_fay:
        style.shiftY = hasReal ? anim(rv, style.shiftY) : base.shiftY;
        break;
      case SSA_fscx:
        style.fontScaleX = hasReal ? std::max(0.0, anim(rv, style.fontScaleX)) : base.fontScaleX;
        break;
      case SSA_fscy:
        style.fontScaleY = hasReal ? std::max(0.0, anim(rv, style.fontScaleY)) : base.fontScaleY;
        break;
      case SSA_fsc:
        // This tag resets both scales and ignores any argument.
        style.fontScaleX = base.fontScaleX;
        style.fontScaleY = base.fontScaleY;
        break;
      case SSA_fsp:
        style.fontSpacing = hasReal ? anim(rv, style.fontSpacing) : base.fontSpacing;
        break;
      case SSA_fs: {
        if (!hasInt) {
          style.fontSize = base.fontSize;
          break;
        }
        // A signed size changes the current size by tenths: from 40, an argument of 2 gives 40 +
        // 40 * 2 / 10 = 48. The formula only adds, so shrinking needs the integer itself to be
        // negative: -2 gives 32.
        const bool relative = !tag.stringArgs.empty() && (tag.stringArgs[0] == L"+" || tag.stringArgs[0] == L"-");
        const double target = relative ? style.fontSize + style.fontSize * iv / 10 : iv;
        const double size = anim(target, style.fontSize);
        // A size of zero or less would leave nothing to lay out, so the base size takes its place.
        style.fontSize = size > 0 ? size : base.fontSize;
        break;
      }
      case SSA_clip:
      case SSA_iclip: {
        const bool inverse = tag.id == SSA_iclip;
        // One string argument is a drawn clip and four integers are a rectangle; other argument
        // counts change nothing.
        if (tag.stringArgs.size() == 1) {
          if (sub->clipper) break;
          // The drawing's precision divides its coordinates by a power of two: 1 gives 1, 4 gives
          // 8. Holding the shift at 30 keeps it inside an int.
          const int s = std::max(1, hasInt ? iv : 1);
          const double scale = 1 << std::min(s - 1, 30);
          const POINT offset = relativeToVideo ? POINT{m_videoRect.left, m_videoRect.top} : POINT{0, 0};
          sub->clipper = std::make_shared<CClipper>(tag.stringArgs[0], CSize(m_size.cx >> 3, m_size.cy >> 3),
                                                    sub->totalScaleX / scale, sub->totalScaleY / scale, inverse,
                                                    offset, *m_caches);
        } else if (tag.intArgs.size() == 4) {
          // Clip edges are whole pixels while the video rectangle is in eighths of a pixel, hence
          // the division by 8. With a total scale of 2 and a video left of 80 eighths, a script
          // edge of 100 lands on 200 + 10 = 210.
          const double vx = relativeToVideo ? m_videoRect.left / 8.0 : 0, vy = relativeToVideo ? m_videoRect.top / 8.0 : 0;
          // Rectangles have no first-one-wins rule: a later one replaces the edges and the inverse
          // flag. The blend starts from the edges in force, which begin as the area GetSubtitle
          // sets up before reading the text.
          sub->clipInverse = inverse;
          CRect& c = sub->clipRect;
          c.left = Truncated(anim(tag.intArgs[0] * sub->totalScaleX + vx, c.left));
          c.top = Truncated(anim(tag.intArgs[1] * sub->totalScaleY + vy, c.top));
          c.right = Truncated(anim(tag.intArgs[2] * sub->totalScaleX + vx, c.right));
          c.bottom = Truncated(anim(tag.intArgs[3] * sub->totalScaleY + vy, c.bottom));
        }
        break;
      }
      case SSA_fad: {
        sub->isAnimated = true;
        // The first fade wins. The entry has been marked animated by then, even if this tag is
        // dropped.
        if (sub->effects[EF_FADE]) break;
        auto fade = std::make_unique<SubtitleEffect>();
        // Seven numbers are three transparencies followed by four times. Two numbers are the
        // lengths of the fade in and the fade out.
        if (tag.intArgs.size() == 7) {
          for (int i = 0; i < 3; ++i) fade->params[i] = tag.intArgs[static_cast<size_t>(i)];
          for (int i = 0; i < 4; ++i) fade->times[i] = tag.intArgs[static_cast<size_t>(3 + i)];
        } else if (tag.intArgs.size() == 2) {
          fade->params[0] = 255;
          fade->params[1] = 0;
          fade->params[2] = 255;
          // The entry's duration is not applied here, so -1 in the first and last times marks the
          // short form, and RenderLocked works out the real times.
          fade->times[0] = -1;
          fade->times[1] = tag.intArgs[0];
          fade->times[2] = tag.intArgs[1];
          fade->times[3] = -1;
        } else {
          break;
        }
        sub->effects[EF_FADE] = std::move(fade);
        break;
      }
      case SSA_move:
        sub->isAnimated = true;
        [[fallthrough]];
      case SSA_pos: {
        const size_t reals = tag.id == SSA_move ? 4 : 2;
        // Position and move share one slot, so whichever comes first in the text shuts out the
        // other.
        if (tag.realArgs.size() != reals || sub->effects[EF_MOVE]) break;
        auto move = std::make_unique<SubtitleEffect>();
        // Even arguments are x and odd ones y, stored in eighths of a pixel: 320 at a total scale
        // of 2 becomes 5120. The video offset is left out here because RenderLocked adds it to the
        // placed rectangle.
        for (size_t i = 0; i < reals; ++i)
          move->params[i] = RoundInt(tag.realArgs[i] * (i % 2 ? sub->totalScaleY : sub->totalScaleX) * 8);
        // A fixed position is a move whose two ends are equal, which RenderLocked recognises
        // without looking at the times.
        if (tag.id == SSA_pos) {
          move->params[2] = move->params[0];
          move->params[3] = move->params[1];
        } else if (tag.intArgs.size() == 2) {
          move->times[0] = tag.intArgs[0];
          move->times[1] = tag.intArgs[1];
        } else {
          // Without times the move lasts as long as the entry: RenderLocked reads two times of
          // zero or less that way.
          move->times[0] = move->times[1] = -1;
        }
        sub->effects[EF_MOVE] = std::move(move);
        break;
      }
      case SSA_org: {
        if (tag.realArgs.size() != 2 || sub->effects[EF_ORG]) break;
        auto org = std::make_unique<SubtitleEffect>();
        // The video offset is already added to the origin here, unlike a move's points, so
        // RenderLocked must use it as it is.
        org->params[0] = RoundInt(tag.realArgs[0] * sub->totalScaleX * 8 + (relativeToVideo ? m_videoRect.left : 0));
        org->params[1] = RoundInt(tag.realArgs[1] * sub->totalScaleY * 8 + (relativeToVideo ? m_videoRect.top : 0));
        sub->effects[EF_ORG] = std::move(org);
        break;
      }
      case SSA_kt:
        sub->isAnimated = true;
        // Sets the karaoke clock to a given moment, with hundredths of a second turned into
        // milliseconds. Start and end are made equal, so the next syllable counts from there.
        karaokeFrom = karaokeTo = hasInt ? iv * 10 : 0;
        break;
      case SSA_k:
      case SSA_kf:
      case SSA_K:
      case SSA_ko:
        sub->isAnimated = true;
        karaokeKind = tag.id == SSA_k ? 0 : tag.id == SSA_ko ? 2 : 1;
        // A syllable starts where the last one ended. Lengths of 20 and then 30 give 0 to 200 ms
        // and 200 to 500 ms; a missing length counts as 1000 ms.
        karaokeFrom = karaokeTo;
        karaokeTo += hasInt ? iv * 10 : 1000;
        break;
      case SSA_p:
        // A value of 1 or more makes the following text a drawing at that precision; anything else
        // returns to words.
        drawingScale = hasInt && iv >= 1 ? iv : 0;
        break;
      case SSA_pbo:
        drawingBaseline = hasInt ? iv : 0;
        break;
      case SSA_q:
        sub->wrapStyle = hasInt && iv >= 0 && iv <= 3 ? iv : wrapStyle;
        break;
      case SSA_r: {
        const CString name = tag.stringArgs.empty() ? CString() : tag.stringArgs[0];
        // A missing or unknown style name restores the base style. Alignment, position, clip and
        // karaoke stay, as they are not held in style.
        if (name.IsEmpty() || !GetStyleByName(name, style)) style = base;
        break;
      }
      case SSA_t: {
        if (!tag.subTags) break;
        sub->isAnimated = true;
        // The nested call is handed just the animate flag, so the time window and the exponent
        // must be in these members before it runs, and values left by an earlier transform must be
        // cleared.
        transformStart = transformEnd = 0;
        transformAccel = 1.0;
        // The count decides the meaning: one is the exponent, two are start and end, three are
        // start, end and exponent. The tag parser must store one or two numbers as reals, and
        // three as two integers and a real.
        const size_t numbers = tag.intArgs.size() + tag.realArgs.size();
        if (numbers == 1) {
          transformAccel = tag.realArgs[0];
        } else if (numbers == 2) {
          transformStart = static_cast<int>(tag.realArgs[0]);
          transformEnd = static_cast<int>(tag.realArgs[1]);
        } else if (numbers == 3) {
          transformStart = tag.intArgs[0];
          transformEnd = tag.intArgs[1];
          transformAccel = tag.realArgs[0];
        }
        ApplySSATags(sub, tag.subTags, style, base, true);
        // The blended values end up in the words' styles, so a built subtitle fits one moment and
        // GetSubtitle must build it again at the next call.
        sub->rebuildEachTime = true;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Splits a run into words, single spaces and line breaks, where an empty word stands for a break.
// The style must already be scaled to layout units.
void CRenderedTextSubtitle::AddTextWords(CSubtitle& sub, CString text, const STSStyle& style) {
  // A run made of nothing but one directional embedding mark adds no word.
  if (text == L"\x202A" || text == L"\x202B") return;
  text.Replace(L"<br>", L"\n");
  text.Replace(L"\\N", L"\n");
  // The soft break depends on the wrap style in force at this point of the text: a real break in
  // style 2, a space otherwise.
  text.Replace(L"\\n", sub.wrapStyle == 2 ? L"\n" : L" ");
  // A no-break space is not a splitting character below, so the words on both sides of it stay one
  // word.
  text.Replace(L"\\h", L"\x00A0");
  const auto add = [&](const CString& wordText) {
    auto word = std::make_unique<CText>(style, wordText, karaokeKind, karaokeFrom, karaokeTo, sub.targetScaleX,
                                        sub.targetScaleY, *m_caches);
    word->renderer = this;
    sub.words.push_back(std::move(word));
    // The first piece uses up the syllable's time. Pieces added after it, up to the next karaoke
    // tag, start and end at the syllable's end.
    karaokeFrom = karaokeTo;
  };
  const int length = text.GetLength();
  int pending = 0;
  // The loop runs one step past the end so that the last word is added too. The text "ab c" gives
  // "ab", a space and "c"; two spaces in a row give two space words and no empty one.
  for (int i = 0; i <= length; ++i) {
    const wchar_t c = i < length ? text[i] : L'\0';
    if (c != L'\n' && c != L' ' && i < length) continue;
    if (i > pending) add(text.Mid(pending, i - pending));
    if (c == L'\n')
      add(CString());
    else if (c == L' ')
      add(CString(L" "));
    pending = i + 1;
  }
}

// Returns the built subtitle of an entry, building it when needed. m_subtitles owns the result, so
// the pointer holds only until the entry is rebuilt, pruned or reset. RenderLocked calls this with
// the lock already held, which works because the lock may be taken again by the same thread.
CSubtitle* CRenderedTextSubtitle::GetSubtitle(int entry) {
  CAutoLock lock(&m_renderLock);
  // An index from outside the document is refused rather than read.
  if (entry < 0 || static_cast<size_t>(entry) >= GetCount()) return nullptr;
  if (const auto found = m_subtitles.find(entry); found != m_subtitles.end()) {
    if (!found->second->rebuildEachTime) return found->second.get();
    m_subtitles.erase(found);
  }
  auto sub = std::make_unique<CSubtitle>(*m_caches);
  const CString text = GetEntryText(entry, true);
  if (playRes.cx < 1 || playRes.cy < 1) playRes = CSize(384, 288);
  if (storageRes.cx < 1 || storageRes.cy < 1) storageRes = playRes;
  const bool ssa = subtitleType == TYPE_SSA || subtitleType == TYPE_ASS;
  sub->separateBoxLines = !ssa;

  STSStyle style;
  const double W = storageRes.cx, H = storageRes.cy;
  // Keeps the width between the margins and centres it at placementX percent. With W 640, margins
  // of 20 and placementX 60, the width is 600, left is 384 - 300 = 84 and right is -44; a negative
  // margin is allowed here.
  const auto placeHorizontally = [&](STSStyle& s) {
    const double w = W - s.marginRect.left - s.marginRect.right;
    const LONG left = static_cast<LONG>(std::lround(placementX * W / 100 - w / 2));
    s.marginRect.left = left;
    s.marginRect.right = static_cast<LONG>(std::lround(W - left - w));
  };
  if (rendererSettings.overrideAllStyles) {
    style = rendererSettings.defaultStyle;
    if (style.relativeTo == 2) style.relativeTo = ssa ? 1 : 0;
  } else {
    GetEntryStyleCopy(entry, style);
    // The bottom edge is set at placementY percent of the height, with a box three font sizes tall
    // above it. H 480, placementY 90 and font size 20 give a bottom margin of 48 and a top margin
    // of 372.
    if (placementOverride && !placementTop) {
      style.alignment = 2;
      const double bottom = H - H * placementY / 100;
      style.marginRect.bottom = static_cast<LONG>(std::lround(bottom));
      style.marginRect.top = static_cast<LONG>(std::lround(H - bottom - 3 * style.fontSize));
      placeHorizontally(style);
    }
  }
  // Runs after both ways of choosing a style, so top placement also wins over the default style
  // and the entry's own.
  if (placementTop) {
    style.alignment = 8;
    const double top = placementY * H / 100;
    style.marginRect.top = static_cast<LONG>(std::lround(top));
    style.marginRect.bottom = static_cast<LONG>(std::lround(H - top - 3 * style.fontSize));
    placeHorizontally(style);
  }
  m_aspectX = m_aspectY = 1.0;
  const double f = aspectCompensationFactor;
  // Mode 1 corrects by shrinking one axis and mode 2 by enlarging one: a factor of 1.25 gives y
  // 0.8 in mode 1 and x 1.25 in mode 2. Modes 3 and 4 put the whole factor on x.
  switch (aspectCompensationMode) {
    case 1:
      (f < 1 ? m_aspectX : m_aspectY) = f < 1 ? f : 1 / f;
      break;
    case 2:
      (f >= 1 ? m_aspectX : m_aspectY) = f >= 1 ? f : 1 / f;
      break;
    case 3:
    case 4:
      m_aspectX = f;
      break;
    default:
      break;
  }
  // Must come before the copy to base, or a tag that restores the base size would lose the size
  // factor.
  if (subtitleSizeFactor != 1.0) style.fontSize *= subtitleSizeFactor;
  const STSStyle base = style;

  // The minus sign marks the alignment as open to change by a tag. With top placement it is
  // positive from the start, so alignment tags have no effect.
  sub->alignment = placementTop ? style.alignment : -style.alignment;
  sub->wrapStyle = wrapStyle;
  sub->relativeTo = style.relativeTo;
  const bool toVideo = sub->relativeTo == 1;
  // The sizes are in eighths of a pixel, so the 8 in the divisor cancels out: a video 15360 wide
  // over a storage width of 640 gives 3 pixels per unit.
  if (m_videoRect.Width() > 0 && storageRes.cx >= 1)
    sub->targetScaleX = (toVideo ? m_videoRect.Width() : m_size.cx) / (storageRes.cx * 8.0);
  if (m_videoRect.Height() > 0 && storageRes.cy >= 1)
    sub->targetScaleY = (toVideo ? m_videoRect.Height() : m_size.cy) / (storageRes.cy * 8.0);
  if (playRes.cx != 0 && playRes.cy != 0 && playRes != storageRes) {
    sub->scriptScaleX = static_cast<double>(storageRes.cx) / playRes.cx;
    sub->scriptScaleY = static_cast<double>(storageRes.cy) / playRes.cy;
  }
  sub->totalScaleX = sub->targetScaleX * sub->scriptScaleX;
  sub->totalScaleY = sub->targetScaleY * sub->scriptScaleY;

  const STSEntry& e = GetAt(static_cast<size_t>(entry));
  // A zero margin in the entry means that the style's margin applies.
  CRect margins(e.marginRect.left ? e.marginRect.left : style.marginRect.left,
                e.marginRect.top ? e.marginRect.top : style.marginRect.top,
                e.marginRect.right ? e.marginRect.right : style.marginRect.right,
                e.marginRect.bottom ? e.marginRect.bottom : style.marginRect.bottom);
  margins.left = RoundInt(margins.left * sub->totalScaleX * 8);
  margins.right = RoundInt(margins.right * sub->totalScaleX * 8);
  margins.top = RoundInt(margins.top * sub->totalScaleY * 8);
  margins.bottom = RoundInt(margins.bottom * sub->totalScaleY * 8);
  const CSize pixels(m_size.cx >> 3, m_size.cy >> 3);
  if (toVideo) {
    const CRect video(m_videoRect.left >> 3, m_videoRect.top >> 3, m_videoRect.right >> 3, m_videoRect.bottom >> 3);
    // A negative margin widens the clip beyond the video, though not beyond the picture. With the
    // video starting at pixel 100, a left margin of -160 eighths moves the edge to 80.
    sub->clipRect = CRect(std::max<LONG>(0, video.left + std::min<LONG>(0, margins.left / 8)),
                          std::max<LONG>(0, video.top + std::min<LONG>(0, margins.top / 8)),
                          std::min<LONG>(pixels.cx, video.right - std::min<LONG>(0, margins.right / 8)),
                          std::min<LONG>(pixels.cy, video.bottom - std::min<LONG>(0, margins.bottom / 8)));
    // From here on the margins count from the edges of the whole picture.
    margins.left += m_videoRect.left;
    margins.top += m_videoRect.top;
    margins.right += m_size.cx - m_videoRect.right;
    margins.bottom += m_size.cy - m_videoRect.bottom;
  } else {
    sub->clipRect = CRect(0, 0, pixels.cx, pixels.cy);
  }

  // These members outlive the building of one entry, so without the reset its karaoke time,
  // drawing mode or transform would leak into the next.
  transformStart = transformEnd = 0;
  transformAccel = 1.0;
  karaokeKind = karaokeFrom = karaokeTo = 0;
  drawingScale = drawingBaseline = 0;
  ParseEffect(*sub, e.effect);

  // Borders follow the script scale when the setting is 1. With -1 this is decided here, and holds
  // just for SSA or ASS scripts without a layout size whose vertical script scale is at most 0.9.
  const bool scaledBorders = scaledBorderAndShadow == 1 ||
                             (scaledBorderAndShadow == -1 && layoutRes.cx == 0 && sub->scriptScaleY <= 0.9 && ssa);
  STSStyle working = style;
  const int length = text.GetLength();
  int i = 0;
  while (i < length) {
    if (text[i] == L'{') {
      const int close = text.Find(L'}', i);
      // A brace that is not closed falls through and is shown as text, as is a markup tag that
      // ParseHtmlTag refuses.
      if (close > i) {
        SSATagsPtr tags;
        ParseSSATag(tags, text.Mid(i + 1, close - i - 1));
        ApplySSATags(sub.get(), tags, working, base, false);
        i = close + 1;
        continue;
      }
    } else if (text[i] == L'<') {
      const int close = text.Find(L'>', i);
      if (close > i && ParseHtmlTag(text.Mid(i + 1, close - i - 1), working, base)) {
        i = close + 1;
        continue;
      }
    }
    // A bracket left over from above is skipped before the search. Otherwise the run would be
    // empty and the loop would not advance.
    int end = i + ((text[i] == L'{' || text[i] == L'<') ? 1 : 0);
    while (end < length && text[end] != L'{' && text[end] != L'<') ++end;
    const CString run = text.Mid(i, end - i);
    i = end;
    // The scaling is done on a copy, because working carries over to the next run and would be
    // scaled again.
    STSStyle scaled = working;
    // Font sizes are in 64ths of a pixel and borders in eighths. At a total scale of 3 a size of
    // 20 becomes 3840, and a border of 2 becomes 48, or 16 when borders do not follow the script.
    scaled.fontSize *= sub->totalScaleY * 64;
    scaled.fontSpacing *= sub->totalScaleX * 64;
    const double bx = scaledBorders ? sub->totalScaleX * 8 : 8, by = scaledBorders ? sub->totalScaleY * 8 : 8;
    scaled.outlineWidthX *= bx;
    scaled.outlineWidthY *= by;
    scaled.shadowDepthX *= bx;
    scaled.shadowDepthY *= by;
    scaled.gaussianBlur *= sub->targetScaleY;
    if (drawingScale == 0) {
      if (aspectCompensationMode != 0) {
        scaled.fontScaleX *= m_aspectX;
        scaled.fontScaleY *= m_aspectY;
      }
      AddTextWords(*sub, run, scaled);
    } else if (!run.IsEmpty()) {
      const double divisor = static_cast<double>(1 << std::min(drawingScale - 1, 30));
      sub->words.push_back(std::make_unique<CPolygon>(scaled, run, karaokeKind, karaokeFrom, karaokeTo,
                                                      sub->totalScaleX / divisor, sub->totalScaleY / divisor,
                                                      drawingBaseline, *m_caches));
      // A drawing uses up its syllable just as a word does.
      karaokeFrom = karaokeTo;
    }
  }

  if (sub->effects[EF_ORG] && (sub->effects[EF_MOVE] || sub->effects[EF_BANNER] || sub->effects[EF_SCROLL]))
    sub->rebuildEachTime = true;
  // The tags are done, so the sign has served its purpose, and the line layout and RenderLocked
  // get a plain keypad number.
  sub->alignment = std::abs(sub->alignment);

  const SubtitleEffect* band = sub->effects[EF_BANNER] && sub->effects[EF_BANNER]->params[2]   ? sub->effects[EF_BANNER].get()
                               : sub->effects[EF_SCROLL] && sub->effects[EF_SCROLL]->params[4] ? sub->effects[EF_SCROLL].get()
                                                                                               : nullptr;
  // A drawn clip is kept and takes on the fade; otherwise a clipper is created for it, and if that
  // fails the band has no faded edges.
  if (band && (sub->clipper || sub->CreateEffectClipper(pixels))) {
    sub->clipper->effect = *band;
    sub->clipper->effectKind = band->kind;
  }
  sub->LayOutLines(m_size, margins);
  // Taken before the move leaves sub empty.
  CSubtitle* result = sub.get();
  m_subtitles[entry] = std::move(sub);
  return result;
}
