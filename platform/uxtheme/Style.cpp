// The built-in style: flat shapes in the colours of Windows 10's light look,
// and a dark variant of each colour. Everything is drawn with GDI so that it
// lands on any DC (window surfaces, memory bitmaps, print DCs).
#include "platform/uxtheme/Style.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/base/winbase.h"
#include "platform/user/winuser.h"

namespace qmv::platform::uxtheme {

namespace {

struct ClassName {
  // Must be written in upper case, because ThemeClassFromName raises the caller's characters and
  // compares them with this text as it stands.
  const wchar_t* name;
  ThemeClass cls;
};
// Names are matched over their full length, so the order of the entries has no effect on the
// result. A new ThemeClass needs an entry here to be found by name, and cases in the switches
// below to get its looks, sizes and margins.
constexpr ClassName kClassNames[] = {
    {L"BUTTON", ThemeClass::Button},       {L"EDIT", ThemeClass::Edit},         {L"COMBOBOX", ThemeClass::ComboBox},
    {L"SCROLLBAR", ThemeClass::ScrollBar}, {L"TRACKBAR", ThemeClass::Trackbar}, {L"SPIN", ThemeClass::Spin},
    {L"PROGRESS", ThemeClass::Progress},   {L"TAB", ThemeClass::Tab},           {L"HEADER", ThemeClass::Header},
    {L"LISTVIEW", ThemeClass::ListView},   {L"TREEVIEW", ThemeClass::TreeView}, {L"TOOLBAR", ThemeClass::Toolbar},
    {L"STATUS", ThemeClass::Status},       {L"TOOLTIP", ThemeClass::Tooltip},   {L"MENU", ThemeClass::Menu},
};

// Interaction states shared by most parts.
enum class Mode { Normal, Hot, Pressed, Disabled };

// What a box-shaped part looks like: its fill, its border, the colour of its
// glyph (arrow, tick, chevron).
struct Look {
  // A default Look draws nothing. The flags are separate from the colours because 0 is a real
  // colour, black, and could not serve as a mark for "none".
  bool hasFill = false;
  COLORREF fill = 0;
  bool hasBorder = false;
  COLORREF border = 0;
  int borderWidth = 1;  // at 96 DPI
  // Honoured for rectangles by Base, which also insets the fill on just these sides. An ellipse is
  // outlined all round whatever this says.
  UINT sides = BF_RECT;
  // Has no flag of its own, so a look that leaves it alone reports black. Separators and grips
  // keep their colour here too, as DrawPart paints them as glyphs and not as filled boxes.
  COLORREF glyph = 0;
  bool ellipse = false;
};

COLORREF Pick(const StyleContext& s, COLORREF light, COLORREF dark) { return s.dark ? dark : light; }

// The same in the light and the dark variant, so it is used without Pick.
const COLORREF kAccent = RGB(0x00, 0x78, 0xD7);

Look Fill(COLORREF fill) {
  Look look;
  look.hasFill = true;
  look.fill = fill;
  return look;
}
// The width stays in 96 DPI units here; Base scales it when it draws. Passing an already scaled
// width would enlarge it twice.
Look Boxed(COLORREF fill, COLORREF border, int width = 1) {
  Look look = Fill(fill);
  look.hasBorder = true;
  look.border = border;
  look.borderWidth = width;
  return look;
}
Look Nothing() { return Look{}; }

// The push button's face by mode (also the spin buttons and read-only combo).
Look PushLook(const StyleContext& s, Mode mode) {
  switch (mode) {
    case Mode::Hot:
      return Boxed(Pick(s, RGB(0xE5, 0xF1, 0xFB), RGB(0x45, 0x45, 0x45)), kAccent);
    case Mode::Pressed:
      return Boxed(Pick(s, RGB(0xCC, 0xE4, 0xF7), RGB(0x66, 0x66, 0x66)), Pick(s, RGB(0x00, 0x54, 0x99), kAccent));
    case Mode::Disabled:
      return Boxed(Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x2B, 0x2B, 0x2B)),
                   Pick(s, RGB(0xBF, 0xBF, 0xBF), RGB(0x3F, 0x3F, 0x3F)));
    case Mode::Normal:
      break;
  }
  return Boxed(Pick(s, RGB(0xE1, 0xE1, 0xE1), RGB(0x33, 0x33, 0x33)),
               Pick(s, RGB(0xAD, 0xAD, 0xAD), RGB(0x9B, 0x9B, 0x9B)));
}

// Text boxes: edits and the combo box's border.
Look FieldLook(const StyleContext& s, Mode mode, bool focused, bool readOnly) {
  COLORREF fill = Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19));
  COLORREF border = Pick(s, RGB(0x7A, 0x7A, 0x7A), RGB(0x9B, 0x9B, 0x9B));
  if (mode == Mode::Hot) border = Pick(s, RGB(0x17, 0x17, 0x17), RGB(0xE0, 0xE0, 0xE0));
  if (focused) border = kAccent;
  if (mode == Mode::Disabled || readOnly) fill = Pick(s, RGB(0xF0, 0xF0, 0xF0), RGB(0x2B, 0x2B, 0x2B));
  if (mode == Mode::Disabled) border = Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x3F, 0x3F, 0x3F));
  return Boxed(fill, border);
}

// Items of lists, trees, toolbars and menu bars: nothing until hot or selected.
Look ItemLook(const StyleContext& s, bool hot, bool selected, bool focused) {
  // Must come before the hot tests: a selection without focus stays plain grey even under the
  // mouse. Further down, the hot selection has to be tested before the plain one, or its border
  // would not be reached.
  if (selected && !focused) return Fill(Pick(s, RGB(0xD9, 0xD9, 0xD9), RGB(0x3A, 0x3A, 0x3A)));
  if (selected && hot)
    return Boxed(Pick(s, RGB(0xCC, 0xE8, 0xFF), RGB(0x77, 0x77, 0x77)),
                 Pick(s, RGB(0x99, 0xD1, 0xFF), RGB(0x99, 0x99, 0x99)));
  if (selected) return Fill(Pick(s, RGB(0xCC, 0xE8, 0xFF), RGB(0x62, 0x62, 0x62)));
  if (hot) return Fill(Pick(s, RGB(0xE5, 0xF3, 0xFF), RGB(0x4D, 0x4D, 0x4D)));
  return Nothing();
}

// Values outside 2 to 4 fall back to Normal, including 0 and states numbered past the first four.
// Parts whose states come in several groups of four must fold them into 1 to 4 before calling
// this.
Mode ModeOf4(int state) {  // normal, hot, pressed, disabled
  switch (state) {
    case 2:
      return Mode::Hot;
    case 3:
      return Mode::Pressed;
    case 4:
      return Mode::Disabled;
    default:
      return Mode::Normal;
  }
}

COLORREF GlyphColor(const StyleContext& s, Mode mode) {
  if (mode == Mode::Disabled) return Pick(s, RGB(0xBF, 0xBF, 0xBF), RGB(0x5D, 0x5D, 0x5D));
  return Pick(s, RGB(0x33, 0x33, 0x33), RGB(0xE0, 0xE0, 0xE0));
}

// The track, the resting arrow buttons and the size box background share this colour, so a scroll
// bar reads as one strip. A disabled thumb takes it as well and thereby vanishes into the track.
COLORREF TrackColor(const StyleContext& s) { return Pick(s, RGB(0xF0, 0xF0, 0xF0), RGB(0x17, 0x17, 0x17)); }

