#include "online/SubtitlesProvider.h"

#include <algorithm>
#include <cstdlib>

#include "common/LanguageCodes.h"
#include "online/OnlineText.h"
#include "online/OpenSubtitles.h"
#include "online/SealedText.h"
#include "online/SubtitlesDownload.h"
#include "online/SubtitlesLog.h"
#include "online/SubtitlesTasks.h"
#include "platform/base/utf.h"

namespace qmv::online {

namespace {

// Each secret has its own entropy, so no other program of the user, nor the
// other secret's place, opens it by accident.
const char kPasswordEntropy[] = "QMV-SENQ online subtitles password";
const char kKeyEntropy[] = "QMV-SENQ online subtitles application key";

}  // namespace

std::string ProtectCredential(const std::string& plain) {
  return SealUserSecret(plain, kPasswordEntropy, L"Online subtitles password");
}

std::string UnprotectCredential(const std::string& stored) { return UnsealUserSecret(stored, kPasswordEntropy); }

std::string SealServiceKey(const std::string& key) {
  return SealUserSecret(key, kKeyEntropy, L"Online subtitles application key");
}

std::string ServiceKeyFromSetting(const std::wstring& profileValue) {
  // The profile keeps the key sealed, so neither an export of the settings nor
  // another user's account gives it away; a text that does not open is no key.
  if (!profileValue.empty()) return UnsealUserSecret(qmv::platform::WideToUtf8(profileValue), kKeyEntropy);
  const char* key = std::getenv("QMV_OPENSUBTITLES_API_KEY");
  return key ? key : "";
}

bool SubtitlesProvider::NeedsLogin() {
  std::lock_guard guard(m_session);
  return token.empty();
}

std::string SubtitlesProvider::GetStoredPassword(bool decrypt) const {
  return decrypt ? UnprotectCredential(m_password) : m_password;
}

void SubtitlesProvider::SetPassword(const std::string& password, bool encrypt) {
  m_password = encrypt ? ProtectCredential(password) : password;
}

bool SubtitlesProvider::LoginWithStoredCredentials() {
  std::lock_guard guard(m_session);
  if (NeedsLogin()) {
    switch (Login(userName, GetStoredPassword(true))) {
      case kSucceeded:
        loginStatus = userName.empty() ? 2 : 4;
        break;
      case kNothingDone:
        loginStatus = 2;
        break;
      default:
        loginStatus = 1;
        break;
    }
  }
  return loginStatus == 2 || loginStatus == 4;
}

int SubtitlesProvider::DownloadInternal(const std::string& url, const std::string& referrer, std::string& out) {
  std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", UserAgent()}, {"Referer", referrer}};
  DWORD status = 0;
  DownloadUrlToString(url, headers, out, status);
  lastStatus = status;
  if (status == 200) return kSucceeded;
  WriteSubtitlesLog("SubtitlesProvider::DownloadInternal", L"FAILED, server response code = %lu\n",
                    static_cast<unsigned long>(status));
  return kFailed;
}

std::vector<std::string> SubtitlesProvider::GetSupportedLanguages(std::vector<std::string> codes) const {
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> supported;
  for (const std::string& code : codes)
    if (Languages().count(code)) supported.push_back(code);
  return supported;
}

SubtitleProviderList::SubtitleProviderList(ISubtitlesHost* host, ServiceConfig config)
    : m_host(host), m_config(std::move(config)) {}

// Records of results may keep a provider beyond the list: it is logged out
// now and no longer reaches the list.
SubtitleProviderList::~SubtitleProviderList() {
  // Workers never outlive the list: they are stopped and joined here, while
  // the messages they send this thread are still taken.
  m_closing = true;
  AbortAll();
  while (RunningTasks() && m_host) m_host->ProcessSentMessages(20);
  Reap();  // joins every task now that the list is closing
  for (const auto& provider : Providers) {
    provider->LogOut();
    provider->list = nullptr;
  }
}

void SubtitleProviderList::CreateProviders() { Providers.push_back(std::make_shared<OpenSubtitles2>(this)); }

void SubtitleProviderList::LoadSettings(const std::wstring& settingsText) {
  static const std::regex record = MakePattern("<[|]([^|]*?)[|]([^|]*?)[|]([^|]*?)[|]([^|]*?)[|]([^|]*?)[|]>");
  std::vector<std::vector<std::string>> matches;
  // RegexFindAll leaves out a group that is the whole match, which a record never is.
  RegexFindAll(record, qmv::platform::WideToUtf8(settingsText), matches);
  size_t skipped = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    const auto& groups = matches[k];
    if (groups.size() != 5) continue;
    auto it = std::find_if(Providers.begin(), Providers.end(), [&](const auto& p) { return p->Name() == groups[0]; });
    if (it == Providers.end()) {
      ++skipped;
      continue;
    }
    (*it)->userName = groups[1];
    (*it)->SetPassword(groups[2], false);
    (*it)->enabled = std::atoi(groups[3].c_str());
    const size_t place = std::min(Providers.size() - 1, k - skipped);
    std::iter_swap(it, Providers.begin() + static_cast<long>(place));
  }
}

std::string SubtitleProviderList::SaveSettingsText() const {
  std::string text;
  for (const auto& p : Providers)
    text += "<|" + p->Name() + "|" + p->userName + "|" + p->GetStoredPassword(false) + "|" +
            std::to_string(p->enabled) + "|0|>";
  return text;
}

std::vector<std::string> GetPreferredSubtitleLanguages(const std::wstring& languageOrder) {
  std::vector<std::string> codes;
  for (const std::string& token : SplitAtAnyOf(qmv::platform::WideToUtf8(languageOrder), ",; ")) {
    if (token.size() > 2) {
      const CStringA code = Iso6392ToIso6391(token.c_str());
      if (!code.IsEmpty()) codes.emplace_back(code.GetString());
    } else if (token.size() == 2 && !LanguageNameFromIso6391(LowerAscii(token).c_str()).IsEmpty()) {
      codes.push_back(token);
    }
  }
  return codes;
}

}  // namespace qmv::online
