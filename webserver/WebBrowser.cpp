// The file browser: folders and files inside the configured folders, and the
// file a link names handed to the player.
#include "webserver/WebServer.h"

bool CWebClientSocket::ServeBrowser(std::string& header, std::string& body, std::string& mime) { return false; }
bool CWebClientSocket::ServeBrowseJson(std::string& header, std::string& body, std::string& mime) { return false; }
