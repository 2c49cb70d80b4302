// The application object's four profile operations (GetProfileInt,
// GetProfileString, WriteProfileInt, WriteProfileString), routed to the
// player's ProfileStore. Filters of the player read and write their sections
// through them only. Until the application object gives its own store, one
// is made on first use (the registry, or the INI file beside the program).
#pragma once

#include "app/ProfileStore.h"

int AppGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue);
CString AppGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue);
BOOL AppWriteProfileInt(LPCWSTR section, LPCWSTR key, int value);
BOOL AppWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value);

// Makes `store` the one the operations use (null: back to the default one).
// The store must outlive its use.
void SetAppProfileStore(ProfileStore* store);
