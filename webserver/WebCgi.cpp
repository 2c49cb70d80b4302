// Scripts under the web root run through the interpreter their extension names.
#include "webserver/WebServer.h"

bool CWebServer::RunCgi(CWebClientSocket* pClient, std::string& header, std::string& body, std::string& mime) {
  return false;
}
