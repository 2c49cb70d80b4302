// The two players built from one core: the main player, qmv-senq, and the
// second edition, QMV-ZUreda. Where they differ in names, places and rules,
// the shared classes ask the process's edition, which the program chooses
// once, before its application object is made.
#pragma once

#include "platform/base/types.h"

struct Edition {
  bool second;               // QMV-ZUreda
  LPCWSTR programName;       // the application's name and the caption of its boxes
  LPCWSTR userKeyPath;       // the settings below HKEY_CURRENT_USER
  LPCWSTR machineKeyPath;    // the machine-wide values below HKEY_LOCAL_MACHINE
  LPCWSTR dataFolderName;    // the per-user folder below %APPDATA%
  LPCWSTR autosavePlaylist;  // the playlist the player keeps in that folder
  LPCWSTR windowClass;       // the main window's class, and the single-instance mutex
  LPCWSTR recoveryMutex;     // taken by a start that hands its command line over
  bool registryOnly;         // settings never move to an INI file
  bool createsDataFolder;    // GetAppDataFolder makes the folder
  LPCWSTR serviceName;       // the player core's name where it shows or sends itself as a service
  LPCWSTR programVersion;    // the version told to outside subtitle renderers
};

const Edition& MainEdition();
const Edition& SecondEdition();

// The process's edition: the main player's until a program chooses.
const Edition& CurrentEdition();
void SelectEdition(const Edition& edition);
inline bool IsSecondEdition() { return CurrentEdition().second; }
