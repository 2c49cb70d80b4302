/*
 * Turns a USF subtitle file into the styles and timed entries of a CSimpleTextSubtitle, in two
 * stages. LoadFile parses the XML through the DOM, and FindRoot walks it into the lists of
 * CUSFSubtitles, with inline markup already rewritten as override blocks by ConvertMarkup.
 * FillDocument then converts the stored strings to numbers, colours and margins, so it has to run
 * after LoadFile. An empty string in the model means the attribute was missing or blank, and style
 * inheritance and the defaults both depend on that. ReadUsf checks for the marker text and runs
 * both stages.
 */
#include "subtitles/text/Usf.h"

#include <cwchar>
#include <cwctype>
#include <functional>

#include "platform/com/oleauto.h"
#include "platform/text/SmallText.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"
#include "subtitles/text/UsfValues.h"

namespace {

using qmv::text::Lower;

bool EqualNoCase(const std::wstring& a, const wchar_t* b) { return Lower(a) == Lower(b); }

// Names come back in lower case, so callers must compare against lower-case literals. A failed
// call gives an empty name, which matches none of them.
std::wstring NodeName(IXMLDOMNode* node) {
  BSTR name = nullptr;
  if (FAILED(node->get_nodeName(&name))) return L"";
  std::wstring s = name ? name : L"";
  SysFreeString(name);
  return Lower(s);
}

// Reads the leading decimal number and ignores what follows: "12px" gives 12, and text without a
// number gives 0.
int IntValue(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// Calls `visit` on each child of `node`, in document order.
void ForEachChild(IXMLDOMNode* node, const std::function<void(IXMLDOMNode*)>& visit) {
  CComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  // `child` keeps the current node referenced until its sibling has been fetched, and a null
  // sibling ends the walk.
  while (child) {
    visit(child);
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
}

// A missing attribute overwrites its field with an empty string, so nothing survives from an
// earlier call on the same struct.
void ReadFont(IXMLDOMNode* node, USFFontAttributes& f) {
  f.face = GetXmlAttribute(L"face", node);
  f.size = GetXmlAttribute(L"size", node);
  f.color = GetXmlAttribute(L"color", node);
  f.backColor = GetXmlAttribute(L"back-color", node);
  f.outlineColor = GetXmlAttribute(L"outline-color", node);
  f.shadowColor = GetXmlAttribute(L"shadow-color", node);
  f.weight = GetXmlAttribute(L"weight", node);
  f.italic = GetXmlAttribute(L"italic", node);
  f.underline = GetXmlAttribute(L"underline", node);
  f.alpha = GetXmlAttribute(L"alpha", node);
  f.outlineLevel = GetXmlAttribute(L"outline-level", node);
  f.shadowLevel = GetXmlAttribute(L"shadow-level", node);
  f.wrap = GetXmlAttribute(L"wrap", node);
}

void ReadPlacement(IXMLDOMNode* node, USFPlacement& p) {
  p.alignment = GetXmlAttribute(L"alignment", node);
  p.relativeTo = GetXmlAttribute(L"relative-to", node);
  p.horizontalMargin = GetXmlAttribute(L"horizontal-margin", node);
  p.verticalMargin = GetXmlAttribute(L"vertical-margin", node);
  p.rotateZ = GetXmlAttribute(L"rotate-z", node);
  p.rotateX = GetXmlAttribute(L"rotate-x", node);
  p.rotateY = GetXmlAttribute(L"rotate-y", node);
}

// The 20 attribute strings of a style, in one list for inheritance.
std::vector<std::wstring*> Strings(USFStyle& s) {
  // LoadFile pairs two of these lists by index, so the order must be the same for every style. A
  // field left out here would not be inherited.
  USFFontAttributes& f = s.font;
  USFPlacement& p = s.placement;
  return {&f.face,           &f.size,        &f.color,        &f.backColor,
          &f.outlineColor,   &f.shadowColor, &f.weight,       &f.italic,
          &f.underline,      &f.alpha,       &f.outlineLevel, &f.shadowLevel,
          &f.wrap,           &p.alignment,   &p.relativeTo,   &p.horizontalMargin,
          &p.verticalMargin, &p.rotateZ,     &p.rotateX,      &p.rotateY};
}

}  // namespace

// Loads the document, rebuilds the lists, then resolves inheritance. Returns false if the DOM
// object cannot be created, the XML does not load, or no root element is found.
bool CUSFSubtitles::LoadFile(const std::wstring& path) {
  qmv::platform::xml::RegisterDomDocumentClass();
  CComPtr<IXMLDOMDocument> doc;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument),
                              reinterpret_cast<void**>(&doc))) ||
      !doc)
    return false;
  // With async off, load returns after parsing has finished, so its result can be tested straight
  // away.
  doc->put_async(VARIANT_FALSE);
  VARIANT source;
  VariantInit(&source);
  // The VARIANT owns the allocated string from here on, and VariantClear frees it after the load
  // on success and failure alike.
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(path.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT hr = doc->load(source, &loaded);
  VariantClear(&source);
  if (FAILED(hr) || loaded != VARIANT_TRUE) return false;
  // The lists are emptied after a successful parse, so a file that does not load leaves the
  // earlier ones in place.
  styles.clear();
  effects.clear();
  texts.clear();
  if (!FindRoot(doc)) return false;
  USFStyle* base = nullptr;
  for (auto& s : styles) {
    // The name is matched with exact case, and the first style called Default becomes the base for
    // the others.
    if (s->name == L"Default") {
      base = s.get();
      break;
    }
  }
  if (base) {
    const std::vector<std::wstring*> inherited = Strings(*base);
    for (auto& s : styles) {
      if (s->name == L"Default") continue;
      std::vector<std::wstring*> own = Strings(*s);
      for (size_t i = 0; i < own.size(); ++i) {
        // Fills just the gaps: if Default has size "24" and this style has none, it gets "24",
        // while a size of its own stays.
        if (own[i]->empty()) *own[i] = *inherited[i];
      }
    }
  }
  // Every text has a style name after this, which FillDocument relies on when it compares with
  // Default and adds the entry.
  for (auto& t : texts) {
    if (t->style.empty()) t->style = L"Default";
  }
  return true;
}

