// rc: compiles a resource script into a .res file.
//
//   rc [--cpp COMPILER] [-I DIR]... [-D NAME[=VALUE]]... [--language ID]
//      [--depfile FILE] -o OUTPUT.res SCRIPT.rc
//
// The script is preprocessed by the C++ compiler's preprocessor (with
// RC_INVOKED defined), so it can include the same headers as the code; the
// statements are then compiled as the Windows resource compiler compiles them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tools/rc/Compiler.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the
// preprocessor runs with this process's environment.
extern char** environ;

namespace {

// The defaults stand for switches that are not given; only output and script are required.
struct Arguments {
  std::string preprocessor = "c++";
  std::vector<std::string> includeDirs;
  std::vector<std::string> defines;
  std::string depfile;
  std::string output;
  std::string script;
  uint16_t language = 0x0409;
};

int Usage() {
  std::cerr << "usage: rc [--cpp COMPILER] [-I DIR]... [-D NAME[=VALUE]]... [--language ID] [--depfile FILE] "
               "-o OUTPUT.res SCRIPT.rc\n";
  return 2;
}

// Fails on an unknown switch, a switch without its value or a second script. The exact "-I" and
// "-D" are compared before their prefixes, so "-I dir" takes the next argument while "-Idir" is
// cut after two characters.
bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances the loop's own index, so the value is not read again as an argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--cpp") {
      if (!value(args.preprocessor)) return false;
    } else if (a == "-I") {
      std::string dir;
      if (!value(dir)) return false;
      args.includeDirs.push_back(dir);
    } else if (a.rfind("-I", 0) == 0) {
      args.includeDirs.push_back(a.substr(2));
    } else if (a == "-D") {
      std::string def;
      if (!value(def)) return false;
      args.defines.push_back(def);
    } else if (a.rfind("-D", 0) == 0) {
      args.defines.push_back(a.substr(2));
    } else if (a == "--language") {
      std::string id;
      if (!value(id)) return false;
      // Base 0 lets the prefix choose the radix: "0x407" and "1031" give the same language.
      args.language = static_cast<uint16_t>(std::stoul(id, nullptr, 0));
    } else if (a == "--depfile") {
      if (!value(args.depfile)) return false;
    } else if (a == "-o") {
      if (!value(args.output)) return false;
    } else if (!a.empty() && a[0] != '-' && args.script.empty()) {
      args.script = a;
    } else {
      return false;
    }
  }
  return !args.output.empty() && !args.script.empty();
}

// Runs the preprocessor and returns what it printed; false when it failed (it
// has said why on the standard error).
bool Preprocess(const Arguments& args, std::string& out) {
  // "-x c++" is needed because the compiler would not take an .rc file for C++ by its extension.
  std::vector<std::string> command = {args.preprocessor, "-E", "-x", "c++", "-std=c++20", "-DRC_INVOKED"};
  for (const auto& d : args.defines) command.push_back("-D" + d);
  for (const auto& dir : args.includeDirs) command.push_back("-I" + dir);
  if (!args.depfile.empty()) {
    // -MD writes the dependency rule while -E still prints the text; -MT makes the .res file the
    // rule's target.
    command.insert(command.end(), {"-MD", "-MF", args.depfile, "-MT", args.output});
  }
  command.push_back(args.script);
  std::vector<char*> argv;
  // These pointers lead into the strings of command, which must not change or grow until the spawn
  // is done.
  for (auto& s : command) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe becomes standard output. Standard error stays inherited, so the
  // preprocessor's messages reach the user directly.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  // The error number is the return value, not errno, hence strerror(spawned) below.
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    std::cerr << "rc: cannot run the preprocessor '" << args.preprocessor << "': " << std::strerror(spawned) << "\n";
    return false;
  }
  char buffer[65536];
  // Reads to the end before waiting: a child blocked on a full pipe would never exit. The end is
  // seen only because the parent has closed its own write end.
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A preprocessor killed by a signal counts as failed too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The text goes to a neighbouring file first, and the inner block closes that stream before the
  // rename puts it in place of path.
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
      return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Exits with 2 for bad arguments, 1 when a step fails and 0 on success.
int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) return Usage();
  std::string text;
  if (!Preprocess(args, text)) {
    std::cerr << "rc: preprocessing " << args.script << " failed\n";
    return 1;
  }
  qmv::rc::CompileInput input;
  input.preprocessed = std::move(text);
  input.mainFile = args.script;
  input.includeDirs = args.includeDirs;
  input.defaultLanguage = args.language;
  qmv::rc::CompileOutput output;
  try {
    output = qmv::rc::Compile(input);
  } catch (const qmv::rc::CompileError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  if (!WriteFile(args.output, qmv::rc::WriteResFile(output.resources))) {
    std::cerr << "rc: cannot write " << args.output << "\n";
    return 1;
  }
  if (!args.depfile.empty() && !output.filesRead.empty()) {
    // The preprocessor listed the headers; the files the statements read join
    // them in the same rule.
    std::string rule;
    {
      std::ifstream in(args.depfile);
      // Trailing newlines are stripped next, since a continuation can only join a rule whose last
      // line is still open.
      rule.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    while (!rule.empty() && (rule.back() == '\n' || rule.back() == ' ')) rule.pop_back();
    // With no rule to extend, one is started, such as "out.res:".
    if (rule.empty()) rule = args.output + ":";
    for (const auto& f : output.filesRead) {
      rule += " \\\n ";
      for (char c : f) {
        if (c == ' ') rule += '\\';
        rule += c;
      }
    }
    std::ofstream(args.depfile, std::ios::trunc) << rule << "\n";
  }
  return 0;
}
