// The built-in visual style: which classes it draws, their colours in the
// light and dark variants, part sizes and margins, and the drawing itself.
#pragma once

#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::uxtheme {

enum class ThemeClass {
  Button,
  Edit,
  ComboBox,
  ScrollBar,
  Trackbar,
  Spin,
  Progress,
  Tab,
  Header,
  ListView,
  TreeView,
  Toolbar,
  Status,
  Tooltip,
  Menu,
};

// The class a visual-style class name stands for ("Button", "TREEVIEW"), in
// any case; false for names the style has no drawing for.
bool ThemeClassFromName(std::wstring_view name, ThemeClass& out);

struct StyleContext {
  ThemeClass cls;
  bool dark;      // "DarkMode_*" application names
  bool explorer;  // "Explorer" names: the tree's chevrons instead of boxes
  UINT dpi;
  int Scale(int value) const;
};

bool IsPartDefined(ThemeClass cls, int part, int state);
// The colour of a property; false when the part has none.
bool PartColor(const StyleContext& style, int part, int state, int propId, COLORREF& out);
// The text colour DrawThemeText uses.
COLORREF TextColor(const StyleContext& style, int part, int state);
// A part's own size in pixels; false for parts that stretch to their rectangle.
bool PartSize(const StyleContext& style, int part, int state, SIZE& out);
// The border the content keeps off each side.
MARGINS ContentMargins(const StyleContext& style, int part, int state);
bool PartiallyTransparent(ThemeClass cls, int part, int state);
void DrawPart(const StyleContext& style, HDC hdc, int part, int state, const RECT& rect);

}  // namespace qmv::platform::uxtheme