// Searches depth first for the root element and, once there, reads its sections. The search goes
// down from the document node, because the root is a child of it and not the node passed in.
bool CUSFSubtitles::FindRoot(IXMLDOMNode* node) {
  if (NodeName(node) != L"usfsubtitles") {
    bool found = false;
    // The short circuit stops the search at the first root found, so a second one is not read into
    // the same lists.
    ForEachChild(node, [&](IXMLDOMNode* child) { found = found || FindRoot(child); });
    return found;
  }
  // Each kind of section gets its own pass over the children, so the sections may come in any
  // order in the file.
  ForEachChild(node, [&](IXMLDOMNode* child) {
    if (NodeName(child) == L"metadata") ParseMetadata(child);
  });
  ForEachChild(node, [&](IXMLDOMNode* child) {
    if (NodeName(child) != L"styles") return;
    ForEachChild(child, [&](IXMLDOMNode* s) {
      if (NodeName(s) != L"style") return;
      auto style = std::make_unique<USFStyle>();
      ParseStyle(s, *style);
      styles.push_back(std::move(style));
    });
  });
  ForEachChild(node, [&](IXMLDOMNode* child) {
    if (NodeName(child) != L"effects") return;
    ForEachChild(child, [&](IXMLDOMNode* e) {
      if (NodeName(e) != L"effect") return;
      auto effect = std::make_unique<USFEffect>();
      ParseEffect(e, *effect);
      effects.push_back(std::move(effect));
    });
  });
  ForEachChild(node, [&](IXMLDOMNode* child) {
    if (NodeName(child) != L"subtitles") return;
    ForEachChild(child, [&](IXMLDOMNode* s) {
      if (NodeName(s) != L"subtitle") return;
      const std::wstring start = GetXmlAttribute(L"start", s), stop = GetXmlAttribute(L"stop", s),
                         duration = GetXmlAttribute(L"duration", s);
      // An entry needs a start and either a stop or a duration; without them the whole subtitle is
      // skipped.
      if (start.empty() || (stop.empty() && duration.empty())) return;
      const int t0 = TimeTextToMilliseconds(start);
      // A stop time wins over a duration. With start "0:00:01.500" and duration "2.000", t0 is
      // 1500 and t1 is 1500 + 2000 = 3500.
      const int t1 =
          !stop.empty() ? TimeTextToMilliseconds(stop) : SaturatingAddMs(t0, TimeTextToMilliseconds(duration));
      ParseSubtitle(s, t0, t1);
    });
  });
  return true;
}