// The one source of colours for both PartColor and DrawPart, so what a caller is told matches what
// gets painted. The class is chosen first because part numbers restart in each class: 1 is a push
// button in one and an arrow button in another. A part without a case leaves its inner switch and
// ends at the empty look.
Look LookOf(const StyleContext& s, int part, int state) {
  switch (s.cls) {
    case ThemeClass::Button:
      switch (part) {
        case BP_PUSHBUTTON:
        case BP_USERBUTTON:
        case BP_COMMANDLINK: {
          // These states lie beyond the four that ModeOf4 knows and would come out as plain
          // Normal, so they are caught first. A default button keeps the normal fill and differs
          // by a two-unit accent border.
          if (state == PBS_DEFAULTED || state == PBS_DEFAULTED_ANIMATING) {
            Look look = PushLook(s, Mode::Normal);
            look.border = kAccent;
            look.borderWidth = 2;
            return look;
          }
          return PushLook(s, ModeOf4(state));
        }
        case BP_CHECKBOX:
        case BP_RADIOBUTTON: {
          // Box states come in groups of four, one group per check kind, with the same order of
          // modes inside. State 7 gives (7 - 1) % 4 + 1 = 3, pressed; DrawPart gets the kind from
          // the same number by division. State 0 yields 0 here, which ModeOf4 takes as Normal.
          Mode mode = ModeOf4((state - 1) % 4 + 1);
          COLORREF fill = Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x00, 0x00));
          COLORREF border = Pick(s, RGB(0x33, 0x33, 0x33), RGB(0xE0, 0xE0, 0xE0));
          if (mode == Mode::Hot) border = kAccent;
          if (mode == Mode::Pressed) {
            fill = Pick(s, RGB(0xCC, 0xE4, 0xF7), RGB(0x66, 0x66, 0x66));
            border = Pick(s, RGB(0x00, 0x54, 0x99), kAccent);
          }
          if (mode == Mode::Disabled) border = Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x5D, 0x5D, 0x5D));
          Look look = Boxed(fill, border);
          look.glyph = GlyphColor(s, mode);
          if (mode == Mode::Hot) look.glyph = kAccent;
          // Check boxes and radio buttons share everything above and differ in outline alone.
          look.ellipse = part == BP_RADIOBUTTON;
          return look;
        }
        case BP_GROUPBOX: {
          // No fill, so the controls and background inside the frame survive when the box is
          // painted over them.
          Look look;
          look.hasBorder = true;
          look.border = Pick(s, RGB(0xDC, 0xDC, 0xDC), RGB(0x5D, 0x5D, 0x5D));
          return look;
        }
        case BP_COMMANDLINKGLYPH: {
          Look look;
          look.glyph = state == CMDLS_DISABLED ? GlyphColor(s, Mode::Disabled) : kAccent;
          return look;
        }
      }
      break;
    case ThemeClass::Edit:
      switch (part) {
        case EP_EDITTEXT:
          // The single state number is split into the three independent inputs of FieldLook. A
          // selected edit counts as focused, and states not named here, such as the cue banner,
          // look normal.
          return FieldLook(s,
                           state == ETS_HOT        ? Mode::Hot
                           : state == ETS_DISABLED ? Mode::Disabled
                                                   : Mode::Normal,
                           state == ETS_FOCUSED || state == ETS_SELECTED, state == ETS_READONLY);
        case EP_BACKGROUND: {
          Look look = FieldLook(s, state == EBS_DISABLED ? Mode::Disabled : Mode::Normal, false, state == EBS_READONLY);
          // Only the fill is wanted from the field look; dropping the border also makes PartColor
          // report that this part has no border colour.
          look.hasBorder = false;
          return look;
        }
        case EP_BACKGROUNDWITHBORDER:
          return FieldLook(s,
                           state == EBWBS_HOT        ? Mode::Hot
                           : state == EBWBS_DISABLED ? Mode::Disabled
                                                     : Mode::Normal,
                           state == EBWBS_FOCUSED, false);
        case EP_EDITBORDER_NOSCROLL:
        case EP_EDITBORDER_HSCROLL:
        case EP_EDITBORDER_VSCROLL:
        case EP_EDITBORDER_HVSCROLL: {
          // The non-client border only: the client keeps its own colours.
          Look look = FieldLook(s,
                                state == EPSN_HOT        ? Mode::Hot
                                : state == EPSN_DISABLED ? Mode::Disabled
                                                         : Mode::Normal,
                                state == EPSN_FOCUSED, false);
          look.hasFill = false;
          return look;
        }
      }
      break;
    case ThemeClass::ComboBox:
      switch (part) {
        case CP_DROPDOWNBUTTON:
        case CP_DROPDOWNBUTTONRIGHT:
        case CP_DROPDOWNBUTTONLEFT: {
          Mode mode = ModeOf4(state);
          // Starts empty so that a normal or disabled button paints just its chevron and the field
          // beneath shows through. PartiallyTransparent reports these parts accordingly.
          Look look;
          if (mode == Mode::Hot) look = Fill(Pick(s, RGB(0xE5, 0xF1, 0xFB), RGB(0x45, 0x45, 0x45)));
          if (mode == Mode::Pressed) look = Fill(Pick(s, RGB(0xCC, 0xE4, 0xF7), RGB(0x66, 0x66, 0x66)));
          look.glyph =
              mode == Mode::Disabled ? GlyphColor(s, mode) : Pick(s, RGB(0x60, 0x60, 0x60), RGB(0xE0, 0xE0, 0xE0));
          return look;
        }
        case CP_BORDER:
          return FieldLook(s,
                           state == CBB_HOT        ? Mode::Hot
                           : state == CBB_DISABLED ? Mode::Disabled
                                                   : Mode::Normal,
                           state == CBB_FOCUSED, false);
        case CP_READONLY:
          return PushLook(s, ModeOf4(state));
        case CP_BACKGROUND:
        case CP_TRANSPARENTBACKGROUND:
          return Fill(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19)));
        case CP_CUEBANNER:
          return Nothing();
      }
      break;
    case ThemeClass::ScrollBar:
      switch (part) {
        case SBP_ARROWBTN: {
          // From ABS_UPHOVER on there is one state per direction instead of four modes. Folding
          // them by four would be wrong: state 18, hover on the down button, would give (18 - 1) %
          // 4 + 1 = 2 and light up as hot.
          Mode mode = state >= ABS_UPHOVER ? Mode::Normal : ModeOf4((state - 1) % 4 + 1);
          Look look = Fill(TrackColor(s));
          if (mode == Mode::Hot) look.fill = Pick(s, RGB(0xDA, 0xDA, 0xDA), RGB(0x37, 0x37, 0x37));
          if (mode == Mode::Pressed) look.fill = Pick(s, RGB(0x60, 0x60, 0x60), RGB(0xA6, 0xA6, 0xA6));
          // The pressed fill is dark in the light style and light in the dark one, so the arrow
          // flips to the opposite end to stay visible.
          look.glyph = mode == Mode::Pressed    ? Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x00, 0x00))
                       : mode == Mode::Disabled ? GlyphColor(s, mode)
                       : mode == Mode::Hot      ? Pick(s, RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF))
                                                : Pick(s, RGB(0x60, 0x60, 0x60), RGB(0xA6, 0xA6, 0xA6));
          return look;
        }
        case SBP_THUMBBTNHORZ:
        case SBP_THUMBBTNVERT: {
          Mode mode = ModeOf4(state);
          if (mode == Mode::Disabled) return Fill(TrackColor(s));
          COLORREF thumb = mode == Mode::Hot       ? Pick(s, RGB(0xA6, 0xA6, 0xA6), RGB(0x6E, 0x6E, 0x6E))
                           : mode == Mode::Pressed ? Pick(s, RGB(0x60, 0x60, 0x60), RGB(0xA6, 0xA6, 0xA6))
                                                   : Pick(s, RGB(0xCD, 0xCD, 0xCD), RGB(0x4D, 0x4D, 0x4D));
          return Fill(thumb);
        }
        case SBP_LOWERTRACKHORZ:
        case SBP_UPPERTRACKHORZ:
        case SBP_LOWERTRACKVERT:
        case SBP_UPPERTRACKVERT:
          return Fill(state == SCRBS_PRESSED ? Pick(s, RGB(0xDA, 0xDA, 0xDA), RGB(0x37, 0x37, 0x37)) : TrackColor(s));
        case SBP_GRIPPERHORZ:
        case SBP_GRIPPERVERT:
          return Nothing();
        case SBP_SIZEBOX: {
          // Only the grip's dots belong to this part; the ground behind them is painted separately
          // as SBP_SIZEBOXBKGND.
          Look look;
          look.glyph = Pick(s, RGB(0xA0, 0xA0, 0xA0), RGB(0x6E, 0x6E, 0x6E));
          return look;
        }
        case SBP_SIZEBOXBKGND:
          return Fill(TrackColor(s));
      }
      break;
    case ThemeClass::Trackbar:
      switch (part) {
        case TKP_TRACK:
        case TKP_TRACKVERT:
          return Boxed(Pick(s, RGB(0xE7, 0xEA, 0xEA), RGB(0x3F, 0x3F, 0x3F)),
                       Pick(s, RGB(0xD6, 0xD6, 0xD6), RGB(0x5D, 0x5D, 0x5D)));
        case TKP_THUMB:
        case TKP_THUMBBOTTOM:
        case TKP_THUMBTOP:
        case TKP_THUMBVERT:
        case TKP_THUMBLEFT:
        case TKP_THUMBRIGHT: {
          // The resting thumb has one blue for both variants. Pressed and disabled share a grey,
          // so the two cannot be told apart by colour.
          COLORREF fill = RGB(0x00, 0x7A, 0xCC);
          if (state == TUS_HOT) fill = Pick(s, RGB(0x17, 0x17, 0x17), RGB(0xFF, 0xFF, 0xFF));
          if (state == TUS_PRESSED || state == TUS_DISABLED)
            fill = Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x7A, 0x7A, 0x7A));
          return Fill(fill);
        }
        case TKP_TICS:
        case TKP_TICSVERT:
          return Fill(Pick(s, RGB(0xC4, 0xC4, 0xC4), RGB(0x7A, 0x7A, 0x7A)));
      }
      break;
    case ThemeClass::Spin:
      // Relies on the four spin parts being numbered consecutively. Other numbers fall through to
      // the empty look.
      if (part >= SPNP_UP && part <= SPNP_DOWNHORZ) {
        Look look = PushLook(s, ModeOf4(state));
        look.glyph = GlyphColor(s, ModeOf4(state));
        return look;
      }
      break;
    case ThemeClass::Progress:
      switch (part) {
        case PP_BAR:
        case PP_BARVERT:
        case PP_TRANSPARENTBAR:
        case PP_TRANSPARENTBARVERT:
          return Boxed(Pick(s, RGB(0xE6, 0xE6, 0xE6), RGB(0x2B, 0x2B, 0x2B)),
                       Pick(s, RGB(0xBC, 0xBC, 0xBC), RGB(0x5D, 0x5D, 0x5D)));
        case PP_FILL:
        case PP_FILLVERT:
          // Error is red, paused is yellow and other states are green, equal in light and dark.
          // The chunk and overlay parts below ignore the state and stay green.
          return Fill(state == PBFS_ERROR    ? RGB(0xDA, 0x26, 0x26)
                      : state == PBFS_PAUSED ? RGB(0xDA, 0xCB, 0x26)
                                             : RGB(0x06, 0xB0, 0x25));
        case PP_CHUNK:
        case PP_CHUNKVERT:
        case PP_PULSEOVERLAY:
        case PP_MOVEOVERLAY:
        case PP_PULSEOVERLAYVERT:
        case PP_MOVEOVERLAYVERT:
          return Fill(RGB(0x06, 0xB0, 0x25));
      }
      break;
    case ThemeClass::Tab:
      if (part >= TABP_TABITEM && part <= TABP_TOPTABITEMBOTHEDGE) {
        COLORREF border = Pick(s, RGB(0xD9, 0xD9, 0xD9), RGB(0x5D, 0x5D, 0x5D));
        Look look = Boxed(Pick(s, RGB(0xF0, 0xF0, 0xF0), RGB(0x2B, 0x2B, 0x2B)), border);
        // The bottom edge is left out so that a tab opens into the pane below it instead of being
        // closed off by a line.
        look.sides = BF_LEFT | BF_TOP | BF_RIGHT;
        if (state == TIS_HOT) {
          look.fill = Pick(s, RGB(0xD8, 0xEA, 0xF9), RGB(0x45, 0x45, 0x45));
          look.border = Pick(s, RGB(0x3C, 0x7F, 0xB1), kAccent);
        }
        // Selected and focused tabs take the pane's own fill colour, which makes them appear
        // joined to it.
        if (state == TIS_SELECTED || state == TIS_FOCUSED)
          look.fill = Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19));
        return look;
      }
      if (part == TABP_PANE)
        return Boxed(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19)),
                     Pick(s, RGB(0xD9, 0xD9, 0xD9), RGB(0x5D, 0x5D, 0x5D)));
      if (part == TABP_BODY || part == TABP_AEROWIZARDBODY)
        return Fill(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19)));
      break;
    case ThemeClass::Header:
      switch (part) {
        case HP_HEADERITEM:
        case HP_HEADERITEMLEFT:
        case HP_HEADERITEMRIGHT: {
          // Sorted and icon variants repeat the same three modes, so state 5 gives (5 - 1) % 3 =
          // 1, hot. State 0 gives -1, which matches neither test below and ends up normal.
          int mode = (state - 1) % 3;  // normal, hot, pressed in each group of three
          COLORREF fill = mode == 1   ? Pick(s, RGB(0xD9, 0xEB, 0xF9), RGB(0x43, 0x43, 0x43))
                          : mode == 2 ? Pick(s, RGB(0xBC, 0xDC, 0xF4), RGB(0x5D, 0x5D, 0x5D))
                                      : Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19));
          Look look = Boxed(fill, Pick(s, RGB(0xE5, 0xE5, 0xE5), RGB(0x63, 0x63, 0x63)));
          // One divider per item is enough: the left neighbour's right edge already separates the
          // two.
          look.sides = BF_RIGHT;
          return look;
        }
        case HP_HEADERSORTARROW:
        case HP_HEADERDROPDOWN:
        case HP_HEADERDROPDOWNFILTER:
        case HP_HEADEROVERFLOW: {
          Look look;
          look.glyph = Pick(s, RGB(0xA6, 0xA6, 0xA6), RGB(0xA6, 0xA6, 0xA6));
          return look;
        }
      }
      break;
    case ThemeClass::ListView:
      switch (part) {
        case LVP_LISTITEM:
          // Translates one state number into hot, selected and focused. Just the not-focused
          // selection clears the last flag, and a disabled item sets neither hot nor selected, so
          // it gets no background.
          return ItemLook(s, state == LISS_HOT || state == LISS_HOTSELECTED,
                          state == LISS_SELECTED || state == LISS_SELECTEDNOTFOCUS || state == LISS_HOTSELECTED,
                          state != LISS_SELECTEDNOTFOCUS);
        case LVP_LISTGROUP:
        case LVP_LISTDETAIL:
        case LVP_LISTSORTEDDETAIL:
        case LVP_EMPTYTEXT:
        case LVP_GROUPHEADER:
        case LVP_COLUMNDETAIL:
          return Nothing();
        case LVP_GROUPHEADERLINE:
          return Fill(Pick(s, RGB(0xE5, 0xE5, 0xE5), RGB(0x5D, 0x5D, 0x5D)));
        case LVP_EXPANDBUTTON:
        case LVP_COLLAPSEBUTTON: {
          Look look;
          look.glyph = GlyphColor(s, Mode::Normal);
          return look;
        }
      }
      break;
    case ThemeClass::TreeView:
      switch (part) {
        case TVP_TREEITEM:
          return ItemLook(s, state == TREIS_HOT || state == TREIS_HOTSELECTED,
                          state == TREIS_SELECTED || state == TREIS_SELECTEDNOTFOCUS || state == TREIS_HOTSELECTED,
                          state != TREIS_SELECTEDNOTFOCUS);
        case TVP_GLYPH:
        case TVP_HOTGLYPH: {
          Look look;
          bool open = state == GLPS_OPENED;
          // Explorer-style trees use a bare chevron and the others a small bordered box with a
          // plus or minus. DrawPart and PartSize branch on the same flag, so the three must stay
          // in step.
          if (s.explorer) {
            look.glyph = part == TVP_HOTGLYPH ? kAccent
                         : open               ? Pick(s, RGB(0x26, 0x26, 0x26), RGB(0xE0, 0xE0, 0xE0))
                                              : Pick(s, RGB(0xA6, 0xA6, 0xA6), RGB(0xA6, 0xA6, 0xA6));
          } else {
            look = Boxed(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x19, 0x19, 0x19)),
                         Pick(s, RGB(0x91, 0x91, 0x91), RGB(0x9B, 0x9B, 0x9B)));
            look.glyph = GlyphColor(s, Mode::Normal);
          }
          return look;
        }
        case TVP_BRANCH:
          return Nothing();
      }
      break;
    case ThemeClass::Toolbar:
      switch (part) {
        case TP_BUTTON:
        case TP_DROPDOWNBUTTON:
        case TP_SPLITBUTTON:
        case TP_SPLITBUTTONDROPDOWN: {
          // Left empty for the normal and disabled states, so a resting button shows the bar
          // behind it and nothing but its glyph colour is set.
          Look look;
          COLORREF hotFill = Pick(s, RGB(0xE5, 0xF3, 0xFF), RGB(0x4D, 0x4D, 0x4D));
          COLORREF hotBorder = Pick(s, RGB(0xCC, 0xE8, 0xFF), RGB(0x6E, 0x6E, 0x6E));
          COLORREF downFill = Pick(s, RGB(0xCC, 0xE8, 0xFF), RGB(0x62, 0x62, 0x62));
          COLORREF downBorder = Pick(s, RGB(0x99, 0xD1, 0xFF), RGB(0x99, 0x99, 0x99));
          switch (state) {
            case TS_HOT:
              look = Boxed(hotFill, hotBorder);
              break;
            case TS_PRESSED:
            case TS_CHECKED:
              look = Boxed(downFill, downBorder);
              break;
            case TS_HOTCHECKED:
              look = Boxed(Pick(s, RGB(0xB8, 0xDC, 0xFF), RGB(0x77, 0x77, 0x77)), downBorder);
              break;
            case TS_NEARHOT:
            case TS_OTHERSIDEHOT:
              // Near-hot states get an outline without a fill, hence the fields are set directly
              // instead of through Boxed.
              look.hasBorder = true;
              look.border = hotBorder;
              break;
            default:
              break;
          }
          look.glyph = GlyphColor(s, state == TS_DISABLED ? Mode::Disabled : Mode::Normal);
          return look;
        }
        case TP_SEPARATOR:
        case TP_SEPARATORVERT:
        case TP_DROPDOWNBUTTONGLYPH: {
          Look look;
          look.glyph = part == TP_DROPDOWNBUTTONGLYPH
                           ? GlyphColor(s, state == TS_DISABLED ? Mode::Disabled : Mode::Normal)
                           : Pick(s, RGB(0xD0, 0xD0, 0xD0), RGB(0x5D, 0x5D, 0x5D));
          return look;
        }
      }
      break;
    case ThemeClass::Status:
      if (part == SP_PANE || part == SP_GRIPPERPANE) return Nothing();
      if (part == SP_GRIPPER) {
        Look look;
        look.glyph = Pick(s, RGB(0xA0, 0xA0, 0xA0), RGB(0x6E, 0x6E, 0x6E));
        return look;
      }
      break;
    case ThemeClass::Tooltip:
      switch (part) {
        case TTP_STANDARD:
        case TTP_STANDARDTITLE:
          return Boxed(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x2B, 0x2B, 0x2B)),
                       Pick(s, RGB(0x76, 0x76, 0x76), RGB(0x76, 0x76, 0x76)));
        case TTP_BALLOON:
        case TTP_BALLOONTITLE:
        case TTP_BALLOONSTEM:
          return Boxed(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x2B, 0x2B, 0x2B)),
                       Pick(s, RGB(0x64, 0x64, 0x64), RGB(0x76, 0x76, 0x76)));
        case TTP_CLOSE:
        case TTP_WRENCH: {
          Look look;
          if (state == TTCS_HOT) look = Fill(Pick(s, RGB(0xE5, 0xE5, 0xE5), RGB(0x45, 0x45, 0x45)));
          if (state == TTCS_PRESSED) look = Fill(Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x66, 0x66, 0x66)));
          look.glyph = GlyphColor(s, Mode::Normal);
          return look;
        }
      }
      break;
    case ThemeClass::Menu:
      switch (part) {
        case MENU_BARBACKGROUND:
          return Fill(Pick(s, RGB(0xFF, 0xFF, 0xFF), RGB(0x2B, 0x2B, 0x2B)));
        case MENU_BARITEM:
          // A pushed item is passed as selected, and focus is fixed to true because menu bar
          // states carry no focus; this keeps the grey unfocused selection out of menus.
          return ItemLook(s, state == MBI_HOT || state == MBI_DISABLEDHOT,
                          state == MBI_PUSHED || state == MBI_DISABLEDPUSHED, true);
        case MENU_POPUPBACKGROUND:
          return Fill(Pick(s, RGB(0xF2, 0xF2, 0xF2), RGB(0x2B, 0x2B, 0x2B)));
        case MENU_POPUPBORDERS:
          return Boxed(Pick(s, RGB(0xF2, 0xF2, 0xF2), RGB(0x2B, 0x2B, 0x2B)),
                       Pick(s, RGB(0xCC, 0xCC, 0xCC), RGB(0x80, 0x80, 0x80)));
        case MENU_POPUPITEM:
          if (state == MPI_HOT) return Fill(Pick(s, RGB(0x91, 0xC9, 0xF7), RGB(0x41, 0x41, 0x41)));
          if (state == MPI_DISABLEDHOT) return Fill(Pick(s, RGB(0xE6, 0xE6, 0xE6), RGB(0x35, 0x35, 0x35)));
          return Nothing();
        case MENU_POPUPSEPARATOR: {
          Look look;
          look.glyph = Pick(s, RGB(0xD7, 0xD7, 0xD7), RGB(0x80, 0x80, 0x80));
          return look;
        }
        case MENU_POPUPGUTTER:
          return Nothing();
        case MENU_POPUPCHECKBACKGROUND:
          if (state == MCB_DISABLED) return Nothing();
          return Boxed(Pick(s, RGB(0xCC, 0xE8, 0xFF), RGB(0x62, 0x62, 0x62)),
                       Pick(s, RGB(0x99, 0xD1, 0xFF), RGB(0x99, 0x99, 0x99)));
        case MENU_POPUPCHECK:
        case MENU_POPUPSUBMENU:
        case MENU_SYSTEMCLOSE:
        case MENU_SYSTEMMAXIMIZE:
        case MENU_SYSTEMMINIMIZE:
        case MENU_SYSTEMRESTORE: {
          // The part is tested along with the state because state numbers start again in each
          // part: the same number may mean disabled for one and something else for another. The
          // system buttons have no disabled look.
          bool disabled = (part == MENU_POPUPCHECK && (state == MC_CHECKMARKDISABLED || state == MC_BULLETDISABLED)) ||
                          (part == MENU_POPUPSUBMENU && state == MSM_DISABLED);
          Look look;
          look.glyph = disabled ? Pick(s, RGB(0x6D, 0x6D, 0x6D), RGB(0x7A, 0x7A, 0x7A))
                                : Pick(s, RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF));
          return look;
        }
      }
      break;
  }
  // An unknown part is not an error here. DrawPart hands this look to Base, which then paints
  // nothing.
  return Nothing();
}

