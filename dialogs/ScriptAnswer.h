// The player's own modal dialogs under the answer script, as its message
// boxes are: where a rule answers the dialog's title, or nobody could see
// it, the dialog is not shown and the answer is recorded instead.
#pragma once

#include <string>

#include "platform/user/dialogs/answers.h"

// True when the dialog is answered without showing it; `answer` is the
// rule's answer, or "ok" (the default button) without a rule.
inline bool AnsweredWithoutShowing(const std::wstring& title, const std::wstring& text, std::wstring& answer) {
  namespace user = qmv::platform::user;
  const user::AnswerQuery query{user::AnswerKind::kMessageBox, title, text};
  const user::Answer found = user::FindAnswer(query);
  if (found.found ? found.show : !user::NobodyToAsk()) return false;
  answer = found.found ? found.value : L"ok";
  user::RecordAnswer(query, answer, found.found ? "rule" : "default");
  return true;
}
