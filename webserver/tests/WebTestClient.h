// A plain HTTP client for the tests: sends bytes as given and reads the whole
// answer until the server closes the connection.
#pragma once

#include <map>
#include <string>

struct HttpAnswer {
  bool received = false;  // false when the connection closed without a byte
  std::string raw;
  std::string statusLine;
  std::string header;                         // header lines as sent, each ending in CR LF
  std::map<std::string, std::string> fields;  // lower-case name to trimmed value
  std::string body;
  int status = 0;
  std::string Field(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

// A connected socket to 127.0.0.1:port; -1 on failure. A receive buffer size
// above 0 is set before connecting, so the window is small from the start.
int ConnectTo(int port, int receiveBuffer = 0);
bool SendAll(int fd, const std::string& bytes);
// Reads until the peer closes.
std::string ReadAll(int fd);
HttpAnswer ParseAnswer(const std::string& raw);
HttpAnswer Exchange(int port, const std::string& request);
HttpAnswer Get(int port, const std::string& target, const std::string& extraHeaders = "");
HttpAnswer Post(int port, const std::string& target, const std::string& form, const std::string& extraHeaders = "");
// A port nobody listens on now (the system's choice for a socket of ours on
// the loopback address); 0 when none could be had.
int FreeLoopbackPort();
// The value of a JSON string field, as the status answer writes it; empty
// when it is not there.
std::string JsonStringField(const std::string& json, const std::string& name);