// ---- Drawing helpers ----

void FillColor(HDC dc, const RECT& r, COLORREF color) {
  // Callers inset and clamp rectangles by arithmetic that can cross over when the part is tiny. An
  // empty or inverted result is dropped here, so they need no check of their own.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A border `width` pixels thick along the chosen sides, inside the rectangle.
void Border(HDC dc, const RECT& r, COLORREF color, int width, UINT sides) {
  // Each side is a filled strip, clamped so that it stays inside a rectangle narrower than the
  // border: one pixel wide with a width of 2 fills that one pixel. Strips overlap at the corners,
  // which does no harm with a single solid colour.
  if (sides & BF_LEFT) FillColor(dc, {r.left, r.top, std::min<LONG>(r.right, r.left + width), r.bottom}, color);
  if (sides & BF_TOP) FillColor(dc, {r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + width)}, color);
  if (sides & BF_RIGHT) FillColor(dc, {std::max<LONG>(r.left, r.right - width), r.top, r.right, r.bottom}, color);
  if (sides & BF_BOTTOM) FillColor(dc, {r.left, std::max<LONG>(r.top, r.bottom - width), r.right, r.bottom}, color);
}

// Runs the drawing callback with a pen and brush selected. A missing outline or fill is replaced
// by the stock null object, since GDI would otherwise use whatever the DC had selected before.
void Shape(HDC dc, COLORREF fill, COLORREF border, int penWidth, bool hasFill, bool hasBorder, const auto& draw) {
  HPEN pen = hasBorder ? CreatePen(PS_SOLID, penWidth, border) : nullptr;
  HBRUSH brush = hasFill ? CreateSolidBrush(fill) : nullptr;
  HGDIOBJ oldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
  draw();
  // The old objects go back in before the deletes because a pen or brush must not be deleted while
  // a DC holds it. Stock objects were not created here, and the null checks keep them out of the
  // deletes.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  if (pen) DeleteObject(pen);
  if (brush) DeleteObject(brush);
}

