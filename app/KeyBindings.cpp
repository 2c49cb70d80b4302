/*
 * Keeps the built-in bindings in a constant table and turns them into a working list whose entries
 * point back to their defaults. User changes travel as one text per command: SaveUserCommands
 * writes entries that differ from their defaults through FormatUserCommand, and MergeUserCommands
 * reads them back through ParseUserCommand and lays them over the list. The list is therefore
 * built first, merged next and only then given to CreateCommandAccelerators. Writer and parser
 * share one field order, so a change to either needs the same change in the other.
 */
#include "app/KeyBindings.h"

#include <cctype>
#include <climits>
#include <iterator>
#include <cstdio>
#include <cstdlib>

#include "app/AppProfile.h"

namespace {

// Short names keep the table rows narrow. They are the accelerator flag bits themselves, so they
// combine with | and go into an ACCEL unchanged.
constexpr BYTE S = FSHIFT;
constexpr BYTE C = FCONTROL;
constexpr BYTE A = FALT;
// Left out of the table rows and added when the list is built, so a comparison with a row has to
// add it too. FVIRTKEY makes the key a virtual-key code instead of a character, which is why the
// letters in the table are capitals.
constexpr BYTE kListFlags = FVIRTKEY | FNOINVERT;
constexpr LPCWSTR kSection = L"Commands2";

// {modifiers, key, command, mouse action, mouse modifiers, name string, app command}
constexpr wmcmd_base kDefaults[] = {
    {C, 'Q', 969, 0, 0, 32877, 0},
    {C, 'O', 800, 0, 0, 32878, 0},
    {C, 'D', 801, 0, 0, 32879, 0},
    {C, 'V', 802, 0, 0, 32880, 0},
    {C, 'E', 976, 0, 0, 33435, 0},
    {0, VK_DELETE, 24044, 0, 0, 57367, 0},
    {A, 'I', 806, 0, 0, 32882, 0},
    {0, VK_F5, 807, 0, 0, 32883, 0},
    {C, 'L', 809, 0, 0, 32885, 0},
    {C, 'S', 810, 0, 0, 32886, 0},
    {0, 'D', 812, 0, 0, 41444, 0},
    {C, 'C', 804, 0, 0, 32830, 0},
    {S, VK_F10, 814, 0, 0, 32887, 0},
    {C | S, VK_F10, 20066, 0, 0, 14006, 0},
    {A, 'X', 816, 0, 0, 32888, 0},
    {0, VK_SPACE, 889, wmcmd_LUP, 0, 32889, 14},
    {0, 0, 887, 0, 0, 32890, 46},
    {0, 0, 888, 0, 0, 33212, 47},
    {0, VK_OEM_PERIOD, 890, 0, 0, 32891, 13},
    {C, VK_RIGHT, 891, 0, 0, 32892, 0},
    {C, VK_LEFT, 892, 0, 0, 32893, 0},
    {C, 'G', 893, 0, 0, 32894, 0},
    {C, VK_UP, 895, 0, 0, 32895, 0},
    {C, VK_DOWN, 894, 0, 0, 32896, 0},
    {C, 'R', 896, 0, 0, 32897, 0},
    {0, VK_ADD, 905, 0, 0, 32898, 0},
    {0, VK_SUBTRACT, 906, 0, 0, 32899, 0},
    {0, VK_RIGHT, 902, 0, 0, 32902, 0},
    {0, VK_LEFT, 901, 0, 0, 32903, 0},
    {0, 0, 904, wmcmd_WUP, FVIRTKEY | C, 32904, 0},
    {0, 0, 903, wmcmd_WDOWN, FVIRTKEY | C, 32905, 0},
    {S, VK_RIGHT, 898, 0, 0, 32906, 0},
    {S, VK_LEFT, 897, 0, 0, 32907, 0},
    {0, VK_HOME, 996, 0, 0, 32982, 0},
    {0, VK_OEM_4, 33454, 0, 0, 14210, 0},
    {0, VK_OEM_6, 33455, 0, 0, 14211, 0},
    {0, VK_NEXT, 922, wmcmd_X2DOWN, 0, 32908, 11},
    {0, VK_PRIOR, 921, wmcmd_X1DOWN, 0, 32909, 12},
    {C, VK_NEXT, 920, 0, 0, 32910, 0},
    {C, VK_PRIOR, 919, 0, 0, 32911, 0},
    {S, 'T', 974, 0, 0, 33401, 0},
    {S, 'Q', 975, 0, 0, 41105, 0},
    {C, '0', 817, 0, 0, 33213, 0},
    {C, '1', 818, 0, 0, 33214, 0},
    {C, '2', 819, 0, 0, 33215, 0},
    {C, '3', 820, 0, 0, 33216, 0},
    {C, '4', 821, 0, 0, 33217, 0},
    {C, '5', 822, 0, 0, 33218, 0},
    {C, '6', 823, 0, 0, 33219, 0},
    {C, '7', 824, 0, 0, 33220, 0},
    {C, '8', 825, 0, 0, 33221, 0},
    {C, '9', 33415, 0, 0, 33248, 0},
    {C, 'P', 998, 0, 0, 57561, 0},
    {C | A, 'P', 999, 0, 0, 57565, 0},
    {0, '1', 827, 0, 0, 32912, 0},
    {0, '2', 828, 0, 0, 32913, 0},
    {0, '3', 829, 0, 0, 32914, 0},
    {0, '4', 33463, 0, 0, 58015, 0},
    {A, VK_RETURN, 830, wmcmd_LDBLCLK, 0, 32915, 0},
    {0, VK_F11, 831, 0, 0, 32916, 0},
    {A, VK_OEM_3, 813, 0, 0, 33452, 0},
    {A, '1', 832, 0, 0, 33223, 0},
    {A, '2', 833, 0, 0, 33224, 0},
    {A, '3', 834, 0, 0, 33225, 0},
    {A, '4', 968, 0, 0, 32917, 0},
    {A, '5', 4900, 0, 0, 41402, 0},
    {C, 'A', 884, 0, 0, 32921, 0},
    {0, VK_NUMPAD5, 861, 0, 0, 33230, 0},
    {0, VK_NUMPAD9, 862, 0, 0, 32922, 0},
    {0, VK_NUMPAD6, 864, 0, 0, 32923, 0},
    {0, VK_NUMPAD8, 866, 0, 0, 32924, 0},
    {0, VK_NUMPAD1, 863, 0, 0, 32925, 0},
    {0, VK_NUMPAD4, 865, 0, 0, 32926, 0},
    {0, VK_NUMPAD2, 867, 0, 0, 32927, 0},
    {C, VK_NUMPAD5, 876, 0, 0, 32928, 0},
    {C, VK_NUMPAD4, 868, 0, 0, 32929, 0},
    {C, VK_NUMPAD6, 869, 0, 0, 32930, 0},
    {C, VK_NUMPAD8, 870, 0, 0, 32931, 0},
    {C, VK_NUMPAD2, 871, 0, 0, 32932, 0},
    {C, VK_NUMPAD7, 872, 0, 0, 32933, 0},
    {C, VK_NUMPAD9, 873, 0, 0, 32934, 0},
    {C, VK_NUMPAD1, 874, 0, 0, 32935, 0},
    {C, VK_NUMPAD3, 875, 0, 0, 32936, 0},
    {A, VK_NUMPAD8, 877, 0, 0, 33231, 0},
    {A, VK_NUMPAD2, 878, 0, 0, 33232, 0},
    {A, VK_NUMPAD4, 879, 0, 0, 33233, 0},
    {A, VK_NUMPAD6, 880, 0, 0, 33234, 0},
    {A, VK_NUMPAD1, 881, 0, 0, 33235, 0},
    {A, VK_NUMPAD3, 882, 0, 0, 33236, 0},
    {0, VK_UP, 907, wmcmd_WUP, 0, 32937, 0},
    {0, VK_DOWN, 908, wmcmd_WDOWN, 0, 32938, 0},
    {C, 'M', 909, 0, 0, 32939, 0},
    {A, 'T', 923, 0, 0, 32940, 0},
    {A, 'R', 924, 0, 0, 32941, 0},
    {C | S, VK_LEFT, 929, 0, 0, 32946, 0},
    {C | S, VK_RIGHT, 930, 0, 0, 32947, 0},
    {C | S, VK_UP, 931, 0, 0, 32948, 0},
    {C | S, VK_DOWN, 932, 0, 0, 32949, 0},
    {0, 'B', 944, 0, 0, 32953, 0},
    {0, VK_APPS, 949, wmcmd_RUP, 0, 32954, 0},
    {0, 'O', 815, 0, 0, 32957, 0},
    {0, 'A', 952, 0, 0, 32958, 0},
    {S, 'A', 953, 0, 0, 32959, 0},
    {0, 'S', 954, 0, 0, 32960, 0},
    {S, 'S', 955, 0, 0, 32961, 0},
    {0, 'W', 956, 0, 0, 32962, 0},
    {C, 'I', 32778, 0, 0, 32975, 0},
    {0, 'N', 32777, 0, 0, 32983, 0},
    {0, 'Y', 32780, 0, 0, 32977, 0},
    {0, 'U', 32781, 0, 0, 32978, 0},
    {A, VK_NEXT, 32782, 0, 0, 32979, 0},
    {A, VK_PRIOR, 32783, 0, 0, 32980, 0},
    {C, 'J', 32784, 0, 0, 20003, 0},
    {C | A, 'R', 32785, 0, 0, 20004, 0},
    {0, 'V', 33243, 0, 0, 33114, 0},
    {C | A, 'V', 33260, 0, 0, 33261, 0},
    {C | A, VK_UP, 33246, 0, 0, 33121, 0},
    {C | A, VK_DOWN, 33247, 0, 0, 33119, 0},
    {0, VK_F1, 24000, 0, 0, 24002, 0},
    {0, VK_F2, 24001, 0, 0, 24003, 0},
    {C | S, VK_SUBTRACT, 24052, 0, 0, 24056, 0},
    {C | S, VK_ADD, 24053, 0, 0, 24057, 0},
    {C, VK_SUBTRACT, 24054, 0, 0, 24058, 0},
    {C, VK_ADD, 24055, 0, 0, 24059, 0},
    // Commands without a default binding.
    {0, 0, 33208, 0, 0, 14007, 0}, {0, 0, 805, 0, 0, 57368, 0},   {0, 0, 808, 0, 0, 24005, 0},
    {0, 0, 900, 0, 0, 32900, 0},   {0, 0, 899, 0, 0, 32901, 0},   {0, 0, 33449, 0, 0, 14207, 0},
    {0, 0, 33450, 0, 0, 14204, 0}, {0, 0, 33451, 0, 0, 14203, 0}, {0, 0, 33453, 0, 0, 14208, 0},
    {0, 0, 937, 0, 0, 14154, 0},   {0, 0, 826, 0, 0, 33222, 0},   {0, 0, 24051, 0, 0, 20065, 0},
    {0, 0, 24060, 0, 0, 33462, 0}, {0, 0, 33457, 0, 0, 33458, 0}, {0, 0, 33456, 0, 0, 33459, 0},
    {0, 0, 859, 0, 0, 33226, 0},   {0, 0, 835, 0, 0, 32918, 0},   {0, 0, 836, 0, 0, 32919, 0},
    {0, 0, 837, 0, 0, 32920, 0},   {0, 0, 838, 0, 0, 33227, 0},   {0, 0, 839, 0, 0, 33228, 0},
    {0, 0, 841, 0, 0, 33419, 0},   {0, 0, 842, 0, 0, 33420, 0},   {0, 0, 840, 0, 0, 33229, 0},
    {0, 0, 843, 0, 0, 33422, 0},   {0, 0, 1000, 0, 0, 33238, 0},  {0, 0, 970, 0, 0, 33129, 0},
    {0, 0, 971, 0, 0, 33130, 0},   {0, 0, 972, 0, 0, 33131, 0},   {0, 0, 973, 0, 0, 33132, 0},
    {0, 0, 993, 0, 0, 41329, 0},   {0, 0, 994, 0, 0, 41332, 0},   {0, 0, 995, 0, 0, 41335, 0},
    {0, 0, 984, 0, 0, 41311, 0},   {0, 0, 985, 0, 0, 41312, 0},   {0, 0, 986, 0, 0, 41313, 0},
    {0, 0, 987, 0, 0, 41314, 0},   {0, 0, 988, 0, 0, 41315, 0},   {0, 0, 989, 0, 0, 41316, 0},
    {0, 0, 990, 0, 0, 41317, 0},   {0, 0, 991, 0, 0, 41318, 0},   {0, 0, 992, 0, 0, 41319, 0},
    {0, 0, 33464, 0, 0, 58041, 0}, {0, 0, 925, 0, 0, 32942, 0},   {0, 0, 926, 0, 0, 32943, 0},
    {0, 0, 927, 0, 0, 32944, 0},   {0, 0, 928, 0, 0, 32945, 0},   {0, 0, 933, 0, 0, 32950, 0},
    {0, 0, 934, 0, 0, 32951, 0},   {0, 0, 935, 0, 0, 32952, 0},   {0, 0, 950, 0, 0, 32955, 0},
    {0, 0, 951, 0, 0, 32956, 0},   {0, 0, 958, 0, 0, 32964, 0},   {0, 0, 2302, 0, 0, 32963, 0},
    {0, 0, 961, 0, 0, 32968, 0},   {0, 0, 962, 0, 0, 32969, 0},   {0, 0, 963, 0, 0, 32970, 0},
    {0, 0, 964, 0, 0, 32971, 0},   {0, 0, 965, 0, 0, 32972, 0},   {0, 0, 966, 0, 0, 32973, 0},
    {0, 0, 967, 0, 0, 32974, 0},   {0, 0, 32769, 0, 0, 33237, 0}, {0, 0, 57382, 0, 0, 57383, 0},
    {0, 0, 57384, 0, 0, 57385, 0}, {0, 0, 32779, 0, 0, 32976, 0}, {0, 0, 33265, 0, 0, 33275, 0},
    {0, 0, 948, 0, 0, 41304, 0},   {0, 0, 947, 0, 0, 41303, 0},   {0, 0, 918, 0, 0, 41302, 0},
    {0, 0, 912, 0, 0, 41296, 0},   {0, 0, 913, 0, 0, 41297, 0},   {0, 0, 914, 0, 0, 41298, 0},
    {0, 0, 915, 0, 0, 41299, 0},   {0, 0, 916, 0, 0, 41300, 0},   {0, 0, 917, 0, 0, 41301, 0},
    {0, 0, 846, 0, 0, 33277, 0},   {0, 0, 847, 0, 0, 33278, 0},   {0, 0, 848, 0, 0, 33279, 0},
    {0, 0, 849, 0, 0, 33280, 0},   {0, 0, 860, 0, 0, 33294, 0},   {0, 0, 5030, 0, 0, 57644, 0},
    {0, 0, 960, 0, 0, 57645, 0},
};
// DefaultCommands hands the table out as a bare pointer, so callers depend on kCommandCount for
// its length. A row added or removed without changing the constant stops the build here.
static_assert(std::size(kDefaults) == kCommandCount);

// The writable way to the map stays inside this file; CommandMap gives out the same object as
// const. It is made on the first call and holds nothing until BuildDefaultCommandList has run.
std::map<UINT, const wmcmd_base*>& MutableCommandMap() {
  static std::map<UINT, const wmcmd_base*> map;
  return map;
}

// A small cursor over one profile text: numbers and the remote name.
class FieldReader {
 public:
  // Keeps only a pointer into the text's buffer, so the string must outlive the reader and stay
  // unchanged while it is in use.
  explicit FieldReader(const CString& text) : m_text(text.GetString()) {}

