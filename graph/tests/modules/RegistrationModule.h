// What the test tells the registration test library and what it reads back.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/types.h"

struct RegistrationModulePlan {
  GUID filterA{};
  GUID filterB{};
  GUID filterC{};
  const wchar_t* keyToWrite = L"";   // below HKEY_CLASSES_ROOT
  const wchar_t* keyToDelete = L"";  // below HKEY_CLASSES_ROOT
  const wchar_t* keyToRead = L"";    // below HKEY_CLASSES_ROOT; its default value is read
  const wchar_t* nameC = nullptr;  // filter C's name: none, a text or a string resource number
  bool failAfterFirstFilter = false;
  void (*midway)() = nullptr;  // called after the first filter's registration
};

struct RegistrationModuleSeen {
  HRESULT firstMapper = E_UNEXPECTED;
  HRESULT secondMapper = E_UNEXPECTED;
  bool sameMapper = false;
  HRESULT unregister = E_UNEXPECTED;
  HRESULT createCategory = E_UNEXPECTED;
  HRESULT oldMapper = E_UNEXPECTED;
  LONG createKey = -1;
  LONG setValue = -1;
  LONG deleteKey = -1;
  LONG openForReading = -1;
  wchar_t readText[64] = {};
};

using RegistrationModuleSetPlanFn = void (*)(const RegistrationModulePlan*);
using RegistrationModuleSeenFn = void (*)(RegistrationModuleSeen*);
