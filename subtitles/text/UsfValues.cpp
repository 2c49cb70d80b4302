/*
 * Reads strings out of XML DOM nodes and converts attribute strings to numbers for the USF reader.
 * The node functions return an empty string when the node is null or a call fails, so callers need
 * no error handling of their own. The converters mostly fall back to a default on unknown input,
 * while the time converter reports -1. No state is kept between calls.
 */
#include "subtitles/text/UsfValues.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/text/SmallText.h"
#include "subtitles/text/HtmlColorNames.h"
#include "subtitles/text/Readers.h"

namespace {

// Takes ownership of the BSTR: it is copied and freed here, so the caller must not use it again.
// Null gives an empty string.
std::wstring Take(BSTR text) {
  std::wstring s = text ? text : L"";
  SysFreeString(text);
  return s;
}

using qmv::text::Lower;

}  // namespace

std::wstring GetXmlText(CComPtr<IXMLDOMNode> node) {
  BSTR text = nullptr;
  if (!node || FAILED(node->get_text(&text))) return L"";
  return Take(text);
}

std::wstring GetXmlMarkup(CComPtr<IXMLDOMNode> node) {
  BSTR text = nullptr;
  if (!node || FAILED(node->get_xml(&text))) return L"";
  std::wstring out;
  for (wchar_t c : Take(text)) {
    if (c == L'\r') continue;
    if (c == L'\n') c = L' ';
    // Compares with the last character written, so blanks made from line feeds merge with real
    // ones: "a \r\n b" becomes "a b".
    if (c == L' ' && !out.empty() && out.back() == L' ') continue;
    out += c;
  }
  return out;
}

// `name` must be passed in lower case, as just the document's side is lowered.
std::wstring GetXmlAttribute(const std::wstring& name, CComPtr<IXMLDOMNode> node) {
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  if (!node || FAILED(node->get_attributes(&attributes)) || !attributes) return L"";
  attributes->reset();
  for (;;) {
    CComPtr<IXMLDOMNode> attribute;
    if (attributes->nextNode(&attribute) != S_OK || !attribute) return L"";
    BSTR attributeName = nullptr;
    if (FAILED(attribute->get_nodeName(&attributeName))) continue;
    if (Lower(Take(attributeName)) != name) continue;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(attribute->get_nodeValue(&value)) && value.vt == VT_BSTR) {
      // The string is copied before VariantClear frees the original.
      std::wstring s = value.bstrVal ? value.bstrVal : L"";
      VariantClear(&value);
      return s;
    }
    VariantClear(&value);
  }
}

// Splits at ':', '.' and ',' and drops empty groups. Text without any group gives 0, and more than
// four groups give -1.
int TimeTextToMilliseconds(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  std::wstring token;
  for (wchar_t c : text) {
    if (c == L':' || c == L'.' || c == L',') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  if (tokens.size() > 4) return -1;
  static const long long kWeights[] = {1, 1000, 60000, 3600000};
  long long sum = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    // Weights are applied from the last group backwards, so short forms work: "1:02.500" is 500 +
    // 2 * 1000 + 1 * 60000 = 62500.
    const std::wstring& t = tokens[tokens.size() - 1 - k];
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(t.c_str(), &end, 10);
    if (end == t.c_str()) return -1;
    sum = SaturatingMulAdd(sum, kWeights[k], value);
  }
  return static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
}

DWORD ColorFromText(const std::wstring& text) {
  if (text.empty()) return 0;
  unsigned long v = 0;
  if (text[0] == L'#') {
    const size_t start = text.find_first_not_of(L'#');
    // Skips every leading '#', and a string of nothing else gives 0.
    v = start == std::wstring::npos ? 0 : std::wcstoul(text.c_str() + start, nullptr, 16);
  } else if (auto named = LookupHtmlColorName(text)) {
    v = *named;
  }
  const auto d = static_cast<DWORD>(v);
  // Swaps the red and blue bytes and keeps green and the top byte: 0x112233 becomes 0x332211.
  return ((d & 0xFF) << 16) | (d & 0xFF00FF00) | ((d >> 16) & 0xFF);
}

int AlignmentFromName(const std::wstring& name) {
  static const wchar_t* const kNames[] = {L"bottomleft", L"bottomcenter", L"bottomright",
                                          L"middleleft", L"middlecenter", L"middleright",
                                          L"topleft",    L"topcenter",    L"topright"};
  const std::wstring lower = Lower(name);
  for (int i = 0; i < 9; ++i) {
    if (lower == kNames[i]) return i + 1;
  }
  return 2;
}

int MarginFromText(const std::wstring& text, int reference) {
  if (text.empty()) return 0;
  const long v = std::wcstol(text.c_str(), nullptr, 10);
  // "10%" of 640 gives 64. The product is formed in 64 bits, and the division drops the fraction.
  if (text.find(L'%') != std::wstring::npos) return static_cast<int>(static_cast<long long>(reference) * v / 100);
  return static_cast<int>(v);
}
