#include "support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace {

// Runs `body` (given the descriptor of `dir`) in a child that has become
// kOtherUser; true when it ended with 0. The directory is opened before,
// so that the other user needs no way through the directories above it.
// Only calls that are safe after fork run in the child: the test programs
// may have threads.
template <class Body>
bool asOtherUser(const fs::path& dir, Body&& body) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(dirFd);
    return false;
  }
  if (pid == 0) {
    ::umask(0);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    ::_exit(body(dirFd) ? 0 : 1);
  }
  ::close(dirFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool canActAsOtherUser() { return ::geteuid() == 0; }

void makeSharedDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, static_cast<fs::perms>(01777));
}

bool makeFileAsOtherUser(const fs::path& path, const std::string& text, mode_t mode) {
  const std::string name = path.filename().string();
  return asOtherUser(path.parent_path(), [&](int dir) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fchmod(fd, mode) == 0 && ok;
    return ::close(fd) == 0 && ok;
  });
}

bool makeFifoAsOtherUser(const fs::path& path, mode_t mode) {
  const std::string name = path.filename().string();
  return asOtherUser(path.parent_path(), [&](int dir) {
    return ::mkfifoat(dir, name.c_str(), mode) == 0 && ::fchmodat(dir, name.c_str(), mode, 0) == 0;
  });
}
