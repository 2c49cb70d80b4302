/*
 * Walks API hooks through their whole life: refused before the engine starts, created, enabled,
 * removed and set up again. Each hookable function here only forwards to its slot, so the result
 * of a plain call shows which target the slot holds at that moment. The hook state outlives a
 * single call and is shared by the steps, so their order matters.
 */
#include <gtest/gtest.h>

#include "platform/base/apihook.h"

namespace {

// Declared ahead of the slot because the two refer to each other: the slot is given the function,
// and the function's body calls the slot.
int Twice(int value);

int UnhookedTwice(int value) { return value * 2; }

QMV_API_HOOK_SLOT(g_twiceSlot, Twice, UnhookedTwice);

int Twice(int value) { return g_twiceSlot(value); }

int Halve(int value);
int UnhookedHalve(int value) { return value / 2; }
QMV_API_HOOK_SLOT(g_halveSlot, Halve, UnhookedHalve);
int Halve(int value) { return g_halveSlot(value); }

int NotHookable(int value) { return value; }

using Fn = int (*)(int);
// Null until the test stores the entry CreateApiHook returned; it must be set before enabling,
// since PlusOneThenTwice calls it unchecked.
Fn g_originalTwice = nullptr;
int PlusOneThenTwice(int value) { return g_originalTwice(value + 1); }
int Minus(int value) { return -value; }

// Removes the hooks even when a failed ASSERT leaves the test early, so that no later test in the
// process starts with them.
struct EngineReset {
  ~EngineReset() { UninitializeApiHooks(); }
};

TEST(ApiHooks, CreatedHooksActOnlyOnceEnabledAndUntilUninitialised) {
  EngineReset reset;
  LPVOID original = nullptr;
  EXPECT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Twice), reinterpret_cast<LPVOID>(&PlusOneThenTwice), &original),
            MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(InitializeApiHooks(), MH_OK);
  EXPECT_EQ(InitializeApiHooks(), MH_ERROR_ALREADY_INITIALIZED);

  ASSERT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Twice), reinterpret_cast<LPVOID>(&PlusOneThenTwice), &original),
            MH_OK);
  g_originalTwice = reinterpret_cast<Fn>(original);
  EXPECT_EQ(g_originalTwice(5), 10);  // the saved entry is the unhooked function
  EXPECT_EQ(Twice(5), 10);            // prepared, not active
  ASSERT_EQ(EnableAllApiHooks(), MH_OK);
  // PlusOneThenTwice(5) passes 6 to the saved entry, giving 12; an entry that led back through the
  // slot would recurse without end.
  EXPECT_EQ(Twice(5), 12);  // every caller passes the replacement
  EXPECT_EQ(Halve(8), 4);   // other slots untouched

  // A second hook of the same function, and functions without a slot.
  LPVOID again = nullptr;
  EXPECT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Twice), reinterpret_cast<LPVOID>(&Minus), &again),
            MH_ERROR_ALREADY_CREATED);
  EXPECT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&NotHookable), reinterpret_cast<LPVOID>(&Minus), &again),
            MH_ERROR_UNSUPPORTED_FUNCTION);
  // The refusal of a null replacement must leave no trace, since hooking Halve just below has to
  // succeed.
  EXPECT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Halve), nullptr, &again), MH_ERROR_NOT_EXECUTABLE);

  // A hook created later joins at the next enabling.
  ASSERT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Halve), reinterpret_cast<LPVOID>(&Minus), &again), MH_OK);
  EXPECT_EQ(Halve(8), 4);
  ASSERT_EQ(EnableAllApiHooks(), MH_OK);
  EXPECT_EQ(Halve(8), -8);
  EXPECT_EQ(Twice(5), 12);

  ASSERT_EQ(UninitializeApiHooks(), MH_OK);
  EXPECT_EQ(Twice(5), 10);
  EXPECT_EQ(Halve(8), 4);
  EXPECT_EQ(UninitializeApiHooks(), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(EnableAllApiHooks(), MH_ERROR_NOT_INITIALIZED);

  // After a new start the same function can be hooked again.
  ASSERT_EQ(InitializeApiHooks(), MH_OK);
  ASSERT_EQ(CreateApiHook(reinterpret_cast<LPVOID>(&Twice), reinterpret_cast<LPVOID>(&Minus), &again), MH_OK);
  ASSERT_EQ(EnableAllApiHooks(), MH_OK);
  EXPECT_EQ(Twice(5), -5);
}

}  // namespace
