// The one online provider: the REST service's version 1 interface.
#pragma once

#include "online/SubtitlesProvider.h"

namespace qmv::online {

// The service's answers, read as the provider reads them (also for the fuzz
// target): an answer that does not parse lacks every member.
// Search: 1 when "data" is an array (each element with a file id goes to
// `results`, counted in `found`), else 2.
int ParseSearchReply(const std::string& body, ISubtitlesResults& results, int& found);
bool ParseLoginToken(const std::string& body, std::string& token);
bool ParseReplyMessage(const std::string& body, std::string& message);
bool ParseDownloadLink(const std::string& body, std::string& link);

class OpenSubtitles2 : public SubtitlesProvider {
 public:
  using SubtitlesProvider::SubtitlesProvider;
  ~OpenSubtitles2() override;

  std::string Name() const override { return "OpenSubtitles2"; }
  std::string DisplayName() const override { return "opensubtitles.com"; }
  std::string Url() const override { return "https://www.opensubtitles.com"; }
  const std::set<std::string>& Languages() const override;
  bool Flags(int mask) const override { return (mask & ~3) == 0; }
  int Icon() const override { return 21001; }
  int Search(SubtitlesInfo& info, ISubtitlesResults& results) override;
  int Download(SubtitlesInfo& result) override;
  int Login(const std::string& userName, const std::string& password) override;
  int LogOut() override;
  int Hash(SubtitlesInfo& info) override;
  // The player's name and version; QMV-ZUreda names the player core.
  std::string UserAgent() const override;

  // Whether an application key is set and the endpoint may carry it.
  bool IsConfigured() const;

 private:
  struct Reply {
    DWORD status = 0;
    std::string body;
  };
  // One call; false with a logged "Exception" for a network failure.
  bool Call(const char* function, const wchar_t* verb, const std::wstring& path, const std::wstring& headers,
            const std::string& body, int connectTimeout, Reply& reply);
  bool CallApiResponse(const Reply& reply);
  std::wstring KeyHeader() const;
  // Says once per run that the service has no key.
  void ReportNotConfigured();
  bool m_toldNotConfigured = false;
};

}  // namespace qmv::online
