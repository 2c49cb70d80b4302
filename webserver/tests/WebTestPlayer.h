// A player the tests drive the server with: its state is set by the test,
// and what the server asks of it is recorded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "webserver/WebPlayer.h"

class CWebTestPlayer : public IWebPlayer {
 public:
  WebPlayerState Snapshot() override;
  void SendCommand(UINT id) override;
  void PostCommand(UINT id) override;
  void SeekTo(int64_t position) override;
  void SetVolume(int level) override;
  bool PlayPlaylistEntry(int index) override;
  void HandOver(const std::vector<std::wstring>& arguments) override;
  bool GetVideoFrame(WebVideoFrame& frame) override;
  std::wstring FileTypeDescription(const std::wstring& path) override;
  std::vector<WebCommandName> Commands() override;
  std::string DvbChannelsJson() override;
  bool HasDvbChannel(int prefixNumber) override;

  // Test side.
  void SetState(const WebPlayerState& state);
  void SetFrame(std::vector<BYTE> dib);
  void SetCommands(std::vector<WebCommandName> commands);
  void SetDvb(std::string json, std::vector<int> prefixNumbers);
  // A 10-minute file playing at 90 seconds, with a three-entry playlist.
  static WebPlayerState PlayingState();

  std::vector<UINT> Sent();
  std::vector<UINT> Posted();
  std::vector<int64_t> Seeks();
  std::vector<int> Volumes();
  std::vector<int> Picks();
  std::vector<std::vector<std::wstring>> HandOvers();

 private:
  std::mutex m_lock;
  WebPlayerState m_state;
  std::vector<BYTE> m_frame;
  std::vector<WebCommandName> m_commands;
  std::string m_dvbJson;
  std::vector<int> m_dvbNumbers;
  std::vector<UINT> m_sent, m_posted;
  std::vector<int64_t> m_seeks;
  std::vector<int> m_volumes, m_picks;
  std::vector<std::vector<std::wstring>> m_handOvers;
};