  // Reads one number and moves past it. On failure the value is left alone and the cursor stays at
  // the start of the field. A number too large for long long comes back as the type's limit, so it
  // is the caller's range check that turns it away.
  bool Number(int base, long long* value) {
    SkipBlanks();
    if (!*m_text) return false;
    wchar_t* end = nullptr;
    const long long parsed = std::wcstoll(m_text, &end, base);
    // The number must run up to a blank or the end of the text: in base 10, 12x is refused instead
    // of being read as 12.
    if (end == m_text || (*end && !IsBlank(*end))) return false;
    m_text = end;
    *value = parsed;
    return true;
  }

  // The name between double quotes, blanks included, of at most 127
  // characters; a bare word where the quotes are missing. Inside the quotes
  // \" stands for a quote and \\ for a backslash; any other backslash is
  // itself.
  bool Name(CStringA* name) {
    SkipBlanks();
    if (!*m_text) return false;
    std::wstring word;
    if (*m_text == L'"') {
      const wchar_t* p = m_text + 1;
      for (; *p && *p != L'"'; ++p) {
        // Stepping over the backslash stores the character behind it and keeps an escaped quote
        // from ending the loop: a\"b in the text becomes a"b.
        if (*p == L'\\' && (p[1] == L'"' || p[1] == L'\\')) ++p;
        word.push_back(*p);
      }
      // The loop also stops at the end of the text, and then the closing quote is missing.
      if (*p != L'"') return false;
      m_text = p + 1;
      if (*m_text && !IsBlank(*m_text)) return false;
    } else {
      const wchar_t* start = m_text;
      while (*m_text && !IsBlank(*m_text)) ++m_text;
      word.assign(start, m_text);
    }
    // The limit counts characters after unescaping, so a name of 127 quotes, which takes 254
    // characters in the text, still fits.
    if (word.size() > 127) return false;
    *name = CStringA(CString(word.c_str()));
    return true;
  }

