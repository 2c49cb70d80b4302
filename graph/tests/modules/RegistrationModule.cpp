// An outside filter library as the player meets them: its DllRegisterServer
// registers three filters with the system mapper (asked for twice), writes its
// COM keys under HKEY_CLASSES_ROOT, reads an existing key and tries the old
// mapper. The test sets the plan and reads what the library saw.
#include <cstring>

#include "graph/tests/modules/RegistrationModule.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"

namespace {

RegistrationModulePlan g_plan;
RegistrationModuleSeen g_seen;

LONG WriteString(HKEY key, LPCWSTR name, LPCWSTR text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(WCHAR)));
}

}  // namespace

extern "C" void QmvRegistrationModuleSetPlan(const RegistrationModulePlan* plan) {
  g_plan = *plan;
  g_seen = RegistrationModuleSeen();
}

extern "C" void QmvRegistrationModuleSeen(RegistrationModuleSeen* seen) { *seen = g_seen; }

extern "C" HRESULT DllRegisterServer() {
  IFilterMapper2* first = nullptr;
  IFilterMapper2* second = nullptr;
  g_seen.firstMapper = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                        __uuidof(IFilterMapper2), reinterpret_cast<void**>(&first));
  if (FAILED(g_seen.firstMapper)) return g_seen.firstMapper;

  // Filter A: version-2 pins; the output pin's types are not the filter's
  // input, and the list of the second input pin ends at its incomplete entry.
  const REGPINTYPES aIn1[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
  const REGPINTYPES aOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3}};
  const REGPINTYPES aIn2[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}, {&MEDIATYPE_Stream, nullptr},
                              {&MEDIATYPE_Stream, &MEDIASUBTYPE_AIFF}};
  const REGFILTERPINS2 aPins[] = {{0, 1, 2, aIn1, 0, nullptr, nullptr},
                                  {REG_PINFLAG_B_OUTPUT, 1, 1, aOut, 0, nullptr, nullptr},
                                  {0, 1, 3, aIn2, 0, nullptr, nullptr}};
  REGFILTER2 a{};
  a.dwVersion = 2;
  a.dwMerit = 0x00600010;
  a.cPins2 = 3;
  a.rgPins2 = aPins;
  HRESULT hr = first->RegisterFilter(g_plan.filterA, L"Capture Test A", nullptr, &CLSID_LegacyAmFilterCategory,
                                     nullptr, &a);
  if (FAILED(hr) || g_plan.failAfterFirstFilter) {
    first->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (g_plan.midway) g_plan.midway();

  g_seen.secondMapper = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         reinterpret_cast<void**>(&second));
  g_seen.sameMapper = first == second;
  // Filter B: version-1 pins, one input and one output.
  const REGPINTYPES bIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
  const REGPINTYPES bOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
  REGFILTERPINS bPins[] = {{nullptr, FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, bIn},
                           {nullptr, FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, bOut}};
  REGFILTER2 b{};
  b.dwVersion = 1;
  b.dwMerit = MERIT_NORMAL;
  b.cPins = 2;
  b.rgPins = bPins;
  if (second) second->RegisterFilter(g_plan.filterB, L"Capture Test B", nullptr, nullptr, nullptr, &b);
  // Filter C: a source with only an output pin, named as the plan says.
  const REGFILTERPINS2 cPins[] = {{REG_PINFLAG_B_OUTPUT, 1, 1, aOut, 0, nullptr, nullptr}};
  REGFILTER2 c{};
  c.dwVersion = 2;
  c.dwMerit = MERIT_DO_NOT_USE;
  c.cPins2 = 1;
  c.rgPins2 = cPins;
  first->RegisterFilter(g_plan.filterC, g_plan.nameC, nullptr, nullptr, nullptr, &c);
  g_seen.unregister = first->UnregisterFilter(nullptr, nullptr, g_plan.filterA);
  g_seen.createCategory = first->CreateCategory(g_plan.filterC, MERIT_NORMAL, L"Capture Test Category");
  if (second) second->Release();
  first->Release();

  IUnknown* oldMapper = nullptr;
  g_seen.oldMapper = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&oldMapper));
  if (oldMapper) oldMapper->Release();

  // The COM keys, as a library writes them, and a removal of an existing one.
  HKEY clsid = nullptr;
  g_seen.createKey = RegCreateKeyExW(HKEY_CLASSES_ROOT, g_plan.keyToWrite, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, &clsid, nullptr);
  if (clsid) {
    g_seen.setValue = WriteString(clsid, nullptr, L"Capture Test A");
    RegCloseKey(clsid);
  }
  g_seen.deleteKey = RegDeleteTreeW(HKEY_CLASSES_ROOT, g_plan.keyToDelete);

  // Reading an existing key reaches the registry.
  HKEY existing = nullptr;
  g_seen.openForReading = RegOpenKeyExW(HKEY_CLASSES_ROOT, g_plan.keyToRead, 0, KEY_READ, &existing);
  if (existing) {
    DWORD size = sizeof g_seen.readText;
    RegQueryValueExW(existing, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(g_seen.readText), &size);
    RegCloseKey(existing);
  }
  return S_OK;
}
