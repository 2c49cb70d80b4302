/*
 * Starts the running binary again as a child process and talks to it over two pipes, one line at a
 * time. Bytes that arrive after a newline stay in m_buffer for the next ReadLine. Reap closes the
 * command pipe before it waits, so that a child reading to the end of its input can finish; a
 * child never reaped is killed by the destructor.
 */
#include "platform/threads/tests/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace qmv::threads_test {

ChildProcess::ChildProcess(const std::string& role, const std::string& argument) {
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps the parent's ends out of the child, which would otherwise hold its own stdin
  // open and never see its end. The dup2 copies on 0 and 1 do not carry the flag.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back("QMV_THREADS_CHILD_ROLE=" + role);
  environment.push_back("QMV_THREADS_CHILD_ARG=" + argument);
  // Pointers are taken only once environment is complete, since a later push_back could move the
  // strings.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  if (posix_spawn(&m_pid, program, &actions, nullptr, argv, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  // If the parent kept the child's write end, ReadLine could never see "<eof>".
  close(toChild[0]);
  close(fromChild[1]);
  m_toChild = toChild[1];
  m_fromChild = fromChild[0];
}

ChildProcess::~ChildProcess() {
  if (m_toChild >= 0) close(m_toChild);
  if (m_fromChild >= 0) close(m_fromChild);
  if (!m_reaped && m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

void ChildProcess::Send(const std::string& line) {
  std::string text = line + "\n";
  ssize_t written = write(m_toChild, text.data(), text.size());
  (void)written;
}

std::string ChildProcess::ReadLine() {
  for (;;) {
    auto end = m_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    pollfd entry = {m_fromChild, POLLIN, 0};
    if (poll(&entry, 1, 10000) != 1) return "<timeout>";
    char chunk[256];
    ssize_t got = read(m_fromChild, chunk, sizeof chunk);
    if (got <= 0) return "<eof>";
    m_buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

int ChildProcess::Reap() {
  close(m_toChild);
  m_toChild = -1;
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_reaped = true;
  return status;
}

}  // namespace qmv::threads_test
