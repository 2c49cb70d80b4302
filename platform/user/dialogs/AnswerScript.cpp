// Reading the answer script and recording answers.
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/utf.h"
#include "platform/user/Display.h"
#include "platform/user/dialogs/answers.h"

namespace qmv::platform::user {
namespace {

// Answers dialog queries from a script given by an environment variable and logs the answers.
// FindAnswer has LoadRules read the script afresh on every call, with ParseRule turning each line
// into a rule, and takes the first rule whose kind, title and text all fit, so narrow rules must
// stand before broad ones. RecordAnswer does not consult the rules: it writes what it is handed to
// stderr and to an optional log file. MatchesPattern compares both the script's keywords and its
// wildcards.
struct Rule {
  AnswerKind kind;
  std::wstring title = L"*";
  std::wstring text = L"*";
  std::wstring answer;
};

bool KindFromWord(const std::wstring& word, AnswerKind* kind) {
  static const struct {
    const wchar_t* name;
    AnswerKind kind;
  } kKinds[] = {
      {L"messagebox", AnswerKind::kMessageBox}, {L"open", AnswerKind::kOpen},   {L"save", AnswerKind::kSave},
      {L"folder", AnswerKind::kFolder},         {L"color", AnswerKind::kColor}, {L"colour", AnswerKind::kColor},
      {L"font", AnswerKind::kFont},             {L"credentials", AnswerKind::kCredentials}};
  for (const auto& k : kKinds) {
    // The table's names hold no wildcards, so this compares whole words without regard to case:
    // Open fits, opening does not.
    if (MatchesPattern(k.name, word)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

const wchar_t* KindName(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kMessageBox:
      return L"messagebox";
    case AnswerKind::kOpen:
      return L"open";
    case AnswerKind::kSave:
      return L"save";
    case AnswerKind::kFolder:
      return L"folder";
    case AnswerKind::kColor:
      return L"color";
    case AnswerKind::kFont:
      return L"font";
    case AnswerKind::kCredentials:
      return L"credentials";
  }
  return L"?";
}

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t\r");
  if (a == std::wstring::npos) return L"";
  size_t b = s.find_last_not_of(L" \t\r");
  return s.substr(a, b - a + 1);
}

// One rule; false for a line that is empty, a comment or not a rule.
bool ParseRule(const std::wstring& raw, Rule* rule) {
  std::wstring line = Trim(raw);
  if (line.empty() || line[0] == L'#') return false;
  // The first arrow splits the line, so an answer may itself contain further arrows.
  size_t arrow = line.find(L"->");
  if (arrow == std::wstring::npos) return false;
  rule->answer = Trim(line.substr(arrow + 2));
  std::wstring head = line.substr(0, arrow);
  size_t pos = 0;
  // Takes the next word of the head, dropping quotes but letting them protect spaces: title="Save
  // as" comes out as the one word title=Save as. At the end of the head the word is empty, which
  // ends the loop below.
  auto word = [&]() {
    while (pos < head.size() && std::iswspace(static_cast<wint_t>(head[pos]))) ++pos;
    std::wstring out;
    bool quoted = false;
    while (pos < head.size() && (quoted || !std::iswspace(static_cast<wint_t>(head[pos])))) {
      if (head[pos] == L'"')
        quoted = !quoted;
      else
        out.push_back(head[pos]);
      ++pos;
    }
    return out;
  };
  if (!KindFromWord(word(), &rule->kind)) return false;
  for (std::wstring w = word(); !w.empty(); w = word()) {
    size_t eq = w.find(L'=');
    if (eq == std::wstring::npos) return false;
    std::wstring key = w.substr(0, eq);
    if (MatchesPattern(L"title", key))
      rule->title = w.substr(eq + 1);
    else if (MatchesPattern(L"text", key))
      rule->text = w.substr(eq + 1);
    else
      return false;
  }
  return true;
}

std::vector<Rule> LoadRules() {
  std::vector<Rule> rules;
  const char* value = std::getenv("QMV_ANSWERS");
  if (!value || !*value) return rules;
  std::string source;
  // The value is tried as a file name first; if nothing opens, it is itself the script, with
  // semicolons standing for line ends.
  std::ifstream file(value, std::ios::binary);
  if (file) {
    std::stringstream all;
    all << file.rdbuf();
    source = all.str();
  } else {
    source = value;
    for (auto& c : source) {
      if (c == ';') c = '\n';
    }
  }
  std::wstringstream lines(Utf8ToWide(source));
  std::wstring line;
  while (std::getline(lines, line)) {
    Rule rule;
    if (ParseRule(line, &rule)) {
      rules.push_back(rule);
    } else if (!Trim(line).empty() && Trim(line)[0] != L'#') {
      // Blank and comment lines fail ParseRule too but pass silently; a bad line is reported and
      // the rest still load.
      std::fprintf(stderr, "qmv: answer script: not a rule: %s\n", WideToUtf8(line).c_str());
    }
  }
  return rules;
}

// RecordAnswer separates fields with tabs and ends a record with a newline, so neither may survive
// inside a title, text or answer.
std::wstring OneLine(std::wstring s) {
  for (auto& c : s) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  return s;
}

}  // namespace

// The whole text must fit, ignoring case; ? takes one character and * any run, even an empty one.
// With a*c against abcc, the first c is matched too early, so mark moves on by one and the second
// c ends pattern and text together.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& text) {
  // Greedy matching with backtracking to the last star.
  size_t p = 0, t = 0, star = std::wstring::npos, mark = 0;
  auto same = [](wchar_t a, wchar_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
  };
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || (pattern[p] != L'*' && same(pattern[p], text[t])))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

Answer FindAnswer(const AnswerQuery& query) {
  Answer answer;
  for (const Rule& rule : LoadRules()) {
    if (rule.kind != query.kind) continue;
    if (!MatchesPattern(rule.title, query.title) || !MatchesPattern(rule.text, query.text)) continue;
    answer.found = true;
    // The word show, in any case, sets the flag; value keeps the raw answer either way.
    answer.show = MatchesPattern(L"show", rule.answer);
    answer.value = rule.answer;
    break;
  }
  return answer;
}

void RecordAnswer(const AnswerQuery& query, const std::wstring& answer, const char* source) {
  static std::mutex lock;
  // Held over both outputs, so that records from several threads do not mix and appear in the same
  // order in each.
  std::lock_guard guard(lock);
  std::string line = WideToUtf8(std::wstring(KindName(query.kind)) + L"\t" + OneLine(query.title) + L"\t" +
                                OneLine(query.text) + L"\t" + OneLine(answer)) +
                     "\t" + source;
  std::fprintf(stderr, "qmv: %s\n", line.c_str());
  if (const char* log = std::getenv("QMV_ANSWERS_LOG"); log && *log) {
    std::ofstream(log, std::ios::app | std::ios::binary) << line << "\n";
  }
}

bool NobodyToAsk() { return CurrentDisplay() == DisplayKind::kHeadless; }

}  // namespace qmv::platform::user