// Recursive: an element without a case of its own, such as the metadata element itself, is just
// walked for its children. If an element is repeated, the last one wins.
void CUSFSubtitles::ParseMetadata(IXMLDOMNode* node) {
  const std::wstring name = NodeName(node);
  if (name == L"title")
    metadata.title = GetXmlText(node);
  else if (name == L"date")
    metadata.date = GetXmlText(node);
  else if (name == L"comment")
    metadata.comment = GetXmlText(node);
  else if (name == L"language") {
    metadata.languageText = GetXmlText(node);
    metadata.languageCode = GetXmlAttribute(L"code", node);
  } else if (name == L"languageext") {
    metadata.languageExtText = GetXmlText(node);
    metadata.languageExtCode = GetXmlAttribute(L"code", node);
  } else if (name == L"author") {
    // The fields name, email and url count only inside author, so they are read here and the
    // general walk is skipped.
    ForEachChild(node, [&](IXMLDOMNode* child) {
      const std::wstring field = NodeName(child);
      if (field == L"name")
        metadata.authorName = GetXmlText(child);
      else if (field == L"email")
        metadata.authorEmail = GetXmlText(child);
      else if (field == L"url")
        metadata.authorUrl = GetXmlText(child);
    });
    return;
  }
  ForEachChild(node, [&](IXMLDOMNode* child) { ParseMetadata(child); });
}

// Called first on the style element, then on its descendants with the same `style`, so fontstyle
// and position are found at any depth. A repeated fontstyle replaces all the font strings,
// including with empty ones.
void CUSFSubtitles::ParseStyle(IXMLDOMNode* node, USFStyle& style) {
  const std::wstring name = NodeName(node);
  if (name == L"fontstyle") {
    ReadFont(node, style.font);
    return;
  }
  if (name == L"position") {
    ReadPlacement(node, style.placement);
    return;
  }
  if (name == L"style") style.name = GetXmlAttribute(L"name", node);
  ForEachChild(node, [&](IXMLDOMNode* child) { ParseStyle(child, style); });
}

void CUSFSubtitles::ParseEffect(IXMLDOMNode* node, USFEffect& effect) {
  const std::wstring name = NodeName(node);
  if (name == L"keyframes") {
    ForEachChild(node, [&](IXMLDOMNode* child) {
      if (NodeName(child) != L"keyframe") return;
      auto keyframe = std::make_unique<USFKeyframe>();
      // A keyframe reuses the style struct, and its position is stored in the name field.
      keyframe->name = GetXmlAttribute(L"position", child);
      effect.keyframes.push_back(std::move(keyframe));
    });
    return;
  }
  if (name == L"effect") effect.name = GetXmlAttribute(L"name", node);
  ForEachChild(node, [&](IXMLDOMNode* child) { ParseEffect(child, effect); });
}

// Each text or karaoke element becomes an entry of its own with the times of the enclosing
// subtitle, so one subtitle can yield several entries. Other elements are searched for them
// recursively.
void CUSFSubtitles::ParseSubtitle(IXMLDOMNode* node, int start, int stop) {
  const std::wstring name = NodeName(node);
  if (name == L"text" || name == L"karaoke") {
    auto text = std::make_unique<USFText>();
    text->start = start;
    text->stop = stop;
    text->style = GetXmlAttribute(L"style", node);
    text->effect = GetXmlAttribute(L"effect", node);
    ReadPlacement(node, text->placement);
    // The element's own name matches no markup case in ConvertMarkup, so the result is simply its
    // converted children.
    text->text = ConvertMarkup(node);
    texts.push_back(std::move(text));
    return;
  }
  ForEachChild(node, [&](IXMLDOMNode* child) { ParseSubtitle(child, start, stop); });
}

