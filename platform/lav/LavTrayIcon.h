// A filter's notification-area icon, shown while the filter is in a graph
// and its settings ask for it: the filter's name as its tip; a double click
// opens the filter's property pages. The icon lives on a thread of its own
// with a hidden window, so that it answers whatever the graph's thread does.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/strmif.h"

namespace qmv::lav {

class LavTrayIcon {
 public:
  // The identifier of the icon on its window.
  static constexpr UINT kIconId = 1;

  // Shows the icon of `filter` (held without a reference: the filter owns
  // this object and ends it before it goes); answers once the icon is there.
  LavTrayIcon(IBaseFilter* filter, std::wstring tip);
  // Removes the icon; a property frame it opened closes with it.
  ~LavTrayIcon();
  LavTrayIcon(const LavTrayIcon&) = delete;
  LavTrayIcon& operator=(const LavTrayIcon&) = delete;

  // False when the desktop refused the icon.
  bool Shown() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// What a filter keeps: the icon, made and removed as `wanted` says.
class LavTrayIconHolder {
 public:
  void Update(bool wanted, IBaseFilter* filter, const wchar_t* tip);

 private:
  std::mutex m_lock;
  std::unique_ptr<LavTrayIcon> m_icon;
};

}  // namespace qmv::lav
