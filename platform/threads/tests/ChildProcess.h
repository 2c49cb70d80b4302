// A second process for the tests that need one: the test binary started again
// with a role in its environment. The role runs before main (see
// ChildRoles.cpp), reads commands line by line from its stdin and answers on
// its stdout, and the process ends without running any test.
#pragma once

#include <sys/types.h>

#include <string>

namespace qmv::threads_test {

class ChildProcess {
 public:
  // Starts the role with the given argument (both passed in the environment).
  ChildProcess(const std::string& role, const std::string& argument);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  void Send(const std::string& line);
  // The next line of the child's output, without the newline; "<eof>" when the
  // child closed its output, "<timeout>" after 10 s of silence.
  std::string ReadLine();
  // Sends `line` and returns the answer.
  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }
  // Waits for the child and returns its exit status (waitpid's raw status).
  int Reap();

 private:
  pid_t m_pid = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
  std::string m_buffer;
  bool m_reaped = false;
};

}  // namespace qmv::threads_test
