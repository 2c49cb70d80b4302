// The recent-file list that also takes URLs, never records capture devices
// and honours the history exclusion filters: the settings model's list of
// recently used dub files.
#pragma once

#include "platform/mfc/afxwin.h"

class CAppSettings;

class CRecentFileAndURLList : public CRecentFileList {
 public:
  CRecentFileAndURLList(CAppSettings* settings, UINT start, LPCTSTR section, LPCTSTR entryFormat, int size,
                        int maxDisplayLength = 30)
      : CRecentFileList(start, section, entryFormat, size, maxDisplayLength), m_settings(settings) {}

  void Add(LPCTSTR pathName) override;

 private:
  CAppSettings* m_settings;
};