void Triangle(HDC dc, POINT a, POINT b, POINT c, COLORREF color) {
  POINT points[3] = {a, b, c};
  // The outline has the fill's colour because GDI's fill alone leaves out pixels on the right and
  // bottom edges; with the pen the corner points are painted too.
  Shape(dc, color, color, 1, true, true, [&] { Polygon(dc, points, 3); });
}

void Lines(HDC dc, const POINT* points, int count, COLORREF color, int width) {
  Shape(dc, 0, color, width, false, true, [&] { Polyline(dc, points, count); });
}

enum class Dir { Up, Down, Left, Right };

// A filled arrow head pointing `dir`, centred, its long side `size` pixels.
void Arrow(HDC dc, const RECT& r, Dir dir, int size, COLORREF color) {
  // The head is about half as deep as it is long, and shifted back by half its depth to sit in the
  // middle. Size 7 gives half 3 and depth 4, so a down arrow runs from (cx - 3, cy - 2) and (cx +
  // 3, cy - 2) to its tip at (cx, cy + 2). The lower limits of 1 keep tiny arrows from collapsing
  // to a line.
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int half = std::max(1, size / 2);
  int depth = std::max(1, (size + 1) / 2);
  switch (dir) {
    case Dir::Up:
      Triangle(dc, {cx - half, cy + depth / 2}, {cx + half, cy + depth / 2}, {cx, cy + depth / 2 - depth}, color);
      break;
    case Dir::Down:
      Triangle(dc, {cx - half, cy - depth / 2}, {cx + half, cy - depth / 2}, {cx, cy - depth / 2 + depth}, color);
      break;
    case Dir::Left:
      Triangle(dc, {cx + depth / 2, cy - half}, {cx + depth / 2, cy + half}, {cx + depth / 2 - depth, cy}, color);
      break;
    case Dir::Right:
      Triangle(dc, {cx - depth / 2, cy - half}, {cx - depth / 2, cy + half}, {cx - depth / 2 + depth, cy}, color);
      break;
  }
}