 private:
  static bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
  void SkipBlanks() {
    while (IsBlank(*m_text)) ++m_text;
  }
  const wchar_t* m_text;
};

}  // namespace

bool wmcmd::IsModified() const {
  // With no default to compare against, the entry counts as changed and is saved.
  if (!defaultCmd) return true;
  const wmcmd_base& d = *defaultCmd;
  // The list flags are added to the default before comparing: Ctrl+Q is 8 in the table but 8 | 3 =
  // 11 in the list, and without this an untouched binding would look changed. The table has no
  // remote name or repeat count, so these are held against their initial values, empty and 5.
  return fVirt != static_cast<BYTE>(d.fVirt | kListFlags) || key != d.key || cmd != d.cmd ||
         appCommand != d.appCommand || mouseAction != d.mouseAction || mouseModifiers != d.mouseModifiers ||
         !remoteName.IsEmpty() || remoteRepeatCount != 5;
}

const wmcmd_base* DefaultCommands() { return kDefaults; }

const std::map<UINT, const wmcmd_base*>& CommandMap() { return MutableCommandMap(); }

std::vector<wmcmd> BuildDefaultCommandList() {
  std::vector<wmcmd> list;
  list.reserve(kCommandCount);
  for (const wmcmd_base& record : kDefaults) {
    wmcmd entry;
    // Copies the base part alone; the remote name and repeat count keep the initial values that
    // IsModified takes as unchanged.
    static_cast<wmcmd_base&>(entry) = record;
    entry.fVirt |= kListFlags;
    entry.defaultCmd = &record;
    list.push_back(entry);
    // The table lives as long as the program, so these pointers stay valid when the list is copied
    // or destroyed. Another call stores the same pointers again.
    MutableCommandMap()[record.cmd] = &record;
  }
  return list;
}

