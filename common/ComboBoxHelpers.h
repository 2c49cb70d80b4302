// Combo box helpers of the player's dialogs and options pages.
#pragma once

#include "platform/base/types.h"
#include "platform/user/winuser.h"

// Widens the drop-down list to its widest item (with room for a scroll bar when
// the list scrolls) and returns the width set; -1 for an empty combo box, which
// is left alone.
int FitComboDropDownWidth(HWND combo);

// Selects the first item carrying `data`; the selection stays when none does.
void SelectComboItemByData(HWND combo, DWORD_PTR data);
