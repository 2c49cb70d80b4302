// The answer script: answers for message boxes and file, folder and colour
// dialogs in runs without a user, so that no such run ever waits.
//
// QMV_ANSWERS names a file of rules, or holds the rules themselves (rules
// separated by new lines or ';'). One rule a line, '#' starts a comment:
//
//   messagebox [title=PATTERN] [text=PATTERN] -> ANSWER
//   open|save|folder|color|font|credentials [title=PATTERN] [text=PATTERN] -> ANSWER
//
// PATTERN matches the whole title or text, ignoring case, with * and ?
// (quote it when it holds spaces: title="Save changes?"). The first rule that
// matches answers. A message box's ANSWER is a button (ok, cancel, abort,
// retry, ignore, yes, no, tryagain, continue, help), "default", or "show" to
// show the real dialog; a file or folder dialog's is a path (several for a multiple
// choice, separated by '|', relative ones in the dialog's first folder),
// "cancel" or "show", and its text is the file name the program proposed; a
// colour's is #RRGGBB, "cancel" or "show", and its text the colour proposed;
// a font's is "Face, points[, bold][, italic][, underline][, strikeout]",
// "cancel" or "show", and its text the font proposed in the same form; a
// credential prompt's is "user:password", "cancel" or "show", and its text the
// prompt's message with the proposed user name in brackets (its record gives
// the user name, never the password).
// A file or folder answer may end with settings for the program's own
// controls of an item dialog, in braces: "a.mkv {33210=off, 11060=75,
// 11000=4}" — a check button on or off, an edit box's text (quoted when it
// holds commas or spaces), the item of a combo box, radio list or menu by id
// or text, "click" for a push button; each is worked as a user would, and the
// record of the answer ends with every control's value in the same form.
// An answer the dialog would refuse (a file that must exist and does not, a
// control that is not there or not enabled, a choice the program refuses)
// cancels it.
//
// Without a matching rule, a process without a display answers with the
// default button (or cancels a dialog) and says so; with a display the dialog
// is shown. Every answer is written to standard error, and appended to the
// file QMV_ANSWERS_LOG names: kind, title, text, answer and where the answer
// came from (rule, default, user), separated by tabs, one line each.
#pragma once

#include <string>

namespace qmv::platform::user {

enum class AnswerKind { kMessageBox, kOpen, kSave, kFolder, kColor, kFont, kCredentials };

struct AnswerQuery {
  AnswerKind kind = AnswerKind::kMessageBox;
  std::wstring title;
  std::wstring text;
};

struct Answer {
  bool found = false;  // a rule matched
  bool show = false;   // the rule asks for the real dialog
  std::wstring value;  // the rule's answer
};

Answer FindAnswer(const AnswerQuery& query);
// Records what a dialog asked and how it was answered ("rule", "default", "user").
void RecordAnswer(const AnswerQuery& query, const std::wstring& answer, const char* source);
// True when no display shows windows: nobody could answer a dialog.
bool NobodyToAsk();
// The answer script's reply to a message box of this caption, text and
// MB_ style, as MessageBoxW returns it (IDOK...), or 0 when the box is to be
// shown to the user. A message box the program draws itself asks this first,
// so that a run without a user answers it as it would the system's.
int ScriptedMessageBoxAnswer(const wchar_t* caption, const wchar_t* text, unsigned int style);
// Whole-string match with * and ?, ignoring case.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& text);

}  // namespace qmv::platform::user
