// The application object's profile operations, routed to the player's
// ProfileStore. Filters of the player read and write their sections through
// them only. Until the application object gives its own store, one is made on
// first use (the registry, or the INI file beside the program).
//
// While the settings live in the INI file a second store may hold the media
// history: sections "MediaHistory" and "MediaHistory\..." go there, every
// other section to the main store.
#pragma once

#include <vector>

#include "app/ProfileStore.h"

int AppGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue);
// The default (empty for a null default) when the value is missing.
CString AppGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue);
BOOL AppWriteProfileInt(LPCWSTR section, LPCWSTR key, int value);
// A null key removes the section with everything below it, a null value the
// value; both count as done. A null section does nothing and fails.
BOOL AppWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
// True with at least one byte read, in a buffer from array new the caller
// frees with array delete.
BOOL AppGetProfileBinary(LPCWSTR section, LPCWSTR key, BYTE** data, UINT* bytes);
// Fails, writing nothing, for null names or data or a count of 0.
BOOL AppWriteProfileBinary(LPCWSTR section, LPCWSTR key, const BYTE* data, UINT bytes);
bool AppProfileValueExists(LPCWSTR section, LPCWSTR key);

// The direct sub-sections of a section, in the owning store's order.
std::vector<CString> AppGetProfileSubsections(LPCWSTR section);
// Removes section\subsection and everything below it: 0, or 1 when either
// name is empty.
DWORD AppDeleteProfileSubsection(LPCWSTR section, LPCWSTR subsection);

// An array of 32-bit integers as a binary value with a companion "<name>Size"
// integer holding its byte count; a count that does not match the data reads
// as an empty array.
std::vector<int> ReadProfileVector(LPCWSTR section, LPCWSTR name);
void WriteProfileVector(LPCWSTR section, LPCWSTR name, const std::vector<int>& values);

// The store that serves a section.
ProfileStore& AppStoreForSection(LPCWSTR section);
// Flushes the main store and, when there is one, the history store.
void AppFlushProfiles(bool force);

// Makes `store` the one the operations use (null: back to the default one).
// The store must outlive its use.
void SetAppProfileStore(ProfileStore* store);
// Sets or (null) removes the media-history store; it must outlive its use.
void SetAppHistoryStore(ProfileStore* store);
ProfileStore* AppHistoryStore();
