// The places (or sizes) the display's thread gave one of its windows, told
// apart from the desktop's own moves when the display reports them.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace qmv::platform::user {

// The display answers requests in the order they were made, however late:
// a report that echoes a place asked settles that place and every one asked
// before it. A place the desktop chose itself settles them all, since what
// the display reports after it is where the window really went, whoever
// asked. SDL keeps no echo of a place it already holds, so the last place
// asked may stay unanswered; it is the window's own place, no news either.
class PlacementEchoes {
 public:
  void Asked(int a, int b) {
    if (m_asked.size() == kKept) m_asked.pop_front();
    m_asked.emplace_back(a, b);
  }

  // Whether the report (a, b) echoes a place asked (and not the desktop's).
  bool IsEcho(int a, int b) {
    for (std::size_t i = 0; i < m_asked.size(); ++i) {
      if (m_asked[i] == std::pair{a, b}) {
        m_asked.erase(m_asked.begin(), m_asked.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
      }
    }
    m_asked.clear();
    return false;
  }

 private:
  // A window moved without pause by its program while the display is not
  // answering: the oldest places asked are long answered or overtaken.
  static constexpr std::size_t kKept = 64;
  std::deque<std::pair<int, int>> m_asked;
};

}  // namespace qmv::platform::user
