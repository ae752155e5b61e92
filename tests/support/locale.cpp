/*
 * Compiles locales with localedef into one temporary directory per process. The directory is made
 * on first use by a function-local static and removed when the process exits. PrivateLocale points
 * LOCPATH there and switches to the compiled locale, saving both settings and putting them back.
 */
#include "support/locale.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The directory holding the compiled locales; empty when it cannot be made.
class CompiledLocales {
 public:
  CompiledLocales() {
    std::error_code ec;
    // The process id in the name keeps concurrent test processes apart.
    const auto dir = std::filesystem::temp_directory_path(ec) / ("rda_locale_" + std::to_string(getpid()));
    if (ec || !std::filesystem::create_directories(dir, ec)) return;
    dir_ = dir.string();
  }
  ~CompiledLocales() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // The directory once `name` (language_TERRITORY.CHARMAP) is compiled into
  // it; empty when it cannot be.
  std::string with(const std::string& name) {
    // The lock keeps two threads from compiling into the same target at once.
    std::lock_guard<std::mutex> lock(mutex_);
    if (dir_.empty()) return "";
    std::error_code ec;
    const auto target = std::filesystem::path(dir_) / name;
    // An LC_CTYPE file in the target shows the locale is compiled. localedef's exit status is
    // ignored, and the same file decides afterwards.
    if (!std::filesystem::exists(target / "LC_CTYPE", ec)) {
      const size_t dot = name.find('.');
      if (dot == std::string::npos) return "";
      // The name splits at its first dot: de_DE.UTF-8 gives -i de_DE -f UTF-8.
      const std::string cmd = "localedef -i '" + name.substr(0, dot) + "' -f '" + name.substr(dot + 1) + "' '" +
                              target.string() + "' >/dev/null 2>&1";
      (void)std::system(cmd.c_str());
      if (!std::filesystem::exists(target / "LC_CTYPE", ec)) return "";
    }
    return dir_;
  }

 private:
  std::mutex mutex_;
  std::string dir_;
};

CompiledLocales& compiled() {
  static CompiledLocales once;
  return once;
}

}  // namespace

std::string compiledLocaleDir(const std::string& name) { return compiled().with(name); }

PrivateLocale::PrivateLocale(const std::string& name) {
  const std::string dir = compiledLocaleDir(name);
  // Without the directory nothing is changed: ok() stays false and the destructor does nothing.
  if (dir.empty()) return;
  used_ = true;
  if (const char* old = std::getenv("LOCPATH")) {
    hadLocPath_ = true;
    savedLocPath_ = old;
  }
  // Copied into a string because the text setlocale returns can be overwritten by its next call.
  savedLocale_ = std::setlocale(LC_ALL, nullptr);
  setenv("LOCPATH", dir.c_str(), 1);
  ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

PrivateLocale::~PrivateLocale() {
  if (!used_) return;
  std::setlocale(LC_ALL, savedLocale_.c_str());
  if (hadLocPath_) setenv("LOCPATH", savedLocPath_.c_str(), 1);
  else unsetenv("LOCPATH");
}
