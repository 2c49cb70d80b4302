/*
 * Turns the text of an override block into a list of tags with typed arguments, and remembers the
 * lists by block text. The parser asks the cache first, then cuts the text at backslashes, finds
 * each tag's id by its longest known prefix and splits any arguments in parentheses into strings.
 * Convert then turns the text after the name, or those strings, into numbers according to the id.
 * A "t" tag sends its last argument back through the parser, one level deeper and with the same
 * cache. Lists are shared between the cache and its callers, so changing a returned list changes
 * it for every holder.
 */
#include "subtitles/render/SSATag.h"

#include <cwchar>
#include <cwctype>
#include <map>

namespace {

// Built on the first call and then shared. Names are case-sensitive, so "k" and "K" are separate
// tags, and both "fad" and "fade" lead to one id. No name is longer than five characters; the
// prefix search in ParseSSATagBlock relies on that limit and must grow with any longer name.
const std::map<std::wstring, int>& TagTable() {
  static const std::map<std::wstring, int> table = {
      {L"1c", SSA_1c},       {L"2c", SSA_2c},       {L"3c", SSA_3c},       {L"4c", SSA_4c},       {L"1a", SSA_1a},
      {L"2a", SSA_2a},       {L"3a", SSA_3a},       {L"4a", SSA_4a},       {L"alpha", SSA_alpha}, {L"an", SSA_an},
      {L"a", SSA_a},         {L"blur", SSA_blur},   {L"bord", SSA_bord},   {L"be", SSA_be},       {L"b", SSA_b},
      {L"clip", SSA_clip},   {L"c", SSA_c},         {L"fad", SSA_fad},     {L"fade", SSA_fad},    {L"fe", SSA_fe},
      {L"fn", SSA_fn},       {L"frx", SSA_frx},     {L"fry", SSA_fry},     {L"frz", SSA_frz},     {L"fax", SSA_fax},
      {L"fay", SSA_fay},     {L"fr", SSA_fr},       {L"fscx", SSA_fscx},   {L"fscy", SSA_fscy},   {L"fsc", SSA_fsc},
      {L"fsp", SSA_fsp},     {L"fs", SSA_fs},       {L"iclip", SSA_iclip}, {L"i", SSA_i},         {L"kt", SSA_kt},
      {L"kf", SSA_kf},       {L"ko", SSA_ko},       {L"k", SSA_k},         {L"K", SSA_K},         {L"move", SSA_move},
      {L"org", SSA_org},     {L"pbo", SSA_pbo},     {L"pos", SSA_pos},     {L"p", SSA_p},         {L"q", SSA_q},
      {L"r", SSA_r},         {L"shad", SSA_shad},   {L"s", SSA_s},         {L"t", SSA_t},         {L"u", SSA_u},
      {L"xbord", SSA_xbord}, {L"xshad", SSA_xshad}, {L"ybord", SSA_ybord}, {L"yshad", SSA_yshad},
  };
  return table;
}

bool IsTrimmedSpace(wchar_t c, bool trailing) {
  // At the end of a text this character is kept whatever iswspace says; at the start iswspace
  // alone decides.
  if (trailing && c == 0x85) return false;
  return std::iswspace(static_cast<wint_t>(c)) != 0;
}

std::wstring Trim(std::wstring text) {
  while (!text.empty() && IsTrimmedSpace(text.back(), true)) text.pop_back();
  size_t first = 0;
  while (first < text.size() && IsTrimmedSpace(text[first], false)) ++first;
  return text.substr(first);
}

// Reads the leading number and ignores what follows, so "12x" gives 12; text without a number
// gives 0.
int ParseInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }
double ParseReal(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }
// Strips "&" and "H" from both ends before reading base 16: "&H0000FF&" becomes "0000FF", which is
// 255. The result keeps 32 bits, so FFFFFFFF comes back as -1.
int ParseHex(std::wstring text) {
  auto strip = [](wchar_t c) { return c == L'&' || c == L'H'; };
  while (!text.empty() && strip(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && strip(text[first])) ++first;
  return static_cast<int>(static_cast<uint32_t>(std::wcstoul(text.c_str() + first, nullptr, 16)));
}

// Converts the name text and the arguments of a tag by its id.
void Convert(SSATag& tag, const std::wstring& name, SSATagCache& cache, int depth) {
  // Here n is the length of the tag's name, and the rest is its value: "bord2.5" with n = 4
  // converts "2.5". A bare name adds no argument, so an empty list means that no value was given,
  // which differs from a value of 0.
  auto after = [&](size_t n, auto convert) {
    if (name.size() > n) convert(name.substr(n));
  };
  auto& strings = tag.stringArgs;
  switch (tag.id) {
    case SSA_1c:
    case SSA_2c:
    case SSA_3c:
    case SSA_4c:
    case SSA_1a:
    case SSA_2a:
    case SSA_3a:
    case SSA_4a:
      after(2, [&](const std::wstring& v) { tag.intArgs.push_back(ParseHex(v)); });
      break;
    case SSA_alpha:
      after(5, [&](const std::wstring& v) { tag.intArgs.push_back(ParseHex(v)); });
      break;
    case SSA_c:
      after(1, [&](const std::wstring& v) { tag.intArgs.push_back(ParseHex(v)); });
      break;
    case SSA_an:
    case SSA_be:
    case SSA_fe:
    case SSA_kt:
    case SSA_kf:
    case SSA_ko:
      after(2, [&](const std::wstring& v) { tag.intArgs.push_back(ParseInt(v)); });
      break;
    case SSA_a:
    case SSA_b:
    case SSA_i:
    case SSA_k:
    case SSA_K:
    case SSA_p:
    case SSA_q:
    case SSA_s:
    case SSA_u:
      after(1, [&](const std::wstring& v) { tag.intArgs.push_back(ParseInt(v)); });
      break;
    case SSA_pbo:
      after(3, [&](const std::wstring& v) { tag.intArgs.push_back(ParseInt(v)); });
      break;
    case SSA_blur:
    case SSA_bord:
    case SSA_fscx:
    case SSA_fscy:
    case SSA_shad:
      after(4, [&](const std::wstring& v) { tag.realArgs.push_back(ParseReal(v)); });
      break;
    case SSA_frx:
    case SSA_fry:
    case SSA_frz:
    case SSA_fax:
    case SSA_fay:
    case SSA_fsc:
    case SSA_fsp:
      after(3, [&](const std::wstring& v) { tag.realArgs.push_back(ParseReal(v)); });
      break;
    case SSA_fr:
      after(2, [&](const std::wstring& v) { tag.realArgs.push_back(ParseReal(v)); });
      break;
    case SSA_xbord:
    case SSA_xshad:
    case SSA_ybord:
    case SSA_yshad:
      after(5, [&](const std::wstring& v) { tag.realArgs.push_back(ParseReal(v)); });
      break;
    case SSA_fs:
      // The sign is also stored as a string, because the number alone cannot tell "fs+5" from
      // "fs5". The number keeps its sign too: "fs-5" gives "-" and -5.
      if (name.size() > 2 && (name[2] == L'+' || name[2] == L'-')) strings.push_back(CString(name[2]));
      after(2, [&](const std::wstring& v) { tag.intArgs.push_back(ParseInt(v)); });
      break;
    case SSA_fn:
      // A string is added even when no name follows, so a bare tag yields an empty one.
      strings.push_back(CString(name.size() > 2 ? name.substr(2).c_str() : L""));
      break;
    case SSA_r:
      strings.push_back(CString(name.size() > 1 ? name.substr(1).c_str() : L""));
      break;
    case SSA_clip:
    case SSA_iclip:
      // The argument count picks the form. Of two arguments the first becomes an integer and the
      // second stays text; four all become integers. Any other count leaves the strings as they
      // are.
      if (strings.size() == 2) {
        tag.intArgs.push_back(ParseInt(strings[0].GetString()));
        strings.erase(strings.begin());
      } else if (strings.size() == 4) {
        for (const CString& s : strings) tag.intArgs.push_back(ParseInt(s.GetString()));
        strings.clear();
      }
      break;
    case SSA_fad:
      // Both accepted forms share one id, so users tell them apart by the number of integers, 2 or
      // 7.
      if (strings.size() == 2 || strings.size() == 7) {
        for (const CString& s : strings) tag.intArgs.push_back(ParseInt(s.GetString()));
        strings.clear();
      }
      break;
    case SSA_move:
      if (strings.size() == 4 || strings.size() == 6) {
        for (size_t i = 0; i < strings.size(); ++i) {
          // The first four values are real; the optional fifth and sixth are integers.
          if (i < 4)
            tag.realArgs.push_back(ParseReal(strings[i].GetString()));
          else
            tag.intArgs.push_back(ParseInt(strings[i].GetString()));
        }
        strings.clear();
      }
      break;
    case SSA_org:
    case SSA_pos:
      if (strings.size() == 2) {
        for (const CString& s : strings) tag.realArgs.push_back(ParseReal(s.GetString()));
        strings.clear();
      }
      break;
    case SSA_t:
      // The last argument is the nested block, and those before it depend on the count: one real
      // for two arguments, two reals for three, two integers and a real for four.
      if (!strings.empty() && strings.size() <= 4) {
        if (strings.size() == 2) {
          tag.realArgs.push_back(ParseReal(strings[0].GetString()));
        } else if (strings.size() == 3) {
          tag.realArgs.push_back(ParseReal(strings[0].GetString()));
          tag.realArgs.push_back(ParseReal(strings[1].GetString()));
        } else if (strings.size() == 4) {
          tag.intArgs.push_back(ParseInt(strings[0].GetString()));
          tag.intArgs.push_back(ParseInt(strings[1].GetString()));
          tag.realArgs.push_back(ParseReal(strings[2].GetString()));
        }
        // Tags at depths 0 to 6 get their block parsed; at depth 7 subTags stays null. The strings
        // are cleared either way, so users must allow for a null list.
        if (depth + 1 < kMaxTransformDepth) tag.subTags = ParseSSATagBlock(strings.back(), cache, depth + 1);
      }
      strings.clear();
      break;
    default:
      break;
  }
}

}  // namespace

