// The display's mode timing through the X server's RandR extension: where
// no timing utility runs, the genlock switches the display between a
// slightly faster, the nominal and a slightly slower refresh by showing
// modes of a few lines or columns fewer or more than the nominal mode, made
// beside it on the same output. The nominal mode is shown again and the
// modes made are removed when the object goes.
#pragma once

#include <memory>

namespace PelkSync {

struct ModeTiming {
  unsigned long pixelClock = 0;  // Hz
  unsigned totalColumns = 0, totalLines = 0;
  double refreshRate = 0;  // pixel clock / (columns x lines); 0 without a clock
};

class XRandrTiming {
 public:
  // The CRTC that shows the `monitor`-th active output of `display`
  // (nullptr: $DISPLAY); null without a server, RandR 1.2 or a mode with a
  // pixel clock there.
  static std::unique_ptr<XRandrTiming> Open(const char* display, unsigned monitor);
  ~XRandrTiming();
  XRandrTiming(const XRandrTiming&) = delete;
  XRandrTiming& operator=(const XRandrTiming&) = delete;

  const ModeTiming& Nominal() const;
  // Shows the nominal mode with `columns` added to its line and `lines` to
  // its frame (both 0: the nominal mode itself); false when the server
  // refused it, the mode shown then unchanged.
  bool Show(int columns, int lines);

 private:
  struct State;
  explicit XRandrTiming(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace PelkSync
