/* Preloaded into a fuzz target by its replay test: every folder mkdtemp
 * makes gets a name whose last character is 'X', as one name in 62 does by
 * chance. A target that tells by the name whether the call made the folder
 * then takes the made folder for one never made. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

__attribute__((visibility("default"))) char* mkdtemp(char* template_) {
  char* (*real)(char*) = (char* (*)(char*))dlsym(RTLD_NEXT, "mkdtemp");
  if (real == NULL) {
    errno = ENOSYS;
    return NULL;
  }
  char* made = real(template_);
  if (made == NULL) return NULL;
  const size_t n = strlen(made);
  if (n == 0 || made[n - 1] == 'X') return made;
  const char last = made[n - 1];
  made[n - 1] = 'X';
  if (mkdir(made, 0700) != 0) {
    /* A folder of that name is there already: the call fails as mkdtemp's
     * own do when every name is taken. */
    const int saved = errno;
    made[n - 1] = last;
    rmdir(made);
    errno = saved;
    return NULL;
  }
  made[n - 1] = last;
  rmdir(made);
  made[n - 1] = 'X';
  return made;
}
