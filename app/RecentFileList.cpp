/*
 * Moves a path or URL to the front of the list, so that an entry already present changes place
 * instead of appearing twice.
 */
#include "app/RecentFileList.h"

#include "app/AppSettings.h"
#include "common/PathTextHelpers.h"
#include "common/TextUtils.h"

void CRecentFileAndURLList::Add(LPCTSTR pathName) {
  if (m_nSize < 1 || !pathName) return;
  CString lower(pathName);
  lower.MakeLower();
  if (lower.Find(L"@device:") >= 0) return;
  if (m_settings && m_settings->IsExcludedFromHistory(pathName)) return;
  CString path(pathName);
  const bool url = IsUrl(path);
  if (!url) path = ResolveProgramRelativePath(path);
  int i = 0;
  // Stopping one short of the end lets a new name push out the last entry.
  for (; i < m_nSize - 1; ++i) {
    // Names compare without case, URLs included.
    if (m_arrNames[i].CompareNoCase(path) == 0) break;
  }
  for (; i > 0; --i) m_arrNames[i] = m_arrNames[i - 1];
  m_arrNames[0] = path;
}
