// The online subtitle providers: the provider every service implements, the
// list the main window owns with the providers' settings text, the user's
// preferred languages, and what the providers ask of the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "online/SubtitlesInfo.h"
#include "platform/base/types.h"

namespace qmv::online {

class SubtitleProviderList;

// Result codes of Login, Search, Download and LogOut (and of the workers).
enum SubtitlesResult : int { kNothingDone = 0, kSucceeded = 1, kFailed = 2, kAborted = 3 };

// The player's values the feature reads (profile names in comments).
struct SubtitlesSettings {
  std::wstring languageOrder;     // SubtitlesLanguageOrder
  std::wstring excludePatterns;   // AutoDownloadSubtitlesExclude
  int scoreMovies = 22;           // AutoDownloadScoreMovies
  int scoreSeries = 24;           // AutoDownloadScoreSeries
  int preferHearingImpaired = 0;  // PreferHearingImpairedSubtitles
};

// The online service's configuration: its application key (a setting, empty
// until the user enters one: "OpenSubtitlesApiKey" in section "Settings",
// kept sealed by SealServiceKey, or the environment's
// QMV_OPENSUBTITLES_API_KEY) and its endpoint. Plain HTTP is taken only for
// a loopback host, so the key and the password never cross a network unencrypted.
struct ServiceConfig {
  std::string apiKey;
  std::wstring host = L"api.opensubtitles.com";
  WORD port = 443;
  bool secure = true;
};
// A service on this computer: reached without the network, so plain HTTP
// and no connection are allowed for it.
bool IsLoopbackServiceHost(const std::wstring& host);
// The key the profile's value seals (empty when it does not open), or, with
// no value, the environment's.
std::string ServiceKeyFromSetting(const std::wstring& profileValue);
// The text to store as "OpenSubtitlesApiKey" for `key`.
std::string SealServiceKey(const std::string& key);

struct DownloadedSubtitle;

// What the providers and workers ask of the main window.
class ISubtitlesHost : public ISubtitlesPlayer {
 public:
  virtual SubtitlesSettings Settings() = 0;
  // Shows a modal error box (from a worker thread too).
  virtual void ShowError(const std::wstring& text) = 0;
  // Whether the computer is online (InternetGetConnectedState).
  virtual bool IsConnected() { return true; }
  // Sends one of the WM_SUBDL_ messages to the results dialog, synchronously.
  virtual LRESULT SendToDialog(UINT, WPARAM, LPARAM) { return 0; }
  // WM_APP + 12 to the main window: 1 when it loaded the file as a subtitle.
  virtual LRESULT LoadDownloadedSubtitle(DownloadedSubtitle&, WPARAM) { return 0; }
  // The application is closing: workers end without reporting.
  virtual bool IsClosing() { return false; }
  // Lets the main window's thread take the messages workers send it while it
  // waits for them to end (up to `milliseconds`).
  virtual void ProcessSentMessages(DWORD milliseconds) = 0;
};

// Receives the results of one search as the provider parses them.
class ISubtitlesResults {
 public:
  virtual ~ISubtitlesResults() = default;
  virtual void AddResult(SubtitlesInfo result) = 0;
};

class SubtitlesProvider : public std::enable_shared_from_this<SubtitlesProvider> {
 public:
  explicit SubtitlesProvider(SubtitleProviderList* list) : list(list) {}
  virtual ~SubtitlesProvider() = default;

  virtual std::string Name() const = 0;
  virtual std::string DisplayName() const = 0;
  virtual std::string Url() const = 0;
  virtual const std::set<std::string>& Languages() const = 0;
  // True when every bit of `mask` is a capability (1: accounts and login).
  virtual bool Flags(int mask) const = 0;
  virtual int Icon() const = 0;
  virtual int Search(SubtitlesInfo& info, ISubtitlesResults& results) = 0;
  virtual int Download(SubtitlesInfo& result) = 0;
  virtual bool NeedsLogin();
  virtual int Login(const std::string& userName, const std::string& password) = 0;
  virtual int LogOut() = 0;
  virtual int Hash(SubtitlesInfo& info) = 0;
  virtual std::string UserAgent() const = 0;
  bool HasUserName() const { return !userName.empty(); }

  // The stored password text, or with `decrypt` the password it keeps (empty
  // when it cannot be opened: another user's, or from another computer).
  std::string GetStoredPassword(bool decrypt) const;
  // With `encrypt` the password is sealed for this user first; without, the
  // text is kept as it is (a stored text read back from the settings).
  void SetPassword(const std::string& password, bool encrypt);
  // Logs in when no session is held; whether the provider may be used now.
  bool LoginWithStoredCredentials();
  // Fetches `url` into `out`: 1, or 2 with `lastStatus` telling why.
  int DownloadInternal(const std::string& url, const std::string& referrer, std::string& out);
  // The given codes, sorted, that the provider can search.
  std::vector<std::string> GetSupportedLanguages(std::vector<std::string> codes) const;

  int enabled = 0;
  std::string userName;
  SubtitleProviderList* list;
  int iconIndex = -1;
  int loginStatus = 0;  // 0 not tried, 1 failed, 2 without an account, 4 with an account
  std::atomic<DWORD> lastStatus{0};
  std::wstring token;

 protected:
  // Guards the session (token, loginStatus) of a provider two tasks share.
  std::recursive_mutex m_session;

 private:
  std::string m_password;
};

// The stored password text for a password (sealed for this user), and back.
std::string ProtectCredential(const std::string& plain);
std::string UnprotectCredential(const std::string& stored);

class SubtitlesTask;

class SubtitleProviderList {
 public:
  explicit SubtitleProviderList(ISubtitlesHost* host, ServiceConfig config = {});
  ~SubtitleProviderList();

  void CreateProviders();
  void LoadSettings(const std::wstring& settingsText);
  std::string SaveSettingsText() const;

  // Searches for the playing file (automatic: after it opened), or for a typed text.
  void StartSearch(bool automatic);
  void StartTextSearch(const std::wstring& text);
  // Downloads one result; `activate` goes with each file to the main window.
  void StartDownload(const SubtitlesInfo& result, int activate);
  // Tells every task and thread to stop; waits for nothing.
  void AbortAll();
  // Takes over a thread that works on the providers for someone who cannot
  // wait for it (an options page closed while it still asks the providers
  // their languages); `ended` tells whether it is done. It counts as a task:
  // the list joins it before it lets the providers go.
  void Adopt(std::thread work, std::function<bool()> ended);
  // Tasks still running, adopted work too (finished ones are joined).
  size_t RunningTasks();

  ISubtitlesHost* Host() const { return m_host; }
  const ServiceConfig& Config() const { return m_config; }
  bool Closing() const { return m_closing || (m_host && m_host->IsClosing()); }
  std::vector<std::shared_ptr<SubtitlesProvider>> Providers;

 private:
  void Start(std::unique_ptr<SubtitlesTask> task);
  void Reap();

  ISubtitlesHost* m_host;
  ServiceConfig m_config;
  std::mutex m_lock;
  std::vector<std::unique_ptr<SubtitlesTask>> m_tasks;
  struct AdoptedWork {
    std::thread thread;
    std::function<bool()> ended;
  };
  std::vector<AdoptedWork> m_adopted;
  std::atomic<bool> m_closing{false};
};

// The preferred subtitle languages as two-letter codes, in preference order.
std::vector<std::string> GetPreferredSubtitleLanguages(const std::wstring& languageOrder);

}  // namespace qmv::online