// An open chevron (two strokes) pointing `dir`.
void Chevron(HDC dc, const RECT& r, Dir dir, int size, int stroke, COLORREF color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // Twice the depth equals half the size, which makes the strokes run at 45 degrees. Size 8 gives
  // half 4 and depth 2, so a down chevron goes from (cx - 4, cy - 2) through (cx, cy + 2).
  int half = std::max(2, size / 2), depth = std::max(1, size / 4);
  POINT p[3];
  switch (dir) {
    case Dir::Down:
      p[0] = {cx - half, cy - depth};
      p[1] = {cx, cy + depth};
      // A one-pixel polyline leaves out its last point, so the end is placed one pixel further
      // along the slope. Without this the second arm would be a pixel shorter than the first. The
      // other directions do the same.
      p[2] = {cx + half + 1, cy - depth - 1};
      break;
    case Dir::Up:
      p[0] = {cx - half, cy + depth};
      p[1] = {cx, cy - depth};
      p[2] = {cx + half + 1, cy + depth + 1};
      break;
    case Dir::Right:
      p[0] = {cx - depth, cy - half};
      p[1] = {cx + depth, cy};
      p[2] = {cx - depth - 1, cy + half + 1};
      break;
    case Dir::Left:
      p[0] = {cx + depth, cy - half};
      p[1] = {cx - depth, cy};
      p[2] = {cx + depth + 1, cy + half + 1};
      break;
  }
  Lines(dc, p, 3, color, stroke);
}

RECT Centered(const RECT& r, int w, int h) {
  // Nothing is clamped: a size larger than the rectangle yields a result that sticks out on both
  // sides, so a caller that must stay inside limits w and h first. An odd remainder goes to the
  // right or bottom: 13 in 20 starts at offset 3 and leaves 4.
  int x = r.left + (r.right - r.left - w) / 2, y = r.top + (r.bottom - r.top - h) / 2;
  return {x, y, x + w, y + h};
}

// Works on its own copy, so the caller's rectangle is unchanged. Deflating by more than half the
// size inverts the result, which FillColor ignores.
RECT Deflated(RECT r, int d) {
  r.left += d;
  r.top += d;
  r.right -= d;
  r.bottom -= d;
  return r;
}

void Tick(HDC dc, const RECT& box, int stroke, COLORREF color) {
  int w = box.right - box.left, h = box.bottom - box.top;
  // The corners are tenths of the box, multiplied before dividing so that small boxes keep their
  // precision. In a 13 pixel box they are (2, 6), (5, 9) and (10, 3) from the top-left corner.
  POINT p[3] = {{box.left + w * 2 / 10, box.top + h * 5 / 10},
                {box.left + w * 4 / 10, box.top + h * 7 / 10},
                {box.left + w * 8 / 10, box.top + h * 3 / 10}};
  Lines(dc, p, 3, color, stroke);
}

void Cross(HDC dc, const RECT& box, int stroke, COLORREF color) {
  // Right and bottom are exclusive in a RECT, so the last pixel inside is one less.
  POINT a[2] = {{box.left, box.top}, {box.right - 1, box.bottom - 1}};
  POINT b[2] = {{box.right - 1, box.top}, {box.left, box.bottom - 1}};
  Lines(dc, a, 2, color, stroke);
  Lines(dc, b, 2, color, stroke);
}

// Dots in a right triangle against the bottom-right corner: the size grip.
void Gripper(HDC dc, const RECT& r, const StyleContext& s, COLORREF color) {
  int dot = s.Scale(2), step = s.Scale(4);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col <= row; ++col) {
      // Columns count from the right edge and rows from the top, so row 0 has one dot and row 2
      // has three. At 96 DPI the dots are 2 pixels in cells of 4: the lowest row starts at right -
      // 3, right - 7 and right - 11, with its top at bottom - 3. The last term centres a dot in
      // its cell.
      int x = r.right - step * (col + 1) + (step - dot) / 2;
      int y = r.bottom - step * (3 - row) + (step - dot) / 2;
      FillColor(dc, {x, y, x + dot, y + dot}, color);
    }
}

void Base(HDC dc, const StyleContext& s, const Look& look, const RECT& r) {
  // Paints the fill and border of a look, and is the common ground under the glyphs that DrawPart
  // adds. A rectangle's fill is drawn inside its border, so no pixel of the border is painted
  // twice; sides that have no border are filled right to the edge. Without a fill the old contents
  // of the DC stay visible.
  int width = s.Scale(look.borderWidth);
  if (look.ellipse) {
    Shape(dc, look.fill, look.border, width, look.hasFill, look.hasBorder,
          [&] { Ellipse(dc, r.left, r.top, r.right, r.bottom); });
    return;
  }
  if (look.hasFill) {
    RECT inner = r;
    if (look.hasBorder) {
      if (look.sides & BF_LEFT) inner.left += width;
      if (look.sides & BF_TOP) inner.top += width;
      if (look.sides & BF_RIGHT) inner.right -= width;
      if (look.sides & BF_BOTTOM) inner.bottom -= width;
    }
    FillColor(dc, inner, look.fill);
  }
  if (look.hasBorder) Border(dc, r, look.border, width, look.sides);
}

}  // namespace

// MulDiv rounds to the nearest integer: 13 at 120 DPI is 16.25 and becomes 16, while 1 at 144 DPI
// is 1.5 and becomes 2. At a very low DPI a 1 can become 0, which is why line widths are wrapped
// in a maximum with 1 by the callers.
int StyleContext::Scale(int value) const { return MulDiv(value, static_cast<int>(dpi), 96); }

// Ignores the case of the given name. The output is written on a match alone, so on false the
// caller's value is unchanged.
bool ThemeClassFromName(std::wstring_view name, ThemeClass& out) {
  for (const auto& entry : kClassNames) {
    std::wstring_view known = entry.name;
    // Rejecting other lengths first keeps name[i] in range in the loop below and stops a prefix
    // such as "TAB" from matching a longer name.
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < known.size() && same; ++i) same = std::towupper(name[i]) == static_cast<wint_t>(known[i]);
    if (same) {
      out = entry.cls;
      return true;
    }
  }
  return false;
}

// Accepts the part numbers from 1 up to the class's last one, apart from the exceptions listed. A
// state is refused just for being negative; there is no upper limit. A part can be defined here
// and still have the empty look, as CP_CUEBANNER does.
bool IsPartDefined(ThemeClass cls, int part, int state) {
  if (state < 0) return false;
  // Stays 0 for a class without a case, and the range test at the end then refuses its parts.
  int last = 0;
  switch (cls) {
    case ThemeClass::Button:
      last = BP_COMMANDLINKGLYPH;
      break;
    case ThemeClass::Edit:
      if (part == EP_CARET || part == EP_PASSWORD) return false;
      last = EP_EDITBORDER_HVSCROLL;
      break;
    case ThemeClass::ComboBox:
      last = CP_CUEBANNER;
      break;
    case ThemeClass::ScrollBar:
      last = SBP_SIZEBOXBKGND;
      break;
    case ThemeClass::Trackbar:
      last = TKP_TICSVERT;
      break;
    case ThemeClass::Spin:
      last = SPNP_DOWNHORZ;
      break;
    case ThemeClass::Progress:
      last = PP_TRANSPARENTBARVERT;
      break;
    case ThemeClass::Tab:
      last = TABP_AEROWIZARDBODY;
      break;
    case ThemeClass::Header:
      last = HP_HEADEROVERFLOW;
      break;
    case ThemeClass::ListView:
      last = LVP_COLUMNDETAIL;
      break;
    case ThemeClass::TreeView:
      last = TVP_HOTGLYPH;
      break;
    case ThemeClass::Toolbar:
      last = TP_DROPDOWNBUTTONGLYPH;
      break;
    case ThemeClass::Status:
      last = SP_GRIPPER;
      break;
    case ThemeClass::Tooltip:
      last = TTP_WRENCH;
      break;
    case ThemeClass::Menu:
      // The classic menu parts are gone from Windows 10's style too.
      if (part < MENU_BARBACKGROUND) return false;
      last = MENU_SYSTEMRESTORE;
      break;
  }
  return part >= 1 && part <= last;
}

