// The modern theme in its dark mode for the length of a test, for looks at
// themed pages; the settings before it come back afterwards.
#pragma once

#include "theme/ThemeSettings.h"

namespace qmvtest {

struct DarkTheme {
  ThemeSettingsValues saved = ThemeSettings();
  DarkTheme() {
    ThemeSettings().qmvTheme = true;
    ThemeSettings().modernThemeMode = 0;
    ThemeSettings().modernThemeStyle = 2;
    ApplyThemeMode();
  }
  ~DarkTheme() {
    ThemeSettings() = saved;
    ApplyThemeMode();
  }
  DarkTheme(const DarkTheme&) = delete;
  DarkTheme& operator=(const DarkTheme&) = delete;
};

}  // namespace qmvtest