// Flags and key are written in hexadecimal, the other numbers in decimal. Command 969 moved from
// Ctrl+Q to plain Q gives 969 3 51 "" 5 0 0 0 0 0, where 3 is the list flags alone and 51 is the
// letter Q.
CString FormatUserCommand(const wmcmd& c) {
  // Quotes and backslashes in the remote name are escaped so the name reads
  // back whole.
  CStringA name;
  for (int i = 0; i < c.remoteName.GetLength(); ++i) {
    const char ch = c.remoteName[i];
    if (ch == '"' || ch == '\\') name.AppendChar('\\');
    name.AppendChar(ch);
  }
  CString text;
  // The quotes are written even around an empty name; without them the parser would take the
  // repeat count for the name. Mouse action and mouse modifiers each go out twice, and the parser
  // steps over the second copies.
  text.Format(L"%hu %hx %hx \"%S\" %d %hhu %u %hhu %hhu %hhu", c.cmd, static_cast<WORD>(c.fVirt), c.key,
              name.GetString(), c.remoteRepeatCount, c.mouseAction, c.appCommand, c.mouseAction,
              c.mouseModifiers, c.mouseModifiers);
  return text;
}

// Fills a local record and hands it over only at the end, which is how a failed parse leaves the
// caller's record as it was.
bool ParseUserCommand(const CString& text, ParsedUserCommand* parsed) {
  ParsedUserCommand out;
  FieldReader reader(text);
  long long number = 0;
  // Each field is checked against its own width: a value that does not fit
  // is not a binding this program wrote.
  if (!reader.Number(10, &number) || number < 0 || number > 0xFFFF) return false;
  out.cmd = static_cast<WORD>(number);
  if (!reader.Number(16, &number) || number < 0 || number > 0xFF) return false;
  out.fVirt = static_cast<BYTE>(number);
  if (!reader.Number(16, &number) || number < 0 || number > 0xFFFF) return false;
  out.key = static_cast<WORD>(number);
  if (!reader.Name(&out.remoteName)) return false;
  if (!reader.Number(10, &number) || number < INT_MIN || number > INT_MAX) return false;
  out.remoteRepeatCount = static_cast<int>(number);
  out.fields = 5;
  // From here on, a missing or out-of-range field ends the reading but no longer fails the parse,
  // and the fields count tells how far it got. A text that ends after the application command
  // gives 7.
  if (reader.Number(10, &number) && number >= 0 && number <= 0xFF) {
    out.mouseAction = static_cast<BYTE>(number);
    out.fields = 6;
    if (reader.Number(10, &number) && number >= 0 && number <= 0xFFFFFFFFll) {
      out.appCommand = static_cast<UINT>(number);
      out.fields = 7;
      if (reader.Number(10, &number)) {  // a copy of the mouse action
        out.fields = 8;
        if (reader.Number(10, &number) && number >= 0 && number <= 0xFF) {
          out.mouseModifiers = static_cast<BYTE>(number);
          out.fields = 9;
          if (reader.Number(10, &number)) out.fields = 10;  // a copy of the modifiers
        }
      }
    }
  }
  *parsed = out;
  return true;
}

