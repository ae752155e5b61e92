/*
 * Makes a private temporary working directory and unsets the listed variables for one test, then
 * puts back the variables, the old directory and the cleared flag when the sandbox goes.
 */
#include "support/sandbox.h"

#include <cstdlib>
#include <stdexcept>

#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"

namespace fs = std::filesystem;

ConfigSandbox::ConfigSandbox(std::initializer_list<const char*> unsetVars) {
  // mkdtemp fills in the trailing XXXXXX in place, so the template has to be a writable string and
  // dir_ is taken from it only after the call.
  std::string tmpl = (fs::temp_directory_path() / "rdacfgXXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  savedCwd_ = fs::current_path();
  for (const char* v : unsetVars) {
    const char* val = std::getenv(v);
    // A variable that was not set is saved as nullopt, so the destructor unsets it again rather
    // than setting it to an empty value.
    saved_.emplace_back(v, val != nullptr ? std::optional<std::string>(val) : std::nullopt);
    unsetenv(v);
  }
  fs::current_path(dir_);
  gMirodelConfig_Found = 0;
  qv_forgetConfigNotes();
}

ConfigSandbox::~ConfigSandbox() {
  std::error_code ec;
  fs::current_path(savedCwd_, ec);
  for (auto& [name, val] : saved_) {
    if (val) setenv(name.c_str(), val->c_str(), 1);
    else unsetenv(name.c_str());
  }
  fs::remove_all(dir_, ec);
  gMirodelConfig_Found = 0;
}
