// CRefTime: a REFERENCE_TIME with millisecond helpers.
#pragma once

#include "platform/dshow/reftime.h"

class CRefTime {
 public:
  REFERENCE_TIME m_time = 0;

  CRefTime() = default;
  // Widened before the multiplication, so a large count does not overflow LONG.
  explicit CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * MILLISECONDS) {}
  // Takes units, not milliseconds. CRefTime(5L) picks the explicit constructor and means 5 ms, but
  // CRefTime t = 5L converts through this one and holds 5 units.
  CRefTime(REFERENCE_TIME rt) : m_time(rt) {}  // NOLINT: converts as on Windows
  operator REFERENCE_TIME() const { return m_time; }

  CRefTime& operator=(const REFERENCE_TIME& rt) {
    m_time = rt;
    return *this;
  }
  CRefTime& operator+=(const CRefTime& rt) {
    m_time += rt.m_time;
    return *this;
  }
  CRefTime& operator-=(const CRefTime& rt) {
    m_time -= rt.m_time;
    return *this;
  }
  // Drops the fraction toward zero.
  LONG Millisecs() const { return static_cast<LONG>(m_time / MILLISECONDS); }
  LONGLONG GetUnits() const { return m_time; }
};

inline LONGLONG MILLISECONDS_TO_100NS_UNITS(LONGLONG ms) { return ms * MILLISECONDS; }