// Builds the text recursively: an opening block, the converted children in order, then a closing
// block. For example, a b element around "Hi" gives "{\b1}Hi{\b}". Unknown elements add no blocks
// but keep their content.
std::wstring CUSFSubtitles::ConvertMarkup(IXMLDOMNode* node) {
  const std::wstring name = NodeName(node);
  if (name == L"k") {
    wchar_t block[32];
    // The t attribute is divided by 10 because \kf counts hundredths of a second: "500" becomes
    // {\kf50}.
    std::swprintf(block, 32, L"{\\kf%d}", IntValue(GetXmlAttribute(L"t", node)) / 10);
    return block;
  }
  if (name == L"br") return L"\\N";
  if (name == L"#text") return GetXmlMarkup(node);
  if (name == L"#comment" || name == L"#cdata-section") return L"";
  DOMNodeType type = NODE_INVALID;
  // A processing instruction is recognised by node type, because its node name is its target and
  // could be any word.
  node->get_nodeType(&type);
  if (type == NODE_PROCESSING_INSTRUCTION) return L"";
  std::wstring prefix, suffix;
  if (name == L"b") {
    prefix = L"{\\b1}";
    suffix = L"{\\b}";
  } else if (name == L"i") {
    prefix = L"{\\i1}";
    suffix = L"{\\i}";
  } else if (name == L"u") {
    prefix = L"{\\u1}";
    suffix = L"{\\u}";
  } else if (name == L"font") {
    USFFontAttributes f;
    ReadFont(node, f);
    // These values go into the tag as written. The closing block repeats the tag without a value,
    // which returns to the style's setting: face "Arial" gives {\fnArial} before and {\fn} after.
    const std::pair<const std::wstring*, const wchar_t*> plain[] = {
        {&f.face, L"fn"}, {&f.size, L"fs"}, {&f.outlineLevel, L"bord"}, {&f.shadowLevel, L"shad"}};
    for (const auto& [value, tag] : plain) {
      if (value->empty()) continue;
      prefix += std::wstring(L"{\\") + tag + *value + L"}";
      suffix += std::wstring(L"{\\") + tag + L"}";
    }
    // The array order sets the tag number: text colour is \1c, back colour \2c, outline \3c and
    // shadow \4c.
    const std::wstring* colours[] = {&f.color, &f.backColor, &f.outlineColor, &f.shadowColor};
    for (unsigned i = 1; i <= 4; ++i) {
      if (colours[i - 1]->empty()) continue;
      wchar_t block[32];
      // ColorFromText has already moved red to the low byte, as the tag expects. "#FF8000" as text
      // colour gives {\1c&H0080ff&}.
      std::swprintf(block, 32, L"{\\%uc&H%06x&}", i, static_cast<unsigned>(ColorFromText(*colours[i - 1])));
      prefix += block;
      std::swprintf(block, 32, L"{\\%uc}", i);
      suffix += block;
    }
  }
  std::wstring out = prefix;
  ForEachChild(node, [&](IXMLDOMNode* child) { out += ConvertMarkup(child); });
  return out + suffix;
}

