// A snapshot of the display monitors, and picking one by its device name or
// by device name and adapter description (the full-screen and cinema
// monitors of the options are stored that way).
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/core/afx.h"
#include "platform/user/winuser.h"

class CMonitor : public CObject {
 public:
  CMonitor() = default;
  explicit CMonitor(HMONITOR monitor) : m_hMonitor(monitor) {}
  CMonitor(const CMonitor& other) : CObject(), m_hMonitor(other.m_hMonitor) {}
  CMonitor& operator=(const CMonitor& other) {
    m_hMonitor = other.m_hMonitor;
    return *this;
  }

  bool IsEmpty() const { return m_hMonitor == nullptr; }
  HMONITOR Handle() const { return m_hMonitor; }
  // The work area; an empty rectangle for an empty or vanished monitor.
  void GetWorkAreaRect(LPRECT rect) const;
  // Moves the rectangle, size kept, to the centre of the work area.
  void CenterRect(LPRECT rect) const;

 private:
  HMONITOR m_hMonitor = nullptr;
};

class CMonitors : public CObject {
 public:
  CMonitors();

  int GetCount() const { return m_count; }
  // The monitor whose GDI device name is `deviceName` (exact); empty for
  // "Current" or when none matches.
  CMonitor GetMonitor(const CString& deviceName) const;
  // As GetMonitor when the description is empty; otherwise the monitor with
  // both name and adapter description, else the first on that adapter.
  CMonitor FindMonitor(const CString& deviceName, const CString& adapterDescription) const;

 private:
  std::vector<std::unique_ptr<CMonitor>> m_monitors;
  int m_count = 0;
};