COLORREF TextColor(const StyleContext& s, int part, int state) {
  // Part and state are not validated here; PartColor checks them first. An unexpected part simply
  // gets the normal text colour of its class.
  COLORREF normal = Pick(s, RGB(0x00, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF));
  COLORREF grey = Pick(s, RGB(0x6D, 0x6D, 0x6D), RGB(0x7A, 0x7A, 0x7A));
  switch (s.cls) {
    case ThemeClass::Button:
      if (part == BP_PUSHBUTTON || part == BP_USERBUTTON || part == BP_COMMANDLINK)
        return state == PBS_DISABLED ? Pick(s, RGB(0x83, 0x83, 0x83), RGB(0x7A, 0x7A, 0x7A)) : normal;
      if (part == BP_CHECKBOX || part == BP_RADIOBUTTON)
        return (state - 1) % 4 == 3 ? Pick(s, RGB(0x83, 0x83, 0x83), RGB(0x7A, 0x7A, 0x7A)) : normal;
      if (part == BP_GROUPBOX)
        return state == GBS_DISABLED ? Pick(s, RGB(0x83, 0x83, 0x83), RGB(0x7A, 0x7A, 0x7A)) : normal;
      return normal;
    case ThemeClass::Edit:
      return state == ETS_DISABLED || state == ETS_CUEBANNER ? grey : normal;
    case ThemeClass::ComboBox:
      if (part == CP_CUEBANNER) return grey;
      return state == CBXS_DISABLED ? Pick(s, RGB(0x83, 0x83, 0x83), RGB(0x7A, 0x7A, 0x7A)) : normal;
    case ThemeClass::Tab:
      return state == TIS_DISABLED ? grey : normal;
    case ThemeClass::Header:
      return Pick(s, RGB(0x4C, 0x60, 0x7A), RGB(0xDE, 0xDE, 0xDE));
    case ThemeClass::ListView:
      if (part == LVP_EMPTYTEXT) return grey;
      if (part == LVP_GROUPHEADER) return Pick(s, RGB(0x1E, 0x32, 0x87), RGB(0x99, 0xD1, 0xFF));
      return state == LISS_DISABLED ? grey : normal;
    case ThemeClass::TreeView:
      return state == TREIS_DISABLED ? grey : normal;
    case ThemeClass::Toolbar:
      return state == TS_DISABLED ? Pick(s, RGB(0x8D, 0x8D, 0x8D), RGB(0x7A, 0x7A, 0x7A)) : normal;
    case ThemeClass::Tooltip:
      return Pick(s, RGB(0x57, 0x57, 0x57), RGB(0xFF, 0xFF, 0xFF));
    case ThemeClass::Menu:
      // The disabled states are numbered last, so one comparison takes in disabled, disabled hot
      // and disabled pushed.
      if (part == MENU_BARITEM) return state >= MBI_DISABLED ? grey : normal;
      if (part == MENU_POPUPITEM) return state == MPI_DISABLED || state == MPI_DISABLEDHOT ? grey : normal;
      return normal;
    default:
      return normal;
  }
}

bool PartColor(const StyleContext& s, int part, int state, int propId, COLORREF& out) {
  // Must precede the lookups, because TextColor and LookOf return a colour or look even for parts
  // that do not exist.
  if (!IsPartDefined(s.cls, part, state)) return false;
  // Text colour is answered before the look is built, since a Look holds none. The other
  // properties come from the look, and one whose flag is off returns false with the output
  // untouched, so the caller can tell "no fill" from black.
  if (propId == TMT_TEXTCOLOR) {
    out = TextColor(s, part, state);
    return true;
  }
  Look look = LookOf(s, part, state);
  switch (propId) {
    case TMT_FILLCOLOR:
    case TMT_EDGEFILLCOLOR:
    case TMT_FILLCOLORHINT:
      if (!look.hasFill) return false;
      out = look.fill;
      return true;
    case TMT_BORDERCOLOR:
    case TMT_BORDERCOLORHINT:
      if (!look.hasBorder) return false;
      out = look.border;
      return true;
    case TMT_GLYPHTEXTCOLOR:
      out = look.glyph;
      return true;
    case TMT_ACCENTCOLORHINT:
      out = kAccent;
      return true;
  }
  return false;
}

bool PartSize(const StyleContext& s, int part, int state, SIZE& out) {
  // Scales a size given at 96 DPI, stores it and returns true, so a case can end with one return.
  // Parts without a natural size reach the final false and leave the output alone.
  auto set = [&](int cx, int cy) {
    out = {s.Scale(cx), s.Scale(cy)};
    return true;
  };
  switch (s.cls) {
    case ThemeClass::Button:
      if (part == BP_CHECKBOX || part == BP_RADIOBUTTON) return set(13, 13);
      if (part == BP_COMMANDLINKGLYPH) return set(20, 20);
      break;
    case ThemeClass::ComboBox:
      if (part == CP_DROPDOWNBUTTON || part == CP_DROPDOWNBUTTONRIGHT || part == CP_DROPDOWNBUTTONLEFT)
        return set(17, 20);
      break;
    case ThemeClass::ScrollBar:
      if (part == SBP_ARROWBTN || part == SBP_SIZEBOX || part == SBP_SIZEBOXBKGND) return set(17, 17);
      // The short side is the minimum length of the thumb along its bar, the long side the bar's
      // thickness; the vertical thumb swaps them.
      if (part == SBP_THUMBBTNHORZ) return set(8, 17);
      if (part == SBP_THUMBBTNVERT) return set(17, 8);
      break;
    case ThemeClass::Trackbar:
      if (part == TKP_THUMB || part == TKP_THUMBBOTTOM || part == TKP_THUMBTOP) return set(11, 21);
      if (part == TKP_THUMBVERT || part == TKP_THUMBLEFT || part == TKP_THUMBRIGHT) return set(21, 11);
      if (part == TKP_TICS) return set(1, 4);
      if (part == TKP_TICSVERT) return set(4, 1);
      if (part == TKP_TRACK) return set(4, 4);
      if (part == TKP_TRACKVERT) return set(4, 4);
      break;
    case ThemeClass::Spin:
      if (part == SPNP_UP || part == SPNP_DOWN) return set(16, 11);
      if (part == SPNP_UPHORZ || part == SPNP_DOWNHORZ) return set(11, 16);
      break;
    case ThemeClass::Header:
      if (part == HP_HEADERSORTARROW) return set(9, 5);
      if (part == HP_HEADERDROPDOWN || part == HP_HEADERDROPDOWNFILTER) return set(16, 16);
      if (part == HP_HEADEROVERFLOW) return set(16, 16);
      break;
    case ThemeClass::ListView:
      if (part == LVP_EXPANDBUTTON || part == LVP_COLLAPSEBUTTON) return set(16, 16);
      break;
    case ThemeClass::TreeView:
      // Must agree with the glyph DrawPart paints: room for a chevron in Explorer style, or the
      // 9-unit box, whose odd size gives the plus a true centre line at 96 DPI.
      if (part == TVP_GLYPH || part == TVP_HOTGLYPH) return set(s.explorer ? 16 : 9, s.explorer ? 16 : 9);
      break;
    case ThemeClass::Toolbar:
      if (part == TP_DROPDOWNBUTTONGLYPH) return set(5, 3);
      if (part == TP_SEPARATOR) return set(6, 22);
      if (part == TP_SEPARATORVERT) return set(22, 6);
      break;
    case ThemeClass::Status:
      if (part == SP_GRIPPER) return set(12, 12);
      break;
    case ThemeClass::Tooltip:
      if (part == TTP_CLOSE) return set(10, 10);
      if (part == TTP_BALLOONSTEM) return set(16, 14);
      break;
    case ThemeClass::Menu:
      if (part == MENU_POPUPCHECK) return set(16, 16);
      if (part == MENU_POPUPCHECKBACKGROUND) return set(22, 22);
      if (part == MENU_POPUPSUBMENU) return set(9, 9);
      if (part == MENU_POPUPSEPARATOR) return set(1, 7);
      if (part == MENU_POPUPGUTTER) return set(3, 1);
      // The system button parts are the highest menu parts, so the open-ended comparison covers
      // the four of them.
      if (part >= MENU_SYSTEMCLOSE) return set(16, 16);
      break;
    default:
      break;
  }
  (void)state;
  return false;
}