// Applies the values in the order of their numbers, so if two name the same command, the later one
// wins. Trying no more numbers than the list has entries is enough, since SaveUserCommands writes
// at most one value per entry.
void MergeUserCommands(std::vector<wmcmd>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    CString name;
    name.Format(L"CommandMod%zu", i);
    const CString text = AppGetProfileString(kSection, name, L"");
    // The first empty value ends the search, which relies on the numbers being saved without gaps.
    if (text.IsEmpty()) break;
    // A value this program cannot read is passed over; the ones after it
    // still count.
    ParsedUserCommand parsed;
    if (!ParseUserCommand(text, &parsed) || parsed.cmd == 0) continue;
    for (wmcmd& entry : list) {
      // Matching goes by command and not by position, so stored values still find their entries if
      // the table's order changes.
      if (entry.cmd == 0 || entry.cmd != parsed.cmd) continue;
      entry.fVirt = parsed.fVirt;
      entry.key = parsed.key;
      // A shorter text leaves the entry's own values in place for the fields it lacks. The
      // modifiers need 9 fields and not 8, because the eighth is the second copy of the mouse
      // action.
      if (parsed.fields >= 6) entry.mouseAction = parsed.mouseAction;
      if (parsed.fields >= 7) entry.appCommand = parsed.appCommand;
      if (parsed.fields >= 9) entry.mouseModifiers = parsed.mouseModifiers;
      entry.remoteName = parsed.remoteName;
      entry.remoteRepeatCount = parsed.remoteRepeatCount;
      break;
    }
  }
}

void SaveUserCommands(const std::vector<wmcmd>& list) {
  // The section is cleared first; otherwise, after a save with fewer changes than before, old
  // values with higher numbers would follow the new ones and be merged again.
  AppWriteProfileString(kSection, nullptr, nullptr);
  int n = 0;
  for (const wmcmd& entry : list) {
    if (!entry.IsModified()) continue;
    CString name;
    // The number advances only for entries that are saved: if just the entries at positions 3 and
    // 10 changed, they become CommandMod0 and CommandMod1.
    name.Format(L"CommandMod%d", n++);
    AppWriteProfileString(kSection, name, FormatUserCommand(entry));
  }
}

// Entries without a key are left out, such as command 904, which by default has only a mouse wheel
// binding. The table is a snapshot, so it has to be made again after the list changes, and the
// caller owns the returned handle.
HACCEL CreateCommandAccelerators(const std::vector<wmcmd>& list) {
  std::vector<ACCEL> accels;
  accels.reserve(list.size());
  for (const wmcmd& entry : list)
    if (entry.key) accels.push_back(ACCEL{entry.fVirt, entry.key, entry.cmd});
  return CreateAcceleratorTableW(accels.data(), static_cast<int>(accels.size()));
}
