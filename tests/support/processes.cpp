/*
 * Forks the children around one shared pipe. Each child blocks reading the pipe until the parent,
 * after the last fork, closes both of its ends, so that all the bodies start together.
 */
#include "support/processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

bool runInProcesses(int count, const std::function<void(int)>& body) {
  int gate[2];
  if (pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    // A failed fork stops the forking; the children already made still run and are waited for, but
    // the result is false.
    if (pid < 0) break;
    if (pid == 0) {
      // The child drops its copy of the write end; otherwise the read would never see end of file.
      close(gate[1]);
      char c;
      // The gate opens when the parent closes its end.
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      int status = 0;
      try {
        body(i);
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  bool ok = static_cast<int>(children.size()) == count;
  for (const pid_t pid : children) {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}