MARGINS ContentMargins(const StyleContext& s, int part, int state) {
  // The members of MARGINS run left, right, top, bottom, which matters for the uneven ones below:
  // the tooltip's 5, 5, 2, 3 puts the extra unit at the bottom. A part not listed gets zero
  // margins instead of a failure.
  auto all = [&](int v) { return MARGINS{s.Scale(v), s.Scale(v), s.Scale(v), s.Scale(v)}; };
  switch (s.cls) {
    case ThemeClass::Button:
      if (part == BP_PUSHBUTTON || part == BP_USERBUTTON || part == BP_COMMANDLINK) return all(3);
      if (part == BP_GROUPBOX) return all(1);
      break;
    case ThemeClass::Edit:
      // The four border parts are the last of the class, so the comparison covers them. One unit
      // matches the border width that FieldLook uses.
      if (part == EP_EDITTEXT || part == EP_BACKGROUNDWITHBORDER || part >= EP_EDITBORDER_NOSCROLL) return all(1);
      break;
    case ThemeClass::ComboBox:
      if (part == CP_BORDER || part == CP_READONLY) return all(1);
      break;
    case ThemeClass::Progress:
      if (part == PP_BAR || part == PP_BARVERT || part == PP_TRANSPARENTBAR || part == PP_TRANSPARENTBARVERT)
        return all(1);
      break;
    case ThemeClass::Tab:
      if (part == TABP_PANE) return all(1);
      if (part >= TABP_TABITEM && part <= TABP_TOPTABITEMBOTHEDGE)
        return {s.Scale(6), s.Scale(6), s.Scale(2), s.Scale(2)};
      break;
    case ThemeClass::Header:
      if (part <= HP_HEADERITEMRIGHT) return {s.Scale(6), s.Scale(6), s.Scale(1), s.Scale(1)};
      break;
    case ThemeClass::Toolbar:
      if (part <= TP_SPLITBUTTONDROPDOWN) return all(3);
      break;
    case ThemeClass::Tooltip:
      if (part == TTP_STANDARD || part == TTP_STANDARDTITLE) return {s.Scale(5), s.Scale(5), s.Scale(2), s.Scale(3)};
      if (part == TTP_BALLOON || part == TTP_BALLOONTITLE) return all(8);
      break;
    case ThemeClass::Menu:
      if (part == MENU_POPUPBORDERS) return all(2);
      if (part == MENU_POPUPCHECKBACKGROUND) return all(3);
      break;
    default:
      break;
  }
  (void)state;
  return MARGINS{0, 0, 0, 0};
}

// True tells the caller that the background has to be painted before the part, as some of its
// pixels may be left alone. The answer depends on the part and not on the state: a list item
// counts as transparent even when its selected state would cover the whole rectangle.
bool PartiallyTransparent(ThemeClass cls, int part, int state) {
  (void)state;
  switch (cls) {
    case ThemeClass::Button:
      return part != BP_PUSHBUTTON && part != BP_USERBUTTON;
    case ThemeClass::ComboBox:
      return part == CP_DROPDOWNBUTTON || part == CP_DROPDOWNBUTTONRIGHT || part == CP_DROPDOWNBUTTONLEFT ||
             part == CP_CUEBANNER || part == CP_TRANSPARENTBACKGROUND;
    case ThemeClass::ScrollBar:
      return part == SBP_GRIPPERHORZ || part == SBP_GRIPPERVERT || part == SBP_SIZEBOX;
    case ThemeClass::Trackbar:
      return part != TKP_TRACK && part != TKP_TRACKVERT;
    case ThemeClass::Progress:
      return part == PP_TRANSPARENTBAR || part == PP_TRANSPARENTBARVERT || part == PP_PULSEOVERLAY ||
             part == PP_MOVEOVERLAY || part == PP_PULSEOVERLAYVERT || part == PP_MOVEOVERLAYVERT;
    case ThemeClass::Tab:
      return part >= TABP_TABITEM && part <= TABP_TOPTABITEMBOTHEDGE;
    case ThemeClass::Header:
      // The sort arrow and the parts numbered after it are bare glyphs, whereas the header items
      // before it fill their rectangle.
      return part >= HP_HEADERSORTARROW;
    case ThemeClass::ListView:
    case ThemeClass::TreeView:
    case ThemeClass::Toolbar:
    case ThemeClass::Status:
      return true;
    case ThemeClass::Tooltip:
      return part != TTP_STANDARD && part != TTP_STANDARDTITLE;
    case ThemeClass::Menu:
      return part != MENU_BARBACKGROUND && part != MENU_POPUPBACKGROUND && part != MENU_POPUPBORDERS;
    default:
      return false;
  }
}