// Needs the exact name, unlike the parser's prefix search: "bord2" is unknown here.
int FindSSATagId(const CString& name) {
  const auto& table = TagTable();
  const auto found = table.find(std::wstring(name.GetString()));
  return found == table.end() ? SSA_unknown : found->second;
}

SSATagsPtr SSATagCache::Lookup(const CString& block) {
  const auto found = m_index.find(std::wstring(block.GetString()));
  if (found == m_index.end()) return nullptr;
  // Splicing moves the list node without invalidating iterators, so the index needs no update.
  m_order.splice(m_order.begin(), m_order, found->second);
  return found->second->second;
}

void SSATagCache::Store(const CString& block, const SSATagsPtr& tags) {
  const std::wstring key = block.GetString();
  if (const auto found = m_index.find(key); found != m_index.end()) {
    found->second->second = tags;
    m_order.splice(m_order.begin(), m_order, found->second);
    return;
  }
  m_order.emplace_front(key, tags);
  m_index[key] = m_order.begin();
  // The index entry goes first, since its key is read from the list node about to be removed. With
  // a capacity of 0 even the new entry is dropped at once.
  while (m_order.size() > m_capacity) {
    m_index.erase(m_order.back().first);
    m_order.pop_back();
  }
}

SSATagsPtr ParseSSATagBlock(const CString& block, SSATagCache& cache, int depth) {
  if (SSATagsPtr cached = cache.Lookup(block)) return cached;
  auto tags = std::make_shared<SSATagList>();
  const std::wstring text = block.GetString();
  const auto& table = TagTable();
  size_t pos = 0;
  for (;;) {
    const size_t slash = text.find(L'\\', pos);
    if (slash == std::wstring::npos) break;
    size_t stop = text.find_first_of(L"(\\", slash + 1);
    if (stop == std::wstring::npos) stop = text.size();
    pos = stop;
    const std::wstring name = Trim(text.substr(slash + 1, stop - slash - 1));
    if (name.empty()) continue;
    int id = SSA_unknown;
    // Longest prefix first, since short names begin longer ones: "fscx120" fails as "fscx1" and
    // matches "fscx", where a search from the short end would stop at "fs".
    for (size_t n = std::min<size_t>(5, name.size()); n >= 1; --n) {
      const auto found = table.find(name.substr(0, n));
      if (found != table.end()) {
        id = found->second;
        break;
      }
    }
    if (id == SSA_unknown) continue;
    SSATag tag;
    tag.id = id;
    if (stop < text.size() && text[stop] == L'(') {
      int nesting = 0;
      size_t close = stop;
      // Counts nested parentheses to find the matching one. If it is missing, close ends at the
      // text's size and the arguments take all that is left.
      for (; close < text.size(); ++close) {
        if (text[close] == L'(') ++nesting;
        if (text[close] == L')' && --nesting == 0) break;
      }
      std::wstring args = Trim(text.substr(stop + 1, std::min(close, text.size()) - stop - 1));
      while (!args.empty()) {
        const size_t comma = args.find(L',');
        const size_t backslash = args.find(L'\\');
        // Commas split only before the first backslash; from there the rest is one argument, so a
        // nested block keeps its own commas. "0,500,\pos(1,2)" gives "0", "500" and "\pos(1,2)".
        // Empty arguments are dropped and do not count in Convert.
        if (comma != std::wstring::npos && (backslash == std::wstring::npos || comma < backslash)) {
          const std::wstring arg = Trim(args.substr(0, comma));
          if (!arg.empty()) tag.stringArgs.push_back(CString(arg.c_str()));
          args = args.substr(comma + 1);
        } else {
          const std::wstring arg = Trim(args);
          if (!arg.empty()) tag.stringArgs.push_back(CString(arg.c_str()));
          break;
        }
      }
      // Resumes at the closing parenthesis, so tags inside the arguments are not also added to
      // this list.
      pos = close;
    }
    Convert(tag, name, cache, depth);
    tags->push_back(std::move(tag));
  }
  cache.Store(block, tags);
  return tags;
}
