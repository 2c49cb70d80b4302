// XombieSub: key=value lines whose styles and events are comma-separated like
// SubStation Alpha's, with a field layout of their own and millisecond times.
#include <memory>

#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaFields.h"

namespace {

// The last part is a whole count of milliseconds, not a decimal fraction: "0:00:01.5" means 1 s
// and 5 ms, not 1.5 s.
bool ReadXssTime(SsaFieldReader& f, STSTime& out) {
  int h, m, s, ms;
  if (!f.Int(L':', h) || !f.Int(L':', m) || !f.Int(L'.', s) || !f.Int(L',', ms)) return false;
  return ClockTimeToSTSTime(h, m, s, ms, out);
}

// The fields are positional, so a missing or unreadable one returns false, on which ReadXombieSub
// gives up the whole file. Until the final hand-over the unique_ptr owns the style and frees it on
// those early exits.
bool ParseXssStyle(const CString& value, CSimpleTextSubtitle& sts) {
  SsaFieldReader f(value);
  auto style = std::make_unique<STSStyle>();
  CString first, second;
  int colors[4], alphas[4], bold, border, alignment, l, r, v;
  double outline, shadow;
  if (!f.Text(L',', first) || !f.Text(L',', second) || !f.Text(L',', style->fontName) || !f.Real(style->fontSize))
    return false;
  for (int& c : colors) {
    if (!f.Int(L',', c)) return false;
  }
  for (int& a : alphas) {
    if (!f.Int(L',', a)) return false;
  }
  if (!f.Int(L',', bold) || !f.Int(L',', style->italic) || !f.Int(L',', style->underline) ||
      !f.Int(L',', style->strikeOut) || !f.Int(L',', style->blur) || !f.Real(style->fontScaleX) ||
      !f.Real(style->fontScaleY) || !f.Real(style->fontSpacing) || !f.Real(style->angleX) || !f.Real(style->angleY) ||
      !f.Real(style->angleZ) || !f.Int(L',', border) || !f.Real(outline) || !f.Real(shadow) ||
      !f.Int(L',', alignment) || !f.Int(L',', l) || !f.Int(L',', r) || !f.Int(L',', v) || !f.Int(L',', style->charSet))
    return false;
  // Four colours come first and four alphas after them, so entry i of one run belongs to entry i
  // of the other. An alpha keeps only its low byte: 256 becomes 0.
  for (int i = 0; i < 4; ++i) {
    style->colors[i] = static_cast<COLORREF>(colors[i]);
    style->alpha[i] = static_cast<BYTE>(alphas[i] & 0xFF);
  }
  style->fontWeight = bold ? 700 : 400;
  style->fontScaleX = std::max(style->fontScaleX, 0.0);
  style->fontScaleY = std::max(style->fontScaleY, 0.0);
  style->fontSpacing = std::max(style->fontSpacing, 0.0);
  style->borderStyle = border == 3 ? 1 : 0;
  style->outlineWidthX = style->outlineWidthY = std::max(outline, 0.0);
  style->shadowDepthX = style->shadowDepthY = std::max(shadow, 0.0);
  style->alignment = alignment;
  // One vertical margin serves as both top and bottom.
  style->marginRect = CRect(l, v, r, v);
  // The second field leads the name: "Main" then "Top" gives "Top_Main". ParseXssEvent joins its
  // two fields the same way, and both must change together or events lose their styles. The
  // document takes over the pointer.
  sts.AddStyle(second + L"_" + first, style.release());
  return true;
}

bool ParseXssEvent(const CString& value, CSimpleTextSubtitle& sts, bool unicode) {
  SsaFieldReader f(value);
  CString kind, unused, first, second, actor;
  int layer, l, r, v;
  STSTime start, end;
  if (!f.Text(L',', kind) || !f.Text(L',', unused) || !f.Int(L',', layer) || !ReadXssTime(f, start) ||
      !ReadXssTime(f, end) || !f.Text(L',', first) || !f.Text(L',', second) || !f.Text(L',', actor) ||
      !f.Int(L',', l) || !f.Int(L',', r) || !f.Int(L',', v))
    return false;
  // Lines of another kind are skipped without failing the file, but only after their fields have
  // parsed.
  if (kind != L"D") return true;
  CString style = second + L"_" + first;
  style.TrimLeft(L'*');
  if (style.CompareNoCase(L"Default") == 0) style = L"Default";
  sts.Add(f.Rest(), unicode, start, end, style, actor, L"", CRect(l, v, r, v), layer, -1);
  return true;
}

}  // namespace

bool ReadXombieSub(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  const bool unicode = file->IsUnicode();
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty() || line[0] == L';') continue;
    const int equals = line.Find(L'=');
    CString key = equals >= 0 ? line.Left(equals) : line;
    key.MakeLower();
    // Without an equals sign the whole line serves as both key and value. Only the key is
    // lowercased.
    const CString value = equals >= 0 ? line.Mid(equals + 1) : line;
    if (key == L"screenhorizontal" || key == L"screenvertical") {
      int n;
      if (!SsaFieldReader(value).Int(L',', n)) {
        sts.storageRes = CSize(0, 0);
        return false;
      }
      if (key == L"screenhorizontal") {
        sts.storageRes.cx = n;
        // An unknown height is derived from the width: 1280 gives 1024, others use 4:3, so 640
        // gives 480. A later height line overwrites it.
        if (sts.storageRes.cy <= 0) sts.storageRes.cy = n == 1280 ? 1024 : n * 3 / 4;
      } else {
        sts.storageRes.cy = n;
        if (sts.storageRes.cx <= 0) sts.storageRes.cx = n == 1024 ? 1280 : n * 4 / 3;
      }
    } else if (key == L"style") {
      if (!ParseXssStyle(value, sts)) return false;
    } else if (key == L"line") {
      if (!ParseXssEvent(value, sts, unicode)) return false;
    } else if (key == L"fontname") {
      CString name;
      if (SsaFieldReader(value).Text(L',', name) && !name.IsEmpty()) LoadSsaFonts(file, name, sts);
    }
  }
  // A file with styles but no entries counts as not read.
  return sts.GetCount() > 0;
}