void DrawPart(const StyleContext& s, HDC dc, int part, int state, const RECT& rect) {
  // Fetches the look once, then lets the class decide on a shape. Parts with a glyph or an unusual
  // outline draw it and return; a part that needs just its box breaks out of the switch and is
  // painted by Base at the end. A new glyph part must therefore return, or its box is painted over
  // the glyph.
  Look look = LookOf(s, part, state);
  // One and a half units thick, rounded down after scaling: 1 pixel at 96 DPI, 5 / 2 = 2 at 144
  // and 6 / 2 = 3 at 192.
  int stroke = std::max(1, s.Scale(3) / 2);
  SIZE size{};
  switch (s.cls) {
    case ThemeClass::Button:
      if (part == BP_CHECKBOX || part == BP_RADIOBUTTON) {
        // The box has its natural size whatever the rectangle, which may be the whole control.
        // Taking the smaller of both keeps it inside a rectangle that is too small, where Centered
        // alone would let it stick out.
        PartSize(s, part, state, size);
        RECT box = Centered(rect, std::min<int>(size.cx, rect.right - rect.left),
                            std::min<int>(size.cy, rect.bottom - rect.top));
        Base(dc, s, look, box);
        // The quotient is the check kind and the remainder, used in LookOf, the mode: state 7
        // gives 6 / 4 = 1, checked, and state 20 gives 19 / 4 = 4, excluded. State 0 gives 0,
        // unchecked.
        int kind = (state - 1) / 4;  // unchecked, checked, mixed, implicit, excluded
        if (part == BP_RADIOBUTTON) {
          if (kind == 1) {
            Look dot = Fill(look.glyph);
            // Outline and fill share a colour so that the dot is one solid disc that reaches the
            // edge of its rectangle. In a 13 pixel box, deflating by 3 leaves a 7 pixel dot.
            dot.hasBorder = true;
            dot.border = look.glyph;
            dot.ellipse = true;
            Base(dc, s, dot, Deflated(box, s.Scale(3)));
          }
        } else if (kind == 1 || kind == 3) {
          // An implicit check is drawn just like an explicit one.
          Tick(dc, box, stroke, look.glyph);
        } else if (kind == 2) {
          FillColor(dc, Deflated(box, s.Scale(3)), look.glyph);
        } else if (kind == 4) {
          Cross(dc, Deflated(box, s.Scale(3)), stroke, look.glyph);
        }
        return;
      }
      if (part == BP_COMMANDLINKGLYPH) {
        Arrow(dc, rect, Dir::Right, s.Scale(10), look.glyph);
        return;
      }
      break;
    case ThemeClass::ComboBox:
      if (part == CP_DROPDOWNBUTTON || part == CP_DROPDOWNBUTTONRIGHT || part == CP_DROPDOWNBUTTONLEFT) {
        Base(dc, s, look, rect);
        Chevron(dc, rect, Dir::Down, s.Scale(8), std::max(1, s.Scale(1)), look.glyph);
        return;
      }
      break;
    case ThemeClass::ScrollBar:
      if (part == SBP_ARROWBTN) {
        Base(dc, s, look, rect);
        // Yields the direction in the order up, down, left, right. The first sixteen states hold
        // four modes for each, so state 6 gives 5 / 4 = 1, down; the hover states hold one for
        // each, so state 19 gives 19 - 17 = 2, left.
        int group = state >= ABS_UPHOVER ? state - ABS_UPHOVER : (state - 1) / 4;
        Dir dir = group == 0 ? Dir::Up : group == 1 ? Dir::Down : group == 2 ? Dir::Left : Dir::Right;
        int side = std::min(rect.right - rect.left, rect.bottom - rect.top);
        // Follows the button's shorter side in the proportion 7 to 17, so a standard 17 pixel
        // button has a 7 pixel arrow and narrow bars get smaller ones. Three pixels is the least
        // that still shows a direction.
        Arrow(dc, rect, dir, std::max(3, side * 7 / 17), look.glyph);
        return;
      }
      if (part == SBP_SIZEBOX) {
        Gripper(dc, rect, s, look.glyph);
        return;
      }
      break;
    case ThemeClass::Trackbar:
      if (part == TKP_THUMBBOTTOM || part == TKP_THUMBTOP || part == TKP_THUMBLEFT || part == TKP_THUMBRIGHT) {
        // A box with a point towards the tick marks.
        int w = rect.right - rect.left, h = rect.bottom - rect.top;
        POINT p[5];
        if (part == TKP_THUMBBOTTOM) {
          // Half the width as the tip's height gives slopes of 45 degrees. An 11 by 21 thumb has a
          // tip of 5, so its straight sides end at bottom - 6 and the point sits at column (11 -
          // 1) / 2 = 5, the exact middle. Ones are subtracted because the outline paints the
          // corner points themselves.
          int tip = w / 2;
          p[0] = {rect.left, rect.top};
          p[1] = {rect.right - 1, rect.top};
          p[2] = {rect.right - 1, rect.bottom - 1 - tip};
          p[3] = {rect.left + (w - 1) / 2, rect.bottom - 1};
          p[4] = {rect.left, rect.bottom - 1 - tip};
        } else if (part == TKP_THUMBTOP) {
          int tip = w / 2;
          p[0] = {rect.left, rect.bottom - 1};
          p[1] = {rect.right - 1, rect.bottom - 1};
          p[2] = {rect.right - 1, rect.top + tip};
          p[3] = {rect.left + (w - 1) / 2, rect.top};
          p[4] = {rect.left, rect.top + tip};
        } else if (part == TKP_THUMBRIGHT) {
          // The sideways thumbs turn the same shape by a quarter, so the tip is taken from the
          // height.
          int tip = h / 2;
          p[0] = {rect.left, rect.top};
          p[1] = {rect.right - 1 - tip, rect.top};
          p[2] = {rect.right - 1, rect.top + (h - 1) / 2};
          p[3] = {rect.right - 1 - tip, rect.bottom - 1};
          p[4] = {rect.left, rect.bottom - 1};
        } else {
          int tip = h / 2;
          p[0] = {rect.right - 1, rect.top};
          p[1] = {rect.left + tip, rect.top};
          p[2] = {rect.left, rect.top + (h - 1) / 2};
          p[3] = {rect.left + tip, rect.bottom - 1};
          p[4] = {rect.right - 1, rect.bottom - 1};
        }
        Shape(dc, look.fill, look.fill, 1, true, true, [&] { Polygon(dc, p, 5); });
        return;
      }
      break;
    case ThemeClass::Spin: {
      Base(dc, s, look, rect);
      // For a horizontal pair, up means towards the right.
      Dir dir = part == SPNP_UP       ? Dir::Up
                : part == SPNP_DOWN   ? Dir::Down
                : part == SPNP_UPHORZ ? Dir::Right
                                      : Dir::Left;
      int side = std::min(rect.right - rect.left, rect.bottom - rect.top);
      Arrow(dc, rect, dir, std::max(3, side / 2), look.glyph);
      return;
    }
    case ThemeClass::Header:
      if (part == HP_HEADERSORTARROW) {
        // The chevron is sized by the rectangle and not by the DPI: the natural width of 9 gives
        // 8, which has even arms. The minimum of 4 keeps it recognisable in a very narrow cell.
        Chevron(dc, rect, state == HSAS_SORTEDDOWN ? Dir::Down : Dir::Up, std::max(4, rect.right - rect.left - 1),
                std::max(1, s.Scale(1)), look.glyph);
        return;
      }
      if (part == HP_HEADERDROPDOWN || part == HP_HEADERDROPDOWNFILTER || part == HP_HEADEROVERFLOW) {
        Chevron(dc, rect, Dir::Down, s.Scale(8), std::max(1, s.Scale(1)), look.glyph);
        return;
      }
      break;
    case ThemeClass::ListView:
      if (part == LVP_EXPANDBUTTON || part == LVP_COLLAPSEBUTTON) {
        Chevron(dc, rect, part == LVP_EXPANDBUTTON ? Dir::Down : Dir::Up, s.Scale(8), std::max(1, s.Scale(1)),
                look.glyph);
        return;
      }
      break;
    case ThemeClass::TreeView:
      if (part == TVP_GLYPH || part == TVP_HOTGLYPH) {
        bool open = state == GLPS_OPENED;
        if (s.explorer) {
          Chevron(dc, rect, open ? Dir::Down : Dir::Right, s.Scale(8), std::max(1, s.Scale(1)), look.glyph);
          return;
        }
        // The box takes its natural size from PartSize and is centred, so a tall row does not
        // stretch it. It is not limited to the rectangle.
        PartSize(s, part, state, size);
        RECT box = Centered(rect, size.cx, size.cy);
        Base(dc, s, look, box);
        int cy = (box.top + box.bottom) / 2, cx = (box.left + box.right) / 2, arm = s.Scale(2),
            t = std::max(1, s.Scale(1));
        // The horizontal bar is there in both states; closed items get the vertical one as well
        // and show a plus. At 96 DPI the arm inset of 2 in a 9 pixel box leaves bars 5 pixels
        // long. Subtracting half the thickness keeps thicker bars centred at higher DPI.
        FillColor(dc, {box.left + arm, cy - t / 2, box.right - arm, cy - t / 2 + t}, look.glyph);
        if (!open) FillColor(dc, {cx - t / 2, box.top + arm, cx - t / 2 + t, box.bottom - arm}, look.glyph);
        return;
      }
      break;
    case ThemeClass::Toolbar:
      if (part == TP_SEPARATOR || part == TP_SEPARATORVERT) {
        int t = std::max(1, s.Scale(1));
        if (part == TP_SEPARATOR) {
          int cx = (rect.left + rect.right) / 2;
          // The line is shortened by two units at both ends so that it does not touch the edges of
          // the bar.
          FillColor(dc, {cx, rect.top + s.Scale(2), cx + t, rect.bottom - s.Scale(2)}, look.glyph);
        } else {
          int cy = (rect.top + rect.bottom) / 2;
          FillColor(dc, {rect.left + s.Scale(2), cy, rect.right - s.Scale(2), cy + t}, look.glyph);
        }
        return;
      }
      if (part == TP_DROPDOWNBUTTONGLYPH) {
        Arrow(dc, rect, Dir::Down, s.Scale(5), look.glyph);
        return;
      }
      if (part == TP_SPLITBUTTONDROPDOWN) {
        // This part draws its own face and arrow. TP_DROPDOWNBUTTONGLYPH above is the arrow alone,
        // and the other button parts go to Base for the face alone.
        Base(dc, s, look, rect);
        Arrow(dc, rect, Dir::Down, s.Scale(5), look.glyph);
        return;
      }
      break;
    case ThemeClass::Status:
      if (part == SP_GRIPPER) {
        Gripper(dc, rect, s, look.glyph);
        return;
      }
      break;
    case ThemeClass::Tooltip:
      if (part == TTP_CLOSE || part == TTP_WRENCH) {
        Base(dc, s, look, rect);
        Cross(dc, Deflated(Centered(rect, s.Scale(8), s.Scale(8)), 0), std::max(1, s.Scale(1)), look.glyph);
        return;
      }
      if (part == TTP_BALLOONSTEM) {
        // A flat top with the point at the lower left, in the balloon's fill colour. The look's
        // border is not drawn for this shape.
        Triangle(dc, {rect.left, rect.top}, {rect.right - 1, rect.top}, {rect.left, rect.bottom - 1}, look.fill);
        return;
      }
      break;
    case ThemeClass::Menu:
      switch (part) {
        case MENU_POPUPSEPARATOR: {
          int cy = (rect.top + rect.bottom) / 2;
          FillColor(dc, {rect.left, cy, rect.right, cy + std::max(1, s.Scale(1))}, look.glyph);
          return;
        }
        case MENU_POPUPCHECK: {
          RECT box = Centered(rect, s.Scale(12), s.Scale(12));
          // One part serves both marks and the state chooses. States other than the two bullets
          // get the tick.
          if (state == MC_BULLETNORMAL || state == MC_BULLETDISABLED) {
            Look dot = Fill(look.glyph);
            dot.hasBorder = true;
            dot.border = look.glyph;
            dot.ellipse = true;
            Base(dc, s, dot, Centered(rect, s.Scale(6), s.Scale(6)));
          } else {
            Tick(dc, box, stroke, look.glyph);
          }
          return;
        }
        case MENU_POPUPSUBMENU:
          Chevron(dc, rect, Dir::Right, s.Scale(8), std::max(1, s.Scale(1)), look.glyph);
          return;
        case MENU_SYSTEMCLOSE:
          Cross(dc, Centered(rect, s.Scale(8), s.Scale(8)), std::max(1, s.Scale(1)), look.glyph);
          return;
        case MENU_SYSTEMMAXIMIZE:
          Border(dc, Centered(rect, s.Scale(9), s.Scale(9)), look.glyph, std::max(1, s.Scale(1)), BF_RECT);
          return;
        case MENU_SYSTEMMINIMIZE: {
          // The thickness is the height of the centred rectangle, limited to at least a pixel so
          // that FillColor does not drop it.
          RECT line = Centered(rect, s.Scale(9), std::max(1, s.Scale(1)));
          FillColor(dc, line, look.glyph);
          return;
        }
        case MENU_SYSTEMRESTORE: {
          RECT back = Centered(rect, s.Scale(8), s.Scale(8));
          // The back square moves one unit up and right, and the front one then two units down and
          // left of it, so the pair as a whole stays centred in the rectangle.
          OffsetRect(&back, s.Scale(1), -s.Scale(1));
          RECT front = back;
          OffsetRect(&front, -s.Scale(2), s.Scale(2));
          // Just the top and right edges of the back square are drawn. They lie outside the front
          // square, so it seems to cover the rest without having to be filled, and the background
          // shows through both.
          Border(dc, back, look.glyph, std::max(1, s.Scale(1)), BF_TOP | BF_RIGHT);
          Border(dc, front, look.glyph, std::max(1, s.Scale(1)), BF_RECT);
          return;
        }
      }
      break;
    default:
      break;
  }
  // Reached by parts with no shape of their own, such as push buttons, panes and list items. With
  // an empty look this paints nothing.
  Base(dc, s, look, rect);
}

}  // namespace qmv::platform::uxtheme