bool CUSFSubtitles::FillDocument(CSimpleTextSubtitle& sts) const {
  // Percentage margins below are taken of this same 640 by 480 area, so the figures must change
  // together.
  sts.playRes = CSize(640, 480);
  sts.wrapStyle = 1;
  sts.scaledBorderAndShadow = sts.scriptScaledBorderAndShadow = 0;
  for (const auto& u : styles) {
    // Default decides the wrapping of the whole document. It has to be settled before the texts
    // are added, since they are compared with it.
    if (u->name == L"Default" && !u->font.wrap.empty()) sts.wrapStyle = EqualNoCase(u->font.wrap, L"no") ? 2 : 1;
    auto* s = new STSStyle;
    const USFFontAttributes& f = u->font;
    const USFPlacement& p = u->placement;
    if (!p.horizontalMargin.empty()) s->marginRect.left = s->marginRect.right = MarginFromText(p.horizontalMargin, 640);
    if (!p.verticalMargin.empty()) s->marginRect.top = s->marginRect.bottom = MarginFromText(p.verticalMargin, 480);
    // No test for empty is needed, because AlignmentFromName gives 2, bottom centre, for an empty
    // name.
    s->alignment = AlignmentFromName(p.alignment);
    if (!p.relativeTo.empty()) s->relativeTo = EqualNoCase(p.relativeTo, L"video") ? 1 : 0;
    s->borderStyle = 0;
    if (!f.outlineLevel.empty()) s->outlineWidthX = s->outlineWidthY = IntValue(f.outlineLevel);
    if (!f.shadowLevel.empty()) s->shadowDepthX = s->shadowDepthY = IntValue(f.shadowLevel);
    const std::wstring* colours[] = {&f.color, &f.backColor, &f.outlineColor, &f.shadowColor};
    int alpha = f.alpha.empty() ? 0 : IntValue(f.alpha);
    // The style's alpha is a percentage of transparency, and a value outside 0 to 100 is taken as
    // 100.
    if (alpha < 0 || alpha > 100) alpha = 100;
    for (int i = 0; i < 4; ++i) {
      const DWORD v = ColorFromText(*colours[i]);
      const int a = static_cast<int>(v >> 24);
      s->colors[i] = v & 0x00FFFFFF;
      // Applies the percentage to what is left of the colour's own opacity. With a = 128 and alpha
      // = 50 the result is 128 + 50 * 127 / 100 = 191; alpha 100 always gives 255, so the byte
      // cannot overflow.
      s->alpha[i] = static_cast<BYTE>(a + alpha * (255 - a) / 100);
    }
    if (!f.face.empty()) s->fontName = f.face.c_str();
    if (!f.size.empty()) s->fontSize = IntValue(f.size);
    if (!f.weight.empty()) {
      const std::wstring w = Lower(f.weight);
      s->fontWeight = w == L"normal"    ? 400
                      : w == L"bold"    ? 700
                      : w == L"lighter" ? 300
                      : w == L"bolder"  ? 600
                                        : IntValue(w);
      // Text that is neither a known word nor a number comes out as 0, and falls back to normal
      // weight.
      if (s->fontWeight == 0) s->fontWeight = 400;
    }
    if (!f.italic.empty()) s->italic = EqualNoCase(f.italic, L"yes") ? 1 : 0;
    if (!f.underline.empty()) s->underline = EqualNoCase(f.underline, L"yes") ? 1 : 0;
    if (!p.rotateZ.empty()) s->angleZ = IntValue(p.rotateZ);
    if (!p.rotateX.empty()) s->angleX = IntValue(p.rotateX);
    if (!p.rotateY.empty()) s->angleY = IntValue(p.rotateY);
    s->charSet = 1;
    sts.AddStyle(u->name.c_str(), s);
  }
  for (const auto& t : texts) {
    std::wstring text = t->text;
    const USFPlacement& p = t->placement;
    wchar_t block[32];
    // Placement given on the text itself becomes override blocks. Each one is put in front of the
    // text so far, so the last one added stands first.
    if (!p.alignment.empty()) {
      std::swprintf(block, 32, L"{\\an%d}", AlignmentFromName(p.alignment));
      text = block + text;
    }
    CRect margins(0, 0, 0, 0);
    if (!p.horizontalMargin.empty()) margins.left = margins.right = MarginFromText(p.horizontalMargin, 640);
    if (!p.verticalMargin.empty()) margins.top = margins.bottom = MarginFromText(p.verticalMargin, 480);
    const std::pair<const std::wstring*, const wchar_t*> rotations[] = {
        {&p.rotateZ, L"rz"}, {&p.rotateX, L"rx"}, {&p.rotateY, L"ry"}};
    for (const auto& [value, tag] : rotations) {
      // An empty or zero angle adds no block.
      if (const int angle = IntValue(*value)) {
        std::swprintf(block, 32, L"{\\%ls%d}", tag, angle);
        text = block + text;
      }
    }
    if (t->style != L"Default") {
      for (const auto& u : styles) {
        if (u->name != t->style || u->font.wrap.empty()) continue;
        const int w = EqualNoCase(u->font.wrap, L"no") ? 2 : 1;
        // A \q block is needed only where the style's wrapping differs from the document's. The
        // first style of that name with a wrap value decides.
        if (w != sts.wrapStyle) {
          std::swprintf(block, 32, L"{\\q%d}", w);
          text = block + text;
        }
        break;
      }
    }
    // Milliseconds times 10000 gives units of 100 ns. The cast comes before the multiplication, as
    // the product would leave the range of a 32-bit int after about 215 seconds.
    sts.Add(text.c_str(), true, static_cast<STSTime>(t->start) * 10000, static_cast<STSTime>(t->stop) * 10000,
            t->style.c_str(), L"", L"", margins, 0, -1);
  }
  return true;
}

// Looks for the marker text line by line first, so that other formats are turned down without
// starting the DOM.
bool ReadUsf(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  CString line;
  bool found = false;
  while (file->ReadString(line)) {
    if (line.Find(L"USFSubtitles") >= 0) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  CUSFSubtitles usf;
  // The DOM opens the file again by its path, so the lines already read from `file` do not matter.
  if (!usf.LoadFile(file->GetFilePath().GetString())) return false;
  return usf.FillDocument(sts);
}
