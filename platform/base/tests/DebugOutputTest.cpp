// Debug output reaches the installed hook, in both character forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/debugapi.h"

TEST(DebugOutputTest, LinesReachTheHookInBothForms) {
  std::vector<std::wstring> lines;
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.push_back(text); });
  OutputDebugStringA("plain line\n");
  // The UTF-8 bytes C3 A9 arrive as the single wide character U+00E9.
  OutputDebugStringA("caf\xC3\xA9\n");
  OutputDebugStringW(L"wide \u00FC\n");
  // Adds no line: the list expected below has no entry for it.
  OutputDebugStringA(nullptr);
  // The hook holds a reference to `lines`, so it must go before the vector does.
  qmv::platform::SetDebugOutputHook(nullptr);
  OutputDebugStringW(L"after the hook is gone\n");
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"plain line\n", L"caf\u00E9\n", L"wide \u00FC\n"}));
}
