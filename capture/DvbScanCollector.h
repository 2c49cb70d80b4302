// What a channel scan started from the command line (/dvbscan) collects: the
// channels the scan reports (WM_APP + 10), at most 600, written as JSON to
// the /dvbscanout file and, with /dvbscansave, stored as the channel list
// when the scan ends (WM_APP + 8).
//
// The output file is fixed when the collector is made, from the program's own
// start-up command line: a command line another instance hands over later
// (single-instance mode) never names a file this scan writes.
#pragma once

#include <vector>

#include "capture/DigitalChannel.h"

class DvbScanCollector {
 public:
  DvbScanCollector(CString startupOutPath, bool save, bool ignoreEncrypted);

  // A found channel's line; false when it does not read.
  bool ChannelFound(LPCWSTR line);
  // Writes the file (when one was named) and, when asked, replaces the
  // stored list and sets the current channel to the first one. False when
  // the file could not be written; the list is stored all the same.
  bool Done(std::vector<DigitalChannel>& stored, int& lastChannel);

  const std::vector<DigitalChannel>& Channels() const { return m_channels; }

 private:
  CString m_outPath;
  bool m_save;
  bool m_ignoreEncrypted;
  std::vector<DigitalChannel> m_channels;
};
