/*
 * Captures trace manager output for tests in two ways. TraceCapture initializes the trace manager
 * itself, opens each given module with its mask and registers a hook that appends every line to
 * one file-scope vector shared by all TraceCapture objects. Its destructor shuts the manager down,
 * sets the handles to -1 and restores the header flag. RunningTraceCapture instead points an
 * already running manager's output at a temporary file and widens one module's mask, restoring
 * both on destruction, and reads the file past an offset that clear() advances.
 */
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

namespace {
std::vector<std::string> gCaptured;
void captureLine(uint32_t, const char* text) { gCaptured.emplace_back(text); }
}  // namespace

std::string dumpedOctets(const std::string& traceText) {
  // A row needs a hex offset, a colon, two-digit groups each followed by a space, then spaces and
  // a bar; only the groups are captured, so "0000: 03 00   |  .." yields two octets and the text
  // column is ignored.
  static const std::regex row(R"(^ *[0-9a-f]+: ((?:[0-9a-f]{2} )+) *  \|  )");
  std::string octets;
  std::istringstream in(traceText);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, row)) continue;
    const std::string bytes = m[1];
    for (size_t i = 0; i + 2 <= bytes.size(); i += 3)
      octets += static_cast<char>(std::stoi(bytes.substr(i, 2), nullptr, 16));
  }
  return octets;
}

TraceCapture::TraceCapture(std::initializer_list<Module> modules) {
  // The header setting is saved here and restored by the destructor; it is forced to 1 while the
  // capture lives.
  savedHeader_ = bConfigInfoTraced;
  bConfigInfoTraced = 1;
  EXPECT_EQ(tm_init(static_cast<int32_t>(modules.size())), 1);
  for (const Module& m : modules) {
    // Option names must differ between modules.
    const std::string optName = "test" + std::to_string(handles_.size());
    *m.handle = tm_open(m.prefix, optName.c_str());
    tm_setMask(*m.handle, m.mask);
    handles_.push_back(m.handle);
  }
  EXPECT_EQ(tm_register(4096, captureLine), 1);
  // Cleared after setup, so only lines traced after construction are kept.
  gCaptured.clear();
}

TraceCapture::~TraceCapture() {
  tm_shutdown();
  tmOutFunc = nullptr;
  for (TmHandle* h : handles_) *h = -1;
  bConfigInfoTraced = savedHeader_;
  gCaptured.clear();
}

const std::vector<std::string>& TraceCapture::lines() const { return gCaptured; }

size_t TraceCapture::count(const std::string& text) const {
  size_t n = 0;
  for (const std::string& l : gCaptured)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

void TraceCapture::clear() { gCaptured.clear(); }

RunningTraceCapture::RunningTraceCapture(TmHandle handle, uint32_t mask) : handle_(handle) {
  // The current mask is rebuilt by querying each of the 32 bits in turn, since the destructor puts
  // exactly that mask back.
  for (uint32_t bit = 1; bit != 0; bit <<= 1)
    if (_tm_query(handle, bit) != 0) savedMask_ |= bit;
  savedFile_ = sTmFileName;
  char name[] = "/tmp/trace_captureXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  file_ = name;
  // The mkstemp file is closed at once; only its unique name is needed for the trace output.
  tm_output(file_.c_str(), 1, 0);
  tm_setMask(handle, savedMask_ | mask);
}

RunningTraceCapture::~RunningTraceCapture() {
  tm_setMask(handle_, savedMask_);
  tm_output(savedFile_.c_str(), 1, 0);
  std::remove(file_.c_str());
}

std::string RunningTraceCapture::text() const {
  std::ifstream in(file_, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the part past seen_ is returned; a file shorter than that, or missing, gives an empty
  // string.
  return seen_ < all.size() ? all.substr(seen_) : std::string();
}

bool RunningTraceCapture::contains(const std::string& t) const { return text().find(t) != std::string::npos; }

// Moves the offset past everything written so far, without truncating the file.
void RunningTraceCapture::clear() { seen_ += text().size(); }
