/*
 * Runs ODBC client programs in a sandbox: a temporary directory holding odbcinst.ini, odbc.ini and
 * mirodel.ini, which the child finds through environment variables. run copies the test's
 * environment with those variables set and spawns the program in that directory. The program's
 * input comes from a memory file, and its stdout and stderr go to pipes. run reads both pipes
 * until they close or a deadline passes, then reports the exit status. expectCleanRun checks that
 * output for sanitizer reports and the status for an end by signal.
 */
#include "support/odbc_apps.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Set by the build: the sanitizer runtimes (colon-separated) when the
// library is built with them, else empty.
#ifndef RDA_SANITIZER_PRELOAD
#define RDA_SANITIZER_PRELOAD ""
#endif

// Builds the child's environment from this process's, keyed by name so each variable appears once;
// entries without '=' are dropped. extra is applied last, so it overrides everything set here.
std::vector<std::string> environment(const fs::path& dir, bool preload,
                                     const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  env["ODBCSYSINI"] = dir.string();
  env["ODBCINI"] = (dir / "odbc.ini").string();
  env["HOME"] = dir.string();
  env["MIRODEL_INI"] = (dir / "mirodel.ini").string();
  env["LC_ALL"] = "C.UTF-8";
  env.erase("ODBCINSTINI");
  const std::string runtimes = RDA_SANITIZER_PRELOAD;
  // LD_PRELOAD carries the sanitizer runtimes only when asked and when the build named some; leak
  // reports are then turned off.
  if (preload && !runtimes.empty()) {
    env["LD_PRELOAD"] = runtimes;
    env["ASAN_OPTIONS"] = "detect_leaks=0";
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

OdbcAppSandbox::OdbcAppSandbox(const std::string& driverPath, const std::string& dsn, const std::string& mirodel) {
  std::string tmpl = (fs::temp_directory_path() / "rdaodbcXXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // Each stream is a temporary, flushed and closed at the end of its statement, before the
  // constructor returns.
  std::ofstream(dir_ / "odbcinst.ini") << "[rdadriver]\nDescription=RDA driver under test\nDriver=" << driverPath
                                       << "\n";
  std::ofstream(dir_ / "odbc.ini") << "[" << dsn << "]\nDriver=rdadriver\nDescription=RDA data source under test\n";
  std::ofstream(dir_ / "mirodel.ini") << mirodel;
}

OdbcAppSandbox::~OdbcAppSandbox() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string OdbcAppSandbox::traceSection() const {
  return "[JDBC]\nTraceOptions=2\nCLITraceOptions=2\nTraceFile=" + traceFile().string() + "\n";
}

std::string OdbcAppSandbox::trace() const {
  std::ifstream in(traceFile());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramRun OdbcAppSandbox::run(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit, bool preloadSanitizer) const {
  ProgramRun result;
  // The input goes whole into a memory file the program reads as its
  // standard input: a pipe would hold only 64 KiB of it written before the
  // program starts (a long random program run is more).
  const int in = memfd_create("odbc-app-input", MFD_CLOEXEC);
  if (in < 0) return result;
  for (size_t done = 0; done < input.size();) {
    const ssize_t n = write(in, input.data() + done, input.size() - done);
    if (n <= 0) {
      close(in);
      return result;
    }
    done += static_cast<size_t>(n);
  }
  // The child's stdin shares this descriptor's file offset, so the offset goes back to the start
  // after the writes.
  lseek(in, 0, SEEK_SET);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    close(in);
    return result;
  }
  std::vector<std::string> env = environment(dir_, preloadSanitizer, extraEnv_);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child closes its inherited pipe ends after the dup2s, keeping only descriptors 0, 1 and 2
  // for them.
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  // SIGPIPE at its default action, as a program started from a shell has
  // it, whatever this process does with it: a write to a pipe whose reader
  // has left ends such a program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  // The parent drops its write ends so each read pipe reports end of file once the child and
  // anything it started close theirs.
  close(out[1]);
  close(err[1]);

  const auto until = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // open counts streams not yet at end of file; a failed spawn leaves 0 and skips the loop.
  int open = spawned == 0 ? 2 : 0;
  bool killed = false;
  while (open > 0) {
    // Time left is worked out again on each pass, so the poll timeout shrinks towards the
    // deadline; when it runs out the child gets SIGKILL.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // A timeout or an interrupted poll just goes round again to check the deadline.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        // A read of 0 or an error closes that stream; poll ignores a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A killed run reports -1. A run ended by a signal reports 128 plus its number, as a shell
  // would: SIGSEGV (11) gives 139.
  if (killed) result.status = -1;
  else if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

void expectCleanRun(const ProgramRun& r, const std::string& what) {
  EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << what << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
  EXPECT_EQ(r.err.find("WARNING: ThreadSanitizer"), std::string::npos) << what << r.err;
  // run maps an end by signal to 128 and up, so this fails such a run as well as an exit code of
  // 128 or more.
  EXPECT_LT(r.status, 128) << what << r.out << r.err;
}
