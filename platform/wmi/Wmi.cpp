/*
 * Answers a small part of WMI inside the process: a client creates the locator, connects to
 * ROOT\CIMV2, runs a SELECT query and pulls rows from an enumerator. Class definitions sit in one
 * locked map, filled during static initialisation, and each supplies a function that builds its
 * rows from machine facts or the device tree. RunQuery parses the text, checks it against the
 * definition, filters the rows and hands them to an Enumerator. That in turn wraps each row in a
 * ClassObject, where the schema of selected properties decides what a caller can see.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/com/comclasses.h"
#include "platform/com/oleauto.h"
#include "platform/devices/DeviceTree.h"
#include "platform/devices/cfgmgr32.h"
#include "platform/sysinfo/MachineFacts.h"
#include "platform/base/utf.h"
#include "platform/wmi/WmiClasses.h"

namespace qmv::platform::wmi {

namespace {

// Works on its own copy, one character at a time. Class, property and keyword comparisons go
// through it on both sides, which is what makes them ignore case.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Guards the map returned by Classes(); hold it for every access to the map.
std::mutex g_classesLock;
// The map is built on first use, so a registration that runs during static initialisation finds it
// ready whatever order the source files are initialised in.
std::map<std::wstring, ClassDefinition>& Classes() {
  static std::map<std::wstring, ClassDefinition> classes;
  return classes;
}

// Returns a copy, so the lock is released before the caller runs the rows function, which may be
// slow, and a class replaced meanwhile does not disturb a running query.
std::optional<ClassDefinition> FindClass(const std::wstring& name) {
  std::lock_guard lock(g_classesLock);
  auto it = Classes().find(Upper(name));
  if (it == Classes().end()) return std::nullopt;
  return it->second;
}

// COM reference counting shared by the objects below.
template <typename Interface>
class Object : public Interface {
 public:
  // Virtual because Release deletes through this base and the derived members have to be destroyed
  // too.
  virtual ~Object() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      // The pointer handed out carries its own reference, which the caller has to release.
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1: whoever creates the object owns that reference, so a new object can be handed to
  // a caller without AddRef.
  std::atomic<ULONG> m_refs{1};
};

// One row of a query result: the selected properties only.
class ClassObject : public Object<IWbemClassObject> {
 public:
  ClassObject(std::vector<std::pair<std::wstring, CIMTYPE>> schema, Row values)
      : m_schema(std::move(schema)), m_values(std::move(values)) {}

  // Looks the name up in the schema first, then in the row. A name outside the schema is
  // WBEM_E_NOT_FOUND even if the row holds a value for it; a name in the schema but without a
  // value succeeds with VT_NULL. The reported type is the one the class declares, not one derived
  // from the value.
  STDMETHODIMP Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name || flags != 0) return WBEM_E_INVALID_PARAMETER;
    const std::wstring wanted = Upper(name);
    for (const auto& [property, cimType] : m_schema) {
      if (Upper(property) != wanted) continue;
      if (type) *type = cimType;
      if (flavor) *flavor = 0;
      // A caller may ask for the type alone by passing no variant.
      if (!value) return WBEM_S_NO_ERROR;
      VariantInit(value);
      // Stays in force when the row lacks the property or holds a null Value.
      value->vt = VT_NULL;
      for (const auto& [key, v] : m_values) {
        if (Upper(key) != wanted) continue;
        if (v.kind == Value::Kind::String) {
          value->vt = VT_BSTR;
          // The string now belongs to the caller, who frees it with VariantClear.
          value->bstrVal = SysAllocString(v.text.c_str());
        } else if (v.kind == Value::Kind::UInt32) {
          // WMI hands uint32 properties over as VT_I4.
          value->vt = VT_I4;
          // The bits are kept, so numbers above 2147483647 arrive negative: 4294967295 becomes -1,
          // and a cast back to unsigned restores it.
          value->lVal = static_cast<LONG>(v.number);
        }
      }
      return WBEM_S_NO_ERROR;
    }
    return WBEM_E_NOT_FOUND;
  }

// Takes a whole signature as one argument; its commas are protected by the parentheses of the
// parameter list.
#define QMV_WMI_NOT_SUPPORTED(signature) \
  STDMETHODIMP signature override { return WBEM_E_NOT_SUPPORTED; }
  QMV_WMI_NOT_SUPPORTED(GetQualifierSet(IWbemQualifierSet**))
  QMV_WMI_NOT_SUPPORTED(Put(LPCWSTR, LONG, VARIANT*, CIMTYPE))
  QMV_WMI_NOT_SUPPORTED(Delete(LPCWSTR))
  QMV_WMI_NOT_SUPPORTED(GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**))
  QMV_WMI_NOT_SUPPORTED(BeginEnumeration(LONG))
  QMV_WMI_NOT_SUPPORTED(Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*))
  QMV_WMI_NOT_SUPPORTED(EndEnumeration())
  QMV_WMI_NOT_SUPPORTED(GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**))
  QMV_WMI_NOT_SUPPORTED(Clone(IWbemClassObject**))
  QMV_WMI_NOT_SUPPORTED(GetObjectText(LONG, BSTR*))
  QMV_WMI_NOT_SUPPORTED(SpawnDerivedClass(LONG, IWbemClassObject**))
  QMV_WMI_NOT_SUPPORTED(SpawnInstance(LONG, IWbemClassObject**))
  QMV_WMI_NOT_SUPPORTED(CompareTo(LONG, IWbemClassObject*))
  QMV_WMI_NOT_SUPPORTED(GetPropertyOrigin(LPCWSTR, BSTR*))
  QMV_WMI_NOT_SUPPORTED(InheritsFrom(LPCWSTR))
  QMV_WMI_NOT_SUPPORTED(GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**))
  QMV_WMI_NOT_SUPPORTED(PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*))
  QMV_WMI_NOT_SUPPORTED(DeleteMethod(LPCWSTR))
  QMV_WMI_NOT_SUPPORTED(BeginMethodEnumeration(LONG))
  QMV_WMI_NOT_SUPPORTED(NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**))
  QMV_WMI_NOT_SUPPORTED(EndMethodEnumeration())
  QMV_WMI_NOT_SUPPORTED(GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**))
  QMV_WMI_NOT_SUPPORTED(GetMethodOrigin(LPCWSTR, BSTR*))

 private:
  // Selected properties only, in the order of the class. It acts as the filter over m_values,
  // which may hold more.
  std::vector<std::pair<std::wstring, CIMTYPE>> m_schema;
  Row m_values;
};

// The rows of one query, each one available at its own moment.
class Enumerator : public Object<IEnumWbemClassObject> {
 public:
  // The clock starts when the query is made, not at the first Next, so time the caller spends
  // elsewhere counts towards the delays.
  Enumerator(std::vector<std::pair<std::wstring, CIMTYPE>> schema, std::vector<Row> rows, long delayMs)
      : m_schema(std::move(schema)), m_rows(std::move(rows)), m_delayMs(delayMs),
        m_start(std::chrono::steady_clock::now()) {}

  // Fills objects with up to count rows, waiting for each as long as the time-out allows.
  // WBEM_S_NO_ERROR means that count rows were delivered, WBEM_S_FALSE that the rows ran out and
  // WBEM_S_TIMEDOUT that the next one is not due in time. In the last two cases *returned may
  // still be above zero, and those rows are the caller's to release.
  STDMETHODIMP Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    const bool forever = timeout == static_cast<LONG>(WBEM_INFINITE);
    if (!objects || !returned || (timeout < 0 && !forever)) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    // One deadline for the whole call, not one per row. It has no meaning for WBEM_INFINITE, which
    // is why forever is tested before it is used.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (*returned < count) {
      if (m_next >= m_rows.size()) return WBEM_S_FALSE;
      // Rows fall due at equal steps from m_start: with a delay of 60000 the first is ready after
      // one minute and the second after two. With a delay of 0 they are all ready at once.
      const auto ready = m_start + std::chrono::milliseconds(m_delayMs * static_cast<long>(m_next + 1));
      const auto now = std::chrono::steady_clock::now();
      if (ready > now) {
        if (!forever && ready > until) {
          // The row is not there within the time-out: what there is, and the
          // caller may ask again.
          if (until > now) std::this_thread::sleep_until(until);
          // m_next has not moved, so the next call waits for this same row and none is lost.
          return WBEM_S_TIMEDOUT;
        }
        std::this_thread::sleep_until(ready);
      }
      // The new object's first reference passes to the caller. Schema and row are copied, so the
      // object can outlive the enumerator.
      objects[(*returned)++] = new ClassObject(m_schema, m_rows[m_next++]);
    }
    return WBEM_S_NO_ERROR;
  }
  STDMETHODIMP Reset() override { return WBEM_E_INVALID_PARAMETER; }  // forward-only
  STDMETHODIMP NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  STDMETHODIMP Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  STDMETHODIMP Skip(LONG, ULONG) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  std::vector<std::pair<std::wstring, CIMTYPE>> m_schema;
  std::vector<Row> m_rows;
  long m_delayMs;
  std::chrono::steady_clock::time_point m_start;
  // Index of the next row to hand out; it only grows, as Reset is refused.
  size_t m_next = 0;
};

// The WQL words of a query, with quoted strings kept whole.
struct Token {
  // For a quoted string, the text between the quotes without the quotes themselves.
  std::wstring text;
  bool quoted = false;
};

// Splits the query into words, the signs , = * and quoted strings. For example, WHERE Name='x y'
// gives WHERE, Name, = and the quoted text x y. Returns false for an unclosed quote or a character
// outside this set, such as < or a dot; tokens found before that stay in the vector.
bool Tokenise(const std::wstring& query, std::vector<Token>* tokens) {
  for (size_t i = 0; i < query.size();) {
    const wchar_t c = query[i];
    if (std::iswspace(c)) {
      ++i;
    } else if (c == L',' || c == L'=' || c == L'*') {
      tokens->push_back({std::wstring(1, c), false});
      ++i;
    } else if (c == L'\'' || c == L'"') {
      // A string ends at the same kind of quote that opened it, so "it's" is one string. There is
      // no escape character.
      const size_t end = query.find(c, i + 1);
      if (end == std::wstring::npos) return false;
      tokens->push_back({query.substr(i + 1, end - i - 1), true});
      i = end + 1;
    } else {
      size_t end = i;
      while (end < query.size() && (std::iswalnum(query[end]) || query[end] == L'_')) ++end;
      // The character starts no known token. Without this return the loop would stay on it for
      // ever.
      if (end == i) return false;
      tokens->push_back({query.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

// The word has to be given in upper case, since only the token is converted. Quoted text is never
// a keyword, so 'from' stays a plain value.
bool IsWord(const Token& t, const wchar_t* word) { return !t.quoted && Upper(t.text) == word; }

// Accepts SELECT with * or a list of names, FROM a class, and at most one WHERE name = 'value'.
// Syntax is checked first, then the class, then the property names, and that order decides which
// error a caller sees. *result is written only on success; ExecQuery has cleared it beforehand.
HRESULT RunQuery(const std::wstring& query, IEnumWbemClassObject** result) {
  std::vector<Token> tokens;
  // Four tokens is the shortest valid query: SELECT * FROM and a class.
  if (!Tokenise(query, &tokens) || tokens.size() < 4 || !IsWord(tokens[0], L"SELECT")) return WBEM_E_INVALID_QUERY;
  size_t i = 1;
  std::vector<std::wstring> selected;
  bool all = false;
  // Each pass takes one item and steps over a following comma. For SELECT Name, Manufacturer FROM
  // it takes tokens 1 and 3 and leaves i at 4, on FROM.
  for (;; ++i) {
    if (i >= tokens.size() || tokens[i].quoted) return WBEM_E_INVALID_QUERY;
    if (tokens[i].text == L"*") {
      all = true;
    } else {
      // Catches a missing name, as in SELECT FROM or in a comma directly before FROM, which would
      // otherwise be taken for a property.
      if (IsWord(tokens[i], L"FROM") || tokens[i].text == L"," || tokens[i].text == L"=") return WBEM_E_INVALID_QUERY;
      selected.push_back(tokens[i].text);
    }
    if (i + 1 < tokens.size() && tokens[i + 1].text == L"," && !tokens[i + 1].quoted) {
      ++i;
      continue;
    }
    ++i;
    break;
  }
  // A star cannot be mixed with names.
  if (all && !selected.empty()) return WBEM_E_INVALID_QUERY;
  if (i + 1 >= tokens.size() || !IsWord(tokens[i], L"FROM") || tokens[i + 1].quoted) return WBEM_E_INVALID_QUERY;
  const std::wstring className = tokens[i + 1].text;
  i += 2;
  std::wstring whereName, whereValue;
  bool hasWhere = false;
  if (i < tokens.size()) {
    // The clause has to be exactly the last four tokens, so AND, LIKE or trailing words fail here.
    // The value must be quoted, for number properties as well.
    if (i + 4 != tokens.size() || !IsWord(tokens[i], L"WHERE") || tokens[i + 1].quoted ||
        tokens[i + 2].text != L"=" || tokens[i + 2].quoted || !tokens[i + 3].quoted)
      return WBEM_E_INVALID_QUERY;
    hasWhere = true;
    whereName = tokens[i + 1].text;
    whereValue = tokens[i + 3].text;
  }
  const auto definition = FindClass(className);
  if (!definition) return WBEM_E_INVALID_CLASS;
  auto known = [&](const std::wstring& name) {
    for (const auto& [property, type] : definition->properties)
      if (Upper(property) == Upper(name)) return true;
    return false;
  };
  std::vector<std::pair<std::wstring, CIMTYPE>> schema;
  // Walking the class rather than the selection gives the class's own spelling and order, and
  // lists a property once even if it was selected twice.
  for (const auto& [property, type] : definition->properties) {
    bool wanted = all;
    for (const std::wstring& s : selected) wanted = wanted || Upper(s) == Upper(property);
    if (wanted) schema.emplace_back(property, type);
  }
  // The loop above silently ignores names that the class does not have, so they are refused here.
  for (const std::wstring& s : selected)
    if (!known(s)) return WBEM_E_INVALID_QUERY;
  if (hasWhere && !known(whereName)) return WBEM_E_INVALID_QUERY;

  std::vector<Row> rows;
  // The rows are built afresh for each query, in this call and without holding the class lock.
  for (Row& row : definition->rows()) {
    if (hasWhere) {
      // WQL compares strings without regard to case.
      bool match = false;
      // A property that is missing or null leaves match false, so such a row fits no WHERE value,
      // not even ''. Numbers are compared as decimal text: 8 matches '8' but not '08'.
      for (const auto& [key, value] : row)
        if (Upper(key) == Upper(whereName))
          match = value.kind == Value::Kind::String ? Upper(value.text) == Upper(whereValue)
                  : value.kind == Value::Kind::UInt32 ? std::to_wstring(value.number) == whereValue
                                                      : false;
      if (!match) continue;
    }
    // The whole row moves on, including properties that were not selected; the schema hides them
    // later.
    rows.push_back(std::move(row));
  }
  long delayMs = 0;
  // Read at each query, so a change affects only enumerators made afterwards. Text that is not a
  // number counts as 0, and negative values are raised to 0.
  if (const char* delay = std::getenv("QMV_WMI_ROW_DELAY_MS")) delayMs = std::max(0L, std::atol(delay));
  *result = new Enumerator(std::move(schema), std::move(rows), delayMs);
  return WBEM_S_NO_ERROR;
}

class Services : public Object<IWbemServices> {
 public:
  // Clears *result before the other checks, so a caller never keeps a stale pointer after a
  // failure. The flags change nothing: the call returns once the rows are built, and any row delay
  // is spent in Next.
  STDMETHODIMP ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext*,
                         IEnumWbemClassObject** result) override {
    if (!result) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    if (!language || !query) return WBEM_E_INVALID_PARAMETER;
    if (Upper(language) != L"WQL") return WBEM_E_INVALID_QUERY_TYPE;
    (void)flags;
    return RunQuery(query, result);
  }
// The parameter list is variadic because it contains commas. Out parameters are left untouched.
#define QMV_WMI_SERVICE_NOT_SUPPORTED(name, ...) \
  STDMETHODIMP name(__VA_ARGS__) override { return WBEM_E_NOT_SUPPORTED; }
  QMV_WMI_SERVICE_NOT_SUPPORTED(OpenNamespace, const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(CancelAsyncCall, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(QueryObjectSink, LONG, IWbemObjectSink**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(GetObject, const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(GetObjectAsync, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(PutClass, IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(PutClassAsync, IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(DeleteClass, const BSTR, LONG, IWbemContext*, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(DeleteClassAsync, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(CreateClassEnum, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(CreateClassEnumAsync, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(PutInstance, IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(PutInstanceAsync, IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(DeleteInstance, const BSTR, LONG, IWbemContext*, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(DeleteInstanceAsync, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(CreateInstanceEnum, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(CreateInstanceEnumAsync, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(ExecQueryAsync, const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(ExecNotificationQuery, const BSTR, const BSTR, LONG, IWbemContext*,
                                IEnumWbemClassObject**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(ExecNotificationQueryAsync, const BSTR, const BSTR, LONG, IWbemContext*,
                                IWbemObjectSink*)
  QMV_WMI_SERVICE_NOT_SUPPORTED(ExecMethod, const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                IWbemClassObject**, IWbemCallResult**)
  QMV_WMI_SERVICE_NOT_SUPPORTED(ExecMethodAsync, const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                IWbemObjectSink*)
};

class Locator : public Object<IWbemLocator> {
 public:
  // Only the namespace is looked at; user, password, locale, flags, authority and context have no
  // effect.
  STDMETHODIMP ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG, const BSTR, IWbemContext*,
                             IWbemServices** services) override {
    if (!services) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    if (!resource) return WBEM_E_INVALID_PARAMETER;
    // For example, \\.\root\cimv2 is raised to upper case and loses its first four characters,
    // leaving ROOT\CIMV2. A path with a machine name keeps its prefix and is refused as an unknown
    // namespace.
    std::wstring path = Upper(resource);
    // "\\.\ROOT\CIMV2" names the same local namespace.
    if (path.rfind(L"\\\\.\\", 0) == 0) path = path.substr(4);
    if (path != L"ROOT\\CIMV2") return WBEM_E_INVALID_NAMESPACE;
    *services = new Services;
    return WBEM_S_NO_ERROR;
  }
};

std::wstring Wide(const std::string& s) { return qmv::platform::Utf8ToWide(s); }

// One row for each socket, not for each core or thread.
void RegisterProcessorClass() {
  RegisterClass({L"Win32_Processor",
                 {{L"DeviceID", CIM_STRING},
                  {L"Name", CIM_STRING},
                  {L"Manufacturer", CIM_STRING},
                  {L"NumberOfCores", CIM_UINT32},
                  {L"NumberOfLogicalProcessors", CIM_UINT32}},
                 [] {
                   std::vector<Row> rows;
                   // Numbering starts at 0 here, giving CPU0, CPU1 and so on; the video
                   // controllers start at 1.
                   unsigned index = 0;
                   for (const auto& socket : qmv::platform::machine::Sockets()) {
                     rows.push_back({{L"DeviceID", Value::Of(L"CPU" + std::to_wstring(index++))},
                                     {L"Name", Value::Of(Wide(socket.modelName))},
                                     {L"Manufacturer", Value::Of(Wide(socket.vendor))},
                                     {L"NumberOfCores", Value::Of(static_cast<uint32_t>(socket.cores))},
                                     {L"NumberOfLogicalProcessors", Value::Of(static_cast<uint32_t>(socket.logical))}});
                   }
                   return rows;
                 }});
}

// Any class without its own case, including devices with an unset GUID, is reported as SYSTEM.
std::wstring DeviceClassName(const GUID& classGuid) {
  if (classGuid == GUID_DEVCLASS_DISPLAY) return L"DISPLAY";
  if (classGuid == GUID_DEVCLASS_MEDIA) return L"MEDIA";
  if (classGuid == GUID_DEVCLASS_USB) return L"USB";
  return L"SYSTEM";
}

// Turns missing text into a null, so that callers get VT_NULL instead of an empty string.
Value TextOrNull(const std::wstring& text) { return text.empty() ? Value{} : Value::Of(text); }

// The display devices of the device tree; no driver date is known here.
void RegisterVideoControllerClass() {
  // DriverDate is declared although no row sets it: selecting it is then valid and yields null,
  // where an undeclared property would make the whole query fail.
  RegisterClass({L"Win32_VideoController",
                 {{L"DeviceID", CIM_STRING},
                  {L"Name", CIM_STRING},
                  {L"PNPDeviceID", CIM_STRING},
                  {L"AdapterCompatibility", CIM_STRING},
                  {L"DriverVersion", CIM_STRING},
                  {L"DriverDate", CIM_DATETIME}},
                 [] {
                   std::vector<Row> rows;
                   // Counts display devices only, as the increment comes after the filter: the
                   // first one is VideoController1 wherever it stands in the tree.
                   unsigned index = 0;
                   for (const auto& d : qmv::platform::devices::ScanDevices()) {
                     if (!qmv::platform::devices::IsDisplay(d)) continue;
                     rows.push_back({{L"DeviceID", Value::Of(L"VideoController" + std::to_wstring(++index))},
                                     {L"Name", Value::Of(d.deviceDesc)},
                                     {L"PNPDeviceID", Value::Of(d.instanceId)},
                                     {L"AdapterCompatibility", TextOrNull(d.manufacturer)},
                                     {L"DriverVersion", TextOrNull(d.driver.empty() ? L"" : d.driverVersion)}});
                   }
                   return rows;
                 }});
}

// Every device of the tree, with its driver when one is bound.
void RegisterSignedDriverClass() {
  RegisterClass({L"Win32_PnPSignedDriver",
                 {{L"DeviceID", CIM_STRING},
                  {L"DeviceName", CIM_STRING},
                  {L"DeviceClass", CIM_STRING},
                  {L"DriverProviderName", CIM_STRING},
                  {L"DriverVersion", CIM_STRING},
                  {L"DriverName", CIM_STRING},
                  {L"HardWareID", CIM_STRING},
                  {L"Manufacturer", CIM_STRING}},
                 [] {
                   std::vector<Row> rows;
                   for (const auto& d : qmv::platform::devices::ScanDevices()) {
                     // A device without a parent is left out.
                     if (d.parentId.empty()) continue;
                     // The provider and the driver name both carry d.driver. The version is given
                     // only when a driver is bound, and of the hardware IDs only the first is
                     // reported.
                     rows.push_back({{L"DeviceID", Value::Of(d.instanceId)},
                                     {L"DeviceName", Value::Of(d.deviceDesc)},
                                     {L"DeviceClass", Value::Of(DeviceClassName(d.classGuid))},
                                     {L"DriverProviderName", TextOrNull(d.driver)},
                                     {L"DriverVersion", TextOrNull(d.driver.empty() ? L"" : d.driverVersion)},
                                     {L"DriverName", TextOrNull(d.driver)},
                                     {L"HardWareID", TextOrNull(d.hardwareIds.empty() ? L"" : d.hardwareIds[0])},
                                     {L"Manufacturer", TextOrNull(d.manufacturer)}});
                   }
                   return rows;
                 }});
}

// Runs during static initialisation, so the locator and the three classes are there before main.
// The constant exists only to trigger that; its value is not read.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_WbemLocator, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* locator = new (std::nothrow) Locator;
    if (!locator) return E_OUTOFMEMORY;
    // QueryInterface adds the caller's reference and the Release below drops the one from
    // creation. If the interface is not supported, that Release destroys the locator.
    const HRESULT hr = locator->QueryInterface(riid, ppv);
    locator->Release();
    return hr;
  });
  RegisterProcessorClass();
  RegisterVideoControllerClass();
  RegisterSignedDriverClass();
  return true;
}();

}  // namespace

void RegisterClass(ClassDefinition definition) {
  std::lock_guard lock(g_classesLock);
  // The key is taken before the definition is moved from. Since it is in upper case, registering a
  // name that differs only in case replaces the earlier class.
  const std::wstring key = Upper(definition.name);
  Classes()[key] = std::move(definition);
}

}  // namespace qmv::platform::wmi
