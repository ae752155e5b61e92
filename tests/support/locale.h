// Pins a locale for the lifetime of the object and puts the old one back.
#pragma once

#include <clocale>
#include <string>

class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// The directory of locales that the machine may not have, compiled with
// localedef once per process into a temporary directory (removed at exit):
// `name` is "de_DE.UTF-8" or "de_DE.ISO-8859-1", compiled on first use.
// Empty when it cannot be made. Programs find it through LOCPATH.
std::string compiledLocaleDir(const std::string& name);

// For the lifetime of the object LOCPATH names that directory and the
// compiled locale `name` is in force; both are put back afterwards.
class PrivateLocale {
 public:
  explicit PrivateLocale(const std::string& name);
  ~PrivateLocale();
  PrivateLocale(const PrivateLocale&) = delete;
  PrivateLocale& operator=(const PrivateLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool used_ = false;
  bool hadLocPath_ = false;
  std::string savedLocPath_;
  std::string savedLocale_;
  bool ok_ = false;
};

// A locale whose decimal point is a comma (de_DE.UTF-8).
class CommaLocale : public PrivateLocale {
 public:
  CommaLocale() : PrivateLocale("de_DE.UTF-8") {}
};

// A locale whose code set is Latin-1 (de_DE.ISO-8859-1).
class Latin1Locale : public PrivateLocale {
 public:
  Latin1Locale() : PrivateLocale("de_DE.ISO-8859-1") {}
};
