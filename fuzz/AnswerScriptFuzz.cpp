// The answer script that QMV_ANSWERS names: a file of rules written by hand
// or by a test harness. The input is the file; its first line, cut in two,
// is also the title and text asked about, for every kind of dialog.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/utf.h"
#include "platform/user/dialogs/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool named = [] {
    setenv("QMV_ANSWERS", (qmv::fuzz::PrivateFolder() + "/answers").c_str(), 1);
    return true;
  }();
  (void)named;
  qmv::fuzz::WriteInputFile("answers", data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring line = qmv::platform::Utf8ToWide(bytes.substr(0, bytes.find('\n')));
  const std::wstring title = line.substr(0, line.size() / 2), text = line.substr(line.size() / 2);
  using qmv::platform::user::AnswerKind;
  for (AnswerKind kind : {AnswerKind::kMessageBox, AnswerKind::kOpen, AnswerKind::kSave, AnswerKind::kFolder,
                          AnswerKind::kColor, AnswerKind::kFont, AnswerKind::kCredentials}) {
    const qmv::platform::user::Answer answer = qmv::platform::user::FindAnswer({kind, title, text});
    if (!answer.found && (answer.show || !answer.value.empty())) abort();
    if (answer.show != qmv::platform::user::MatchesPattern(L"show", answer.value)) abort();
  }
  // Any text matches itself taken as a pattern (a star or a question mark
  // matches itself too), and a lone star matches anything.
  if (!qmv::platform::user::MatchesPattern(line, line) || !qmv::platform::user::MatchesPattern(L"*", line)) abort();
  qmv::platform::user::MatchesPattern(title, text);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "messagebox title=\"Save changes?\" -> no\n# a comment\nopen text=*.mkv -> /media/a.mkv|b.mkv {33210=off, "
      "11060=75}\nsave -> cancel\n",
      "color title=Colour* -> #FF8000\nfont -> Arial, 12, bold, italic\ncredentials text=?ser* -> user:secret\n",
      "folder title=\"a b\" text=\"c d\" -> show\nmessagebox -> default\nnot a rule\nopen wrong -> x\n",
      "Save**?* title -> x\nmessagebox title=*a*b*c* text=*** -> retry\r\n\r\n",
  };
}
