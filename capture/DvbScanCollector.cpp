/*
 * Collects a scan's channels in memory as their lines arrive and, once the scan is over, hands
 * them on as a JSON file, as the stored channel list, or both.
 */
#include "capture/DvbScanCollector.h"

#include <cstdio>

#include "platform/fs/crt_file.h"

DvbScanCollector::DvbScanCollector(CString startupOutPath, bool save, bool ignoreEncrypted)
    : m_outPath(std::move(startupOutPath)), m_save(save), m_ignoreEncrypted(ignoreEncrypted) {}

bool DvbScanCollector::ChannelFound(LPCWSTR line) {
  DigitalChannel channel;
  if (!line || !channel.FromString(line, {})) return false;
  // A skipped channel still counts as read; false is kept for lines that do not parse.
  if (m_ignoreEncrypted && channel.encrypted) return true;
  if (m_channels.size() >= DigitalChannel::kMaxChannels) return true;
  channel.index = static_cast<int>(m_channels.size());
  m_channels.push_back(channel);
  return true;
}

bool DvbScanCollector::Done(std::vector<DigitalChannel>& stored, int& lastChannel) {
  bool written = true;
  if (!m_outPath.IsEmpty()) {
    const CStringA json = DigitalChannelListToJson(m_channels);
    FILE* file = _wfopen(m_outPath, L"wb");
    written = file && std::fwrite(json.GetString(), 1, static_cast<size_t>(json.GetLength()), file) ==
                          static_cast<size_t>(json.GetLength());
    // Buffered bytes may be written only at fclose, so its failure counts too.
    if (file && std::fclose(file) != 0) written = false;
  }
  if (m_save) {
    stored = m_channels;
    // An empty scan leaves lastChannel as it was.
    if (!m_channels.empty()) lastChannel = m_channels.front().index;
  }
  return written;
}
