/*
 * Holds the default values of a style, its comparison, its conversion to a Windows font
 * description and the release of a style map. The constructor relies on SetDefault for its values,
 * so a new style and a reset one are alike.
 */
#include <cmath>

#include "platform/base/winbase.h"
#include "subtitles/text/STS.h"

namespace {

// The tolerance is absolute, so values that differ by rounding noise alone compare equal.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-8; }

}  // namespace

STSStyle::STSStyle()
    : marginRect(0, 0, 0, 0), isByteCodedStyle(false), libassKerning(false), libassScaledBorderAndShadow(false) {
  SetDefault();
}

void STSStyle::SetDefault() {
  marginRect = CRect(20, 20, 20, 20);
  // Alignment follows the numeric keypad, so 2 is bottom centre.
  alignment = 2;
  borderStyle = 0;
  outlineWidthX = outlineWidthY = 2.0;
  shadowDepthX = shadowDepthY = 3.0;
  colors[0] = 0x00FFFFFF;
  // Colours are in blue-green-red order, which makes this one yellow.
  colors[1] = 0x0000FFFF;
  colors[2] = 0;
  colors[3] = 0;
  alpha[0] = alpha[1] = alpha[2] = 0;
  // Alpha runs from 0, opaque, to 0xFF, transparent, so the last colour is about half transparent.
  alpha[3] = 0x80;
  charSet = 1;  // DEFAULT_CHARSET
  fontName = L"Calibri";
  fontSize = 18.0;
  fontScaleX = fontScaleY = 100.0;
  fontSpacing = 0.0;
  fontWeight = 700;
  italic = underline = strikeOut = 0;
  blur = 0;
  gaussianBlur = 0.0;
  angleZ = angleX = angleY = 0.0;
  shiftX = shiftY = 0.0;
  relativeTo = 2;
  isByteCodedStyle = false;
  libassKerning = false;
  libassScaledBorderAndShadow = false;
  libassLinePrefix.Empty();
}

// isByteCodedStyle and the libass members take no part, so styles that differ only in those are
// equal.
bool STSStyle::operator==(const STSStyle& s) const {
  return marginRect.left == s.marginRect.left && marginRect.top == s.marginRect.top &&
         marginRect.right == s.marginRect.right && marginRect.bottom == s.marginRect.bottom &&
         alignment == s.alignment && borderStyle == s.borderStyle && Near(outlineWidthX, s.outlineWidthX) &&
         Near(outlineWidthY, s.outlineWidthY) && Near(shadowDepthX, s.shadowDepthX) &&
         Near(shadowDepthY, s.shadowDepthY) && colors[0] == s.colors[0] && colors[1] == s.colors[1] &&
         colors[2] == s.colors[2] && colors[3] == s.colors[3] && alpha[0] == s.alpha[0] && alpha[1] == s.alpha[1] &&
         alpha[2] == s.alpha[2] && alpha[3] == s.alpha[3] && blur == s.blur && Near(gaussianBlur, s.gaussianBlur) &&
         relativeTo == s.relativeTo && charSet == s.charSet && fontName == s.fontName && fontSize == s.fontSize &&
         Near(fontScaleX, s.fontScaleX) && Near(fontScaleY, s.fontScaleY) && Near(fontSpacing, s.fontSpacing) &&
         fontWeight == s.fontWeight && italic == s.italic && underline == s.underline && strikeOut == s.strikeOut &&
         Near(angleZ, s.angleZ) && Near(angleX, s.angleX) && Near(angleY, s.angleY) && Near(shiftX, s.shiftX) &&
         Near(shiftY, s.shiftY);
}

// Sets only the fields assigned below; the caller must initialise the rest of lf, such as lfWidth
// and lfEscapement.
LOGFONTW& StyleToLogFont(LOGFONTW& lf, const STSStyle& style) {
  lf.lfCharSet = static_cast<BYTE>(style.charSet & 0xFF);
  // Longer names are cut to leave room for the terminating null in lfFaceName.
  const int length = std::min(style.fontName.GetLength(), LF_FACESIZE - 1);
  for (int i = 0; i < length; ++i) lf.lfFaceName[i] = style.fontName[i];
  lf.lfFaceName[length] = 0;
  HDC screen = CreateCompatibleDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) DeleteDC(screen);
  // A negative height asks for character height rather than cell height. 18 points at 96 dpi give
  // -24.
  lf.lfHeight = -MulDiv(static_cast<int>(style.fontSize + 0.5), dpi, 72);
  lf.lfWeight = style.fontWeight;
  lf.lfItalic = style.italic ? 0xFF : 0;
  lf.lfUnderline = style.underline ? 0xFF : 0;
  lf.lfStrikeOut = style.strikeOut ? 0xFF : 0;
  return lf;
}

// The map owns its styles: each is deleted, then RemoveAll drops the pointers, which no longer
// point to anything.
void CSTSStyleMap::Free() {
  POSITION pos = GetStartPosition();
  while (pos) delete GetNextValue(pos);
  RemoveAll();
}
