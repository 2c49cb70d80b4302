/*
 * Reads a subtitle's effect text, a name and numbers separated by semicolons, into a banner or
 * scroll effect scaled to the output. The first effect of each kind stays; a later one does not
 * replace it.
 */
#include "subtitles/render/SubtitleEffects.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

namespace {

// Up to `count` integers separated by ";".
std::vector<int> ReadNumbers(const CString& text, size_t count) {
  std::vector<int> numbers;
  const wchar_t* p = text.GetString();
  while (numbers.size() < count && *p) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(p, &end, 10);
    // Stops at the first part that is not a number and keeps those before it: "10;20;x" gives 10
    // and 20.
    if (end == p) break;
    numbers.push_back(static_cast<int>(value));
    p = end;
    while (*p == L' ') ++p;
    if (*p != L';') break;
    ++p;
  }
  return numbers;
}

}  // namespace

void ParseEffect(SubtitleEffects& subtitle, const CString& effectText) {
  CString effect = effectText;
  effect.Trim();
  if (effect.IsEmpty()) return;
  const int semicolon = effect.Find(L';');
  // The name keeps its semicolon, so "Banner" without one matches nothing.
  const CString name = semicolon < 0 ? effect : effect.Left(semicolon + 1);
  const CString numbers = semicolon < 0 ? CString() : effect.Mid(semicolon + 1);
  if (name.CompareNoCase(L"Banner;") == 0) {
    subtitle.isAnimated = true;
    const std::vector<int> n = ReadNumbers(numbers, 3);
    if (n.empty()) return;
    auto banner = std::make_unique<SubtitleEffect>();
    banner->kind = 3;
    // Divided by the scale where params[2] is multiplied, and at least 1: 20 at scale 2 gives 10.
    // The scale must already be set and not zero.
    banner->params[0] = std::max(1, static_cast<int>(n[0] / subtitle.totalScaleX));
    banner->params[1] = n.size() > 1 ? n[1] : 0;
    banner->params[2] = static_cast<int>(std::lround((n.size() > 2 ? n[2] : 0) * subtitle.totalScaleX));
    if (!subtitle.effects[EF_BANNER]) subtitle.effects[EF_BANNER] = std::move(banner);
    subtitle.wrapStyle = 2;
  } else if (name.CompareNoCase(L"Scroll up;") == 0 || name.CompareNoCase(L"Scroll down;") == 0) {
    subtitle.isAnimated = true;
    const std::vector<int> n = ReadNumbers(numbers, 4);
    if (n.size() < 3) return;
    int top = n[0], bottom = n[1];
    if (bottom < top) std::swap(top, bottom);
    auto scroll = std::make_unique<SubtitleEffect>();
    scroll->kind = 4;
    // Edges are stored in eighths of a scaled unit: 10 at scale 2 becomes 160.
    scroll->params[0] = static_cast<int>(std::lround(top * subtitle.totalScaleY * 8));
    scroll->params[1] = static_cast<int>(std::lround(bottom * subtitle.totalScaleY * 8));
    scroll->params[2] = std::max(1, static_cast<int>(n[2] / subtitle.totalScaleY));
    // Only "Scroll down;" has 12 characters; "Scroll up;" has 10.
    scroll->params[3] = name.GetLength() == 12 ? 1 : 0;
    scroll->params[4] = static_cast<int>(std::lround((n.size() > 3 ? n[3] : 0) * subtitle.totalScaleY));
    if (!subtitle.effects[EF_SCROLL]) subtitle.effects[EF_SCROLL] = std::move(scroll);
  }
}
