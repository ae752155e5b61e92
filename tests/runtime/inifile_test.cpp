/*
 * Checks the INI profile reader and writer through their public functions: the line classifiers
 * and line reader, string, integer and section-listing reads, per-thread read scopes and kept
 * reads, and the writer's placement rules and failure behaviour. Most tests use the IniFile
 * fixture, which gives each test its own temporary directory and writes, reads and lists files
 * there with plain streams, so results are compared with the bytes on disk. Table-driven tests
 * rewrite the same file for each case before the call. Failures that need another user or a file
 * size limit run the write in a death-test child and check only its exit code and the file left
 * behind.
 */
#include "src/runtime/inifile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/locale.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A fresh directory for the files of one test, and the "C" locale for the
// case-insensitive compares; both are put back afterwards.
class IniFile : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the string's own buffer, so tmpl holds the created directory's
  // name afterwards; a failed ASSERT here skips the test body.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "initestXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // The directory's mode is put back first because some tests make it read-only (0555), and
  // remove_all could not delete its entries then; the error_code overload keeps a failed cleanup
  // from throwing.
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // An empty name gives the directory itself followed by a slash, which one test uses to pass a
  // directory as the file.
  std::string path(const std::string& name = "test.ini") const { return dir_ + "/" + name; }

  // Binary mode and truncation write CR, NUL and byte-order-mark bytes exactly as given and leave
  // nothing of a longer earlier content.
  void put(const std::string& content, const std::string& name = "test.ini") const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << content;
  }

  // Reads the raw bytes, NUL included, so the writer's output can be compared exactly.
  std::string contents(const std::string& name = "test.ini") const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The order of directory_iterator is unspecified; the tests compare only against a single name,
  // so order does not matter.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  // The value as the caller sees it, and the call's result.
  std::string get(const char* section, const char* key, const char* def = "DEF", int32_t* result = nullptr,
                  const std::string& name = "test.ini") const {
    // Filled with 0x7F so that no byte the reader did not write is zero; the returned string ends
    // only at a terminator the reader stored.
    char buf[1200];
    std::memset(buf, 0x7F, sizeof buf);
    // The 1200-byte buffer is larger than the 1021-byte value of the long-line test, so no case
    // here is cut.
    const int32_t r = GetPrivateProfileString(section, key, def, buf, sizeof buf, path(name).c_str());
    if (result != nullptr) *result = r;
    return buf;
  }

  std::string dir_;
  // Constructed with the fixture, before SetUp, so every call in a test runs under the "C" locale.
  LocaleGuard locale_{"C"};
};

// Child-process bodies: each ends the child with 0 when the writer answered
// 0, 1 when it answered otherwise, 3 when the set-up failed.

// Writes as an unprivileged user (gives up root first, so that permissions
// apply).
[[noreturn]] void writeUnprivileged(const std::string& file) {
  // Root ignores permission bits, so a root child changes to an unprivileged group and user first;
  // setgid comes before setuid because once the user is changed the group can no longer be
  // changed.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
  // std::_Exit ends the child without running atexit handlers or static destructors.
  std::_Exit(WritePrivateProfileString("A", "k", "2", file.c_str()) == 0 ? 0 : 1);
}

// Writes under a file size limit of `limit` bytes, so that a longer write
// fails half-way.
[[noreturn]] void writeUnderSizeLimit(const std::string& file, rlim_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored above, passing the limit makes the write call fail with EFBIG instead of
  // killing the child; soft and hard limits are both set to limit.
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = limit;
  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(3);
  // The tests expect exit code 0 here, meaning the writer reported failure.
  std::_Exit(WritePrivateProfileString("B", "k", "2", file.c_str()) == 0 ? 0 : 1);
}

// The table shows what counts as a comment: an empty line, spaces only, or spaces then ';'. A tab,
// '#' or CR makes the line no comment, and a null pointer gives 0.
TEST(IniClassify, CommentLinesAreBlankOrSemicolonLinesWithBlanksOnly) {
  struct Case {
    const char* line;
    int comment;
  } cases[] = {
      {"", 1}, {"   ", 1}, {";x", 1}, {"   ; x", 1}, {"#x", 0}, {"\t;x", 0}, {"\t", 0}, {"k=v", 0}, {"\r", 0},
  };
  // Printing the line names the failing case.
  for (const auto& c : cases) EXPECT_EQ(IsCommentLine(c.line), c.comment) << '"' << c.line << '"';
  EXPECT_EQ(IsCommentLine(nullptr), 0);
}

// After leading spaces only, never tabs, '[' must come first with a ']' somewhere after it; text
// after the ']' is allowed and "[]" counts as a header.
TEST(IniClassify, NewSectionNeedsBracketFirstAndClosingBracketLater) {
  struct Case {
    const char* line;
    int header;
  } cases[] = {
      {"[a]", 1}, {"  [a] trailing", 1}, {"[]", 1}, {"[a", 0}, {"a[b]", 0}, {"\t[a]", 0}, {"", 0}, {"]", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNewSection(c.line), c.header) << '"' << c.line << '"';
  EXPECT_EQ(IsNewSection(nullptr), 0);
}

TEST(IniClassify, BlankStripCutsTrailingSpacesAndSkipsLeadingOnes) {
  char a[] = "  a b  ";
  // BlankStrip returns a pointer into the same array past the leading spaces and writes a
  // terminator over the first trailing space.
  char* s = BlankStrip(a);
  EXPECT_STREQ(s, "a b");
  EXPECT_EQ(s, a + 2);
  // In "  a b  ", 'a' is at index 2 and 'b' at 4, so index 5 is the first trailing space.
  EXPECT_EQ(a[5], '\0');  // trailing blanks overwritten in place

  char blanks[] = "   ";
  EXPECT_STREQ(BlankStrip(blanks), "");
  char tabs[] = "\ta\t";
  EXPECT_STREQ(BlankStrip(tabs), "\ta\t");  // a tab is not a blank
  // A null pointer comes back as null.
  EXPECT_EQ(BlankStrip(nullptr), nullptr);
}

TEST_F(IniFile, LineReaderStopsAfterLineFeedAndLeavesTheRestUnread) {
  put("ab\ncdef\nlast");
  const int fd = ::open(path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[8];
  // The result is the count of bytes stored, line feed included: 3 for "ab\n".
  EXPECT_EQ(qv_gets(buf, sizeof buf, fd), 3);
  EXPECT_STREQ(buf, "ab\n");
  // An lseek of 0 from SEEK_CUR returns the current offset; 3 shows exactly "ab\n" was consumed.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);  // nothing read beyond the line
  // A size of 4 stores at most 3 bytes plus the terminator, and the next call resumes at "f\n".
  EXPECT_EQ(qv_gets(buf, 4, fd), 3);       // size - 1 bytes, terminated
  EXPECT_STREQ(buf, "cde");
  EXPECT_EQ(qv_gets(buf, sizeof buf, fd), 2);
  EXPECT_STREQ(buf, "f\n");
  EXPECT_EQ(qv_gets(buf, sizeof buf, fd), 4);  // last line without its line feed
  EXPECT_STREQ(buf, "last");
  // At end of file the result is 0 and the buffer holds an empty string.
  EXPECT_EQ(qv_gets(buf, sizeof buf, fd), 0);
  EXPECT_STREQ(buf, "");
  // A size of 1 leaves room only for the terminator, and a null buffer gives 0.
  EXPECT_EQ(qv_gets(buf, 1, fd), 0);
  EXPECT_EQ(qv_gets(nullptr, 8, fd), 0);
  ::close(fd);
  // After close the descriptor is invalid, so the read fails; the 'x' fill shows that a terminator
  // is still stored.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qv_gets(buf, sizeof buf, fd), 0);  // a failing read ends the line
  EXPECT_STREQ(buf, "");
}

// The result column is the number of characters copied: 1 for "v" and 3 for the default "DEF". The
// cases show header names compared without case but with any trailing text, a tab before a key
// kept as part of it, CR removed only at a line end, and a byte-order mark skipped only at the
// start of the file.
TEST_F(IniFile, StringValuesFollowTheFileSyntax) {
  struct Case {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    std::string value;
    int32_t result;
  } cases[] = {
      {"lower-case header matches", "[sec]\nkey=v\n", "SEC", "KEY", "v", 1},
      {"header with trailing blank", "[S] \nk=v\n", "S", "k", "DEF", 3},
      {"header with leading blank", " [S]\nk=v\n", "S", "k", "DEF", 3},
      {"leading-blank header ends the section", "[S]\n [T]\nk=v\n", "S", "k", "DEF", 3},
      {"header with trailing text ends the section", "[S]\n[T] x\nk=v\n", "S", "k", "DEF", 3},
      {"[] ends the section", "[S]\n[]\nk=v\n", "S", "k", "DEF", 3},
      {"[ without ] does not", "[S]\n[T\nk=v\n", "S", "k", "v", 1},
      {"tab-indented header does not", "[S]\n\t[T]\nk=v\n", "S", "k", "v", 1},
      {"tab before a key is kept", "[S]\n\tk=v\n", "S", "k", "DEF", 3},
      {"CR LF line ends", "[S]\r\nk=v\r\n", "S", "k", "v", 1},
      {"CR LF header with a trailing blank", "[S] \r\nk=v\r\n", "S", "k", "DEF", 3},
      {"CR LF ends a value, blanks before it stripped", "[S]\nk=v  \r\n", "S", "k", "v", 1},
      {"CR at the end of the file", "[S]\r\nk=v\r", "S", "k", "v", 1},
      {"a CR inside a line is kept", "[S]\nk=a\rb\n", "S", "k", "a\rb", 3},
      {"CR LF comment and empty lines", "[S]\r\n;k=x\r\n\r\n  \r\nk=v\r\n", "S", "k", "v", 1},
      {"a UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v", 1},
      {"a byte-order mark inside the file is text", "[T]\n\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "DEF", 3},
      {"blanks around key and value", "[S]\n  k  =  v w  \n", "S", "k", "v w", 3},
      {"value of blanks", "[S]\nk=   \n", "S", "k", "", 0},
      {"value holding =", "[S]\nk=a=b\n", "S", "k", "a=b", 3},
      {"first section of a name wins", "[S]\na=1\n[S]\nb=2\n", "S", "b", "DEF", 3},
      {"first key of a name wins", "[S]\nk=1\nK=2\n", "S", "k", "1", 1},
      {"comments and empty lines skipped", "[S]\n; [T]\n\n   \nk=v\n", "S", "k", "v", 1},
      {"# has no meaning", "[S]\n#k=v\n", "S", "#k", "v", 1},
      {"keys before any section not seen", "k=v\n[S]\n", "S", "k", "DEF", 3},
      {"line without = skipped", "[S]\nk\nk=v\n", "S", "k", "v", 1},
  };
  for (const auto& c : cases) {
    put(c.content);
    // Starting at -99 makes a call that leaves the result unset fail the check.
    int32_t r = -99;
    EXPECT_EQ(get(c.section, c.key, "DEF", &r), c.value) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

TEST_F(IniFile, MissingOrUnusableFileOrArgumentsGiveTheDefault) {
  int32_t r = 0;
  // A missing file gives the default, and the result is its length, 4 for "dflt".
  EXPECT_EQ(get("S", "k", "dflt", &r, "missing.ini"), "dflt");
  EXPECT_EQ(r, 4);
  put("[S]\nk=v\n");
  EXPECT_EQ(get(nullptr, "k", "dflt", &r), "dflt");
  // The result 0 is the length of the empty string copied.
  EXPECT_EQ(get("S", "nokey", nullptr, &r), "");  // a null default counts as empty
  EXPECT_EQ(r, 0);

  char buf[8] = "keep";
  // A zero or negative size gives 0 and leaves the buffer as it was, so "keep" is still there
  // afterwards.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", buf, 0, path().c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", buf, -5, path().c_str()), 0);
  EXPECT_STREQ(buf, "keep");
  // A null buffer gives 0, and a null file name copies the default "d" with result 1.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", nullptr, 8, path().c_str()), 0);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", buf, sizeof buf, nullptr), 1);
  EXPECT_STREQ(buf, "d");

  // A directory or a pipe is no file: the default, and no wait for a writer.
  EXPECT_EQ(get("S", "k", "dflt", &r, ""), "dflt");  // the directory itself
  // Opening a FIFO for reading would block until a writer opens it; the call returning with the
  // default shows the reader does not wait.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(get("S", "k", "dflt", &r, "fifo"), "dflt");
  EXPECT_EQ(GetPrivateProfileInt("S", "k", 7, path("fifo").c_str()), 7);
}

// When the value fits, the result is its length; when it is cut, the result is the size. With
// "abcdef" a size of 7 gives 6, while 6 gives "abcde" and result 6, and 3 gives "ab" and result 3.
// The default follows the same rule.
TEST_F(IniFile, CopyIsCutToSizeMinusOneAndAlwaysTerminated) {
  put("[S]\nk=abcdef\n");
  struct Case {
    int32_t size;
    const char* def;
    const char* key;
    std::string copied;
    int32_t result;
  } cases[] = {
      {7, "", "k", "abcdef", 6},  // fits with its terminator
      {6, "", "k", "abcde", 6},   // as long as the buffer: cut, result size
      {3, "", "k", "ab", 3},
      {1, "", "k", "", 1},
      {2, "xyz", "none", "x", 2},  // the default follows the same rule
      {4, "xyz", "none", "xyz", 3},
  };
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(GetPrivateProfileString("S", c.key, c.def, buf, c.size, path().c_str()), c.result) << c.size;
    EXPECT_EQ(std::string(buf), c.copied) << c.size;
    // Each byte from index size onward must still be 0x7F, showing that nothing was written past
    // size bytes.
    for (size_t i = static_cast<size_t>(c.size); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x7F) << "byte " << i;
  }
}

TEST_F(IniFile, LongLineIsSplitAt1023Bytes) {
  // 2 + 1021 = 1023 bytes, and the second part is 2 + 475 = 477, making one 1500-byte line. The
  // reader ends its line after 1023 bytes, so "b=..." is read as a line of its own and its key is
  // found.
  const std::string first = "a=" + std::string(1021, 'x');  // 1023 bytes
  const std::string second = "b=" + std::string(475, 'y');
  ASSERT_EQ((first + second).size(), 1500u);
  put("[S]\n" + first + second + "\nc=1\n");
  EXPECT_EQ(get("S", "a"), std::string(1021, 'x'));
  EXPECT_EQ(get("S", "b"), std::string(475, 'y'));
  EXPECT_EQ(get("S", "c"), "1");
}

// Unlike the string reader, the integer reader compares the text before '=' unstripped, so "k = 5"
// has key "k " and gives the default -1. The value is read like strtol: "12ab" gives 12, "ab"
// gives 0, " -7" gives -7, and 4294967297 is 2^32 + 1, whose low 32 bits are 1. Only an empty
// value gives the default.
TEST_F(IniFile, IntegerValuesCompareTheKeyAsWrittenAndReadLikeStrtol) {
  struct Case {
    std::string content;
    const char* key;
    int32_t expected;
  } cases[] = {
      {"[S]\nk = 5\n", "k", -1},  // blanks around = : not the key
      {"[S]\nk=5\n", "k", 5},
      {"[S]\nK=5\n", "k", 5},
      {"[S]\nk=12ab\n", "k", 12},
      {"[S]\nk=ab\n", "k", 0},
      {"[S]\nk=\n", "k", -1},  // empty value: the default
      {"[S]\nk= \n", "k", 0},  // a blank is not empty
      {"[S]\nk= -7\n", "k", -7},
      {"[S]\nk=4294967297\n", "k", 1},  // low 32 bits
      {"[s]\nk=5\n", "k", 5},
      {"[S]\r\nk=5\r\n", "k", 5},
      {"[S]\r\nk=\r\n", "k", -1},
      {"[S]\n[T]\nk=5\n", "k", -1},
      {"[S]\n;k=5\nk\n", "k", -1},
      {"[S]\nk=1\nk=2\n", "k", 1},
  };
  for (const auto& c : cases) {
    put(c.content);
    // Each case rewrites the file and uses -1 as the default so a miss is visible.
    EXPECT_EQ(GetPrivateProfileInt("S", c.key, -1, path().c_str()), c.expected) << c.content;
  }
  // A missing file, a missing section, or a null section or key gives the default 9.
  EXPECT_EQ(GetPrivateProfileInt("S", "k", 9, path("missing.ini").c_str()), 9);
  EXPECT_EQ(GetPrivateProfileInt("T", "k", 9, path().c_str()), 9);
  EXPECT_EQ(GetPrivateProfileInt(nullptr, "k", 9, path().c_str()), 9);
  EXPECT_EQ(GetPrivateProfileInt("S", nullptr, 9, path().c_str()), 9);
}

TEST_F(IniFile, SectionListingCopiesNonCommentLinesEachTerminated) {
  // With a null key the section's non-comment lines are copied, each followed by '\0', with one
  // more '\0' at the end. "a=1", "b" and the final terminator make 4 + 2 + 1 = 7 bytes; "b" is
  // listed although it has no '='.
  put("[S]\na=1\n; note\n\nb\n[T]\nc=3\n[E]\n; only a comment\n");
  char buf[64];
  std::memset(buf, 0x7F, sizeof buf);
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "d", buf, sizeof buf, path().c_str()), 7);
  EXPECT_EQ(std::string(buf, 7), "a=1\0b\0\0"s);

  // A section with only comments, or one not in the file, lists just the final '\0', result 1, not
  // the default.
  EXPECT_EQ(GetPrivateProfileString("E", nullptr, "d", buf, sizeof buf, path().c_str()), 1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(GetPrivateProfileString("X", nullptr, "d", buf, sizeof buf, path().c_str()), 1);  // no section
  EXPECT_EQ(buf[0], '\0');
  // Without a file the default is copied as a string, and the result is its length, 4.
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "dflt", buf, sizeof buf, path("none.ini").c_str()), 4);
  EXPECT_STREQ(buf, "dflt");  // no file: the default
}

// The whole listing "a=1\0longline\0\0" is 14 bytes. A size of 15 gives result 15 because one
// spare byte counts as full; a size of 8 cuts "longline" to "lo" so it still ends with two
// terminators, and a size of 4 cuts even the first line to "a=".
TEST_F(IniFile, SectionListingNeverWritesPastTheBuffer) {
  put("[S]\na=1\nlongline\n");
  struct Case {
    int32_t size;
    std::string listed;
    int32_t result;
  } cases[] = {
      {16, "a=1\0longline\0\0"s, 14},
      {15, "a=1\0longline\0\0"s, 15},  // one byte to spare counts as full
      {14, "a=1\0longline\0\0"s, 14},  // fills the buffer exactly
      {8, "a=1\0lo\0\0"s, 8},  // the line is cut to what fits
      {5, "a=1\0\0"s, 5},
      {4, "a=\0\0"s, 4},
      {2, "\0\0"s, 2},
      {1, "\0"s, 1},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", buf, c.size, path().c_str()), c.result) << c.size;
    EXPECT_EQ(std::string(buf, c.listed.size()), c.listed) << c.size;
    // Bytes from index size onward must be untouched.
    for (size_t i = static_cast<size_t>(c.size); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x7F) << "byte " << i;
  }
}

TEST_F(IniFile, NamesBeyondTheLimitsAreNotFound) {
  // Names of exactly the limit length are matched, and one character more makes the name never
  // found.
  const std::string longest(iIniMaxSectionLen, 's');
  const std::string tooLong(iIniMaxSectionLen + 1, 's');
  const std::string longestKey(iIniMaxKeyLen, 'k');
  const std::string tooLongKey(iIniMaxKeyLen + 1, 'k');
  put("[" + longest + "]\n" + longestKey + "=1\n");

  EXPECT_EQ(get(longest.c_str(), longestKey.c_str()), "1");
  EXPECT_EQ(GetPrivateProfileInt(longest.c_str(), longestKey.c_str(), 5, path().c_str()), 1);
  EXPECT_EQ(get(tooLong.c_str(), "k"), "DEF");
  EXPECT_EQ(get(longest.c_str(), tooLongKey.c_str()), "DEF");
  int32_t r = 0;
  // A listing with a section name that is too long is empty, with its lone terminator and result
  // 1, not the default.
  EXPECT_EQ(get(tooLong.c_str(), nullptr, "DEF", &r), "");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(GetPrivateProfileInt(tooLong.c_str(), "k", 5, path().c_str()), 5);
  EXPECT_EQ(GetPrivateProfileInt(longest.c_str(), tooLongKey.c_str(), 5, path().c_str()), 5);

  // Writes with names that are too long return 0 and must leave the file byte for byte as it was.
  const std::string before = contents();
  EXPECT_EQ(WritePrivateProfileString(tooLong.c_str(), "k", "v", path().c_str()), 0);
  EXPECT_EQ(WritePrivateProfileString("S", tooLongKey.c_str(), "v", path().c_str()), 0);
  EXPECT_EQ(contents(), before);
  // At the limit the write succeeds, and the new value is read back.
  EXPECT_EQ(WritePrivateProfileString(longest.c_str(), longestKey.c_str(), "2", path().c_str()), 1);
  EXPECT_EQ(get(longest.c_str(), longestKey.c_str()), "2");
}

// Inside a read scope every reader of the thread reads a file once: later
// changes made by others are seen after the scope, the thread's own writes
// at once; the answers are those of the file as it was first read, with a
// long file read whole, a listing and a missing file as outside.
TEST_F(IniFile, AReadScopeReadsEachFileOnce) {
  std::string big = "[first]\nk=1\n";
  // Each filler line is about 40 bytes, so [last] starts some 16,000 bytes into the file, and its
  // 1500-byte key line is longer than one 1023-byte line piece.
  for (int i = 0; i < 400; ++i) big += "filler" + std::to_string(i) + "=" + std::string(30, 'x') + "\n";
  // The string reader strips the blanks, so "Key" matches and the value is "the value", 9
  // characters.
  big += "[last]\nKey = the value \nnum=42\n" + std::string(1500, 'y') + "=long\n";
  put(big);
  char buf[64];
  {
    QvIniReadScope scope;
    EXPECT_EQ(GetPrivateProfileString("last", "key", "", buf, sizeof buf, path().c_str()), 9);
    EXPECT_STREQ(buf, "the value");
    // The file is rewritten inside the scope, but the scope's first read of it still answers, even
    // with "LAST" in other case.
    put("[last]\nkey=changed\nnum=7\n");
    EXPECT_EQ(GetPrivateProfileString("LAST", "key", "", buf, sizeof buf, path().c_str()), 9) << "as first read";
    EXPECT_STREQ(buf, "the value");
    // The integer reader is answered from the same first read: 42, not 7.
    EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 42);
    {
      // A nested scope shares the outer one's copy, and its end does not drop that copy.
      QvIniReadScope inner;
      EXPECT_EQ(GetPrivateProfileInt("first", "k", 0, path().c_str()), 1);
    }
    EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 42) << "the inner scope's end keeps the copy";
    char list[32];
    // The listing of [first] is longer than 32 bytes, so the result is the size, as it would be
    // outside a scope.
    EXPECT_EQ(GetPrivateProfileString("first", nullptr, "", list, sizeof list, path().c_str()), 32);
    EXPECT_EQ(std::string(list, 4), "k=1"s + '\0');

    // The file is missing at the first read, and the scope keeps treating it as missing after it
    // is created.
    EXPECT_EQ(GetPrivateProfileString("s", "k", "none", buf, sizeof buf, path("missing.ini").c_str()), 4);
    put("[s]\nk=there\n", "missing.ini");
    // The comma operator makes the call run and then hands buf to the check.
    EXPECT_STREQ((GetPrivateProfileString("s", "k", "none", buf, sizeof buf, path("missing.ini").c_str()), buf), "none");

    // The thread's own write is read back at once.
    ASSERT_EQ(WritePrivateProfileString("last", "num", "8", path().c_str()), 1);
    EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 8);
    EXPECT_EQ(GetPrivateProfileString("last", "key", "", buf, sizeof buf, path().c_str()), 7);
    EXPECT_STREQ(buf, "changed");

    // Another thread is not in the scope.
    std::thread([&] {
      // The other thread has no scope, so it reads the file it has just written and gets 9.
      put("[last]\nnum=9\n");
      EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 9);
    }).join();
    // This thread's scope still answers with its own copy, 8.
    EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 8);
  }
  EXPECT_EQ(GetPrivateProfileInt("last", "num", 0, path().c_str()), 9) << "after the scope, the file itself";
  // Outside the scope the file created earlier is read: "there", 5 characters.
  EXPECT_EQ(GetPrivateProfileString("s", "k", "none", buf, sizeof buf, path("missing.ini").c_str()), 5);
  EXPECT_STREQ(buf, "there");
}

// What a scope read, kept for a later scope (a connection's allocation and
// its connect): that scope takes the files unchanged since, with no read
// of their own, and reads a changed file, or one that has come since, again;
// the readability check is the scope's read.
TEST_F(IniFile, KeptReadsGoOnlyWhileTheFileIsUnchanged) {
  put("[s]\nk=1\n");
  put("[s]\nk=a\n", "other.ini");
  char buf[16];
  QvIniKeptFiles* kept = nullptr;
  {
    QvIniReadScope scope;
    // The readability check counts as this scope's read of the file.
    EXPECT_TRUE(qv_iniFileReadable(path().c_str()));
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, path().c_str()), 1);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "", buf, sizeof buf, path("other.ini").c_str()), 1);
    EXPECT_FALSE(qv_iniFileReadable(path("missing.ini").c_str()));
    // keep() hands out what the scope read; the caller owns it until qv_iniFreeKept, which is
    // called only after the later scope that uses it has ended.
    kept = QvIniReadScope::keep();
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(QvIniReadScope::keep(), nullptr) << "nothing to keep outside a scope";
  // The first file rewritten in place with text of the same length, the
  // second left alone (and made unreadable, which a read would show), the
  // missing one made.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The new text has the same length as the old and comes after a pause, so only the file's
  // modification time shows the change.
  put("[s]\nk=2\n");
  // With mode 0 a fresh read would fail, so a correct "a" below can come only from the kept copy.
  ASSERT_EQ(chmod(path("other.ini").c_str(), 0), 0);
  put("[s]\nk=new\n", "missing.ini");
  {
    QvIniReadScope scope(kept);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, path().c_str()), 2) << "changed: read again";
    // Root ignores mode 0, so the read would succeed anyway and the check would prove nothing.
    if (geteuid() != 0) {
      EXPECT_EQ(GetPrivateProfileString("s", "k", "", buf, sizeof buf, path("other.ini").c_str()), 1);
      EXPECT_STREQ(buf, "a") << "unchanged: taken as kept";
    }
    EXPECT_TRUE(qv_iniFileReadable(path("missing.ini").c_str())) << "come since: read";
  }
  qv_iniFreeKept(kept);
  chmod(path("other.ini").c_str(), 0644);
  // An absent path and a directory are both reported as not readable.
  EXPECT_FALSE(qv_iniFileReadable(path("absent.ini").c_str()));
  EXPECT_FALSE(qv_iniFileReadable(dir_.c_str())) << "a directory is no configuration file";
}

TEST_F(IniFile, WritingToMissingFileCreatesSectionAndKey) {
  EXPECT_EQ(WritePrivateProfileString("S", "K", "V", path().c_str()), 1);
  // A new file gets the section and key lines, each ended with a line feed.
  EXPECT_EQ(contents(), "[S]\nK=V\n");
  EXPECT_EQ(get("S", "K"), "V");
}

// The cases show the key written as given in the call ("K=9" replaces "k=1"), a new key placed
// after the section's trailing comments and empty lines just before the next header, and a new
// section appended at the end. A header with a trailing blank is not the section, so a new [A] is
// added. New lines take the line end of the file's first line, and a byte-order mark and NUL bytes
// in other lines are kept.
TEST_F(IniFile, WriterReplacesOrPlacesTheKeyLine) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"empty file", "", "S", "K", "V", "[S]\nK=V\n"},
      {"replaced key keeps its place", "[A]\nk=1\nj=2\n[B]\nk=3\n", "A", "K", "9", "[A]\nK=9\nj=2\n[B]\nk=3\n"},
      {"new key after trailing comments, before next header", "[A]\nx=1\n; note\n\n[B]\ny=2\n", "A", "n", "5",
       "[A]\nx=1\n; note\n\nn=5\n[B]\ny=2\n"},
      {"key of a later section untouched", "[A]\nx=1\n[B]\nk=1\n", "A", "k", "2", "[A]\nx=1\nk=2\n[B]\nk=1\n"},
      {"new section at the end", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
      {"last line without line feed, new key", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
      {"last line without line feed, new section", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
      {"header is the last line", "[A]", "A", "k", "v", "[A]\nk=v\n"},
      {"line without = equal to the key is replaced", "[A]\nflag\nz=1\n", "A", "FLAG", "1",
       "[A]\nFLAG=1\nz=1\n"},
      {"only the first duplicate is replaced", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
      {"key with blanks around it is replaced", "[A]\nk = 1\n", "A", "k", "2", "[A]\nk=2\n"},
      {"key with leading blanks is replaced", "[A]\n  k=1\nj=2\n", "A", "K", "3", "[A]\nK=3\nj=2\n"},
      {"section matched without case", "[a]\nk=1\n", "A", "K", "2", "[a]\nK=2\n"},
      {"only the first section of a name", "[A]\n[A]\nk=1\n", "A", "k", "2", "[A]\nk=2\n[A]\nk=1\n"},
      {"header with blank is not the section", "[A] \nk=1\n", "A", "k", "2", "[A] \nk=1\n[A]\nk=2\n"},
      {"CR LF: a replaced key keeps its line end", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "2",
       "[A]\r\nk=2\r\nj=2\r\n"},
      {"CR LF: a new key ends as the file's lines", "[A]\r\nx=1\r\n\r\n[B]\r\n", "A", "k", "v",
       "[A]\r\nx=1\r\n\r\nk=v\r\n[B]\r\n"},
      {"CR LF: a new section too", "[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"CR LF: after a last line without its end", "[A]\r\nx=1", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
      {"CR LF: after a last line ending in CR", "[A]\r\nx=1\r", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"the first line's end is the file's", "[A]\nx=1\r\n", "A", "k", "v", "[A]\nx=1\r\nk=v\n"},
      {"a byte-order mark stays first", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2", "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", "S", "K", "V", "\xEF\xBB\xBF[S]\nK=V\n"},
      {"value holding =", "[A]\nk=a=b\n", "A", "k", "c=d", "[A]\nk=c=d\n"},
      {"empty value", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n"},
      {"NUL bytes of other lines kept", "[A]\nx=a\0b\n[B]\n"s, "B", "k", "v", "[A]\nx=a\0b\n[B]\nk=v\n"s},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path().c_str()), 1) << c.what;
    EXPECT_EQ(contents(), c.after) << c.what;
  }
  // After all cases only the file itself is left in the directory.
  EXPECT_EQ(entries(), std::vector<std::string>{"test.ini"}) << "temporary files left behind";
}

// A key line written with blanks around its key is the line the string
// reader answers: the writer replaces it, so what was written is read back.
TEST_F(IniFile, WrittenKeyWithBlanksIsReadBackByBothReaders) {
  put("[A]\nk = 1\n");
  ASSERT_EQ(WritePrivateProfileString("A", "k", "2", path().c_str()), 1);
  EXPECT_EQ(get("A", "k"), "2");
  // The integer reader would not match "k = 1", but the writer replaced the line with "k=2", which
  // both readers find.
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 0, path().c_str()), 2);
}

TEST_F(IniFile, WriterRewritesLargeFilesWhole) {
  std::string big;
  // Each section is 5 + 4 + 100 + 1 = about 115 bytes, so 5000 of them make a file of over half a
  // megabyte.
  for (int i = 0; i < 5000; ++i) big += "[S" + std::to_string(i) + "]\nkey=" + std::string(100, 'v') + "\n";
  put(big);
  ASSERT_EQ(WritePrivateProfileString("S0", "new", "1", path().c_str()), 1);
  const std::string after = contents();
  const std::string head = "[S0]\nkey=" + std::string(100, 'v') + "\n";
  // The head is the first 110 bytes for [S0]; the new key follows it, and the rest of the file
  // must come back unchanged byte for byte.
  EXPECT_EQ(after, head + "new=1\n" + big.substr(head.size()));
}

TEST_F(IniFile, WriterRejectsBadArgumentsWithoutTouchingTheFile) {
  put("[A]\nk=1\n");
  const std::string file = path();
  const char* p = file.c_str();
  // Any null argument or an empty file name gives 0.
  EXPECT_EQ(WritePrivateProfileString(nullptr, "k", "v", p), 0);
  EXPECT_EQ(WritePrivateProfileString("A", nullptr, "v", p), 0);
  EXPECT_EQ(WritePrivateProfileString("A", "k", nullptr, p), 0);
  EXPECT_EQ(WritePrivateProfileString("A", "k", "v", nullptr), 0);
  EXPECT_EQ(WritePrivateProfileString("A", "k", "v", ""), 0);
  // A line feed in a value, section or key would add lines of its own to the file, so these writes
  // are refused.
  EXPECT_EQ(WritePrivateProfileString("A", "k", "v\n[B]", p), 0);
  EXPECT_EQ(WritePrivateProfileString("A\n", "k", "v", p), 0);
  EXPECT_EQ(WritePrivateProfileString("A", "k\nj", "v", p), 0);
  EXPECT_EQ(contents(), "[A]\nk=1\n");
  // A directory or a pipe is not replaced by a file.
  EXPECT_EQ(WritePrivateProfileString("A", "k", "v", dir_.c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(WritePrivateProfileString("A", "k", "v", path("fifo").c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(IniFile, WriterKeepsTheModeOfTheFileAndGivesNewFilesTheUsualOne) {
  put("[A]\nk=1\n");
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
  ASSERT_EQ(WritePrivateProfileString("A", "k", "2", path().c_str()), 1);
  struct stat st;
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // The file's mode, 0640, survives the rewrite.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets what any file created with mode 0666 gets here.
  const int ref = ::open(path("ref").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(ref, 0);
  ::close(ref);
  struct stat refSt;
  ASSERT_EQ(::stat(path("ref").c_str(), &refSt), 0);
  ASSERT_EQ(WritePrivateProfileString("A", "k", "1", path("new.ini").c_str()), 1);
  ASSERT_EQ(::stat(path("new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, refSt.st_mode & 07777);
}

TEST_F(IniFile, WriterUpdatesTheFileASymbolicLinkNames) {
  put("[A]\nk=1\n", "real.ini");
  ASSERT_EQ(::symlink("real.ini", path("link.ini").c_str()), 0);
  // Writing through the link updates its target, and the link stays a link.
  ASSERT_EQ(WritePrivateProfileString("A", "k", "2", path("link.ini").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(path("link.ini")));
  EXPECT_EQ(contents("real.ini"), "[A]\nk=2\n");

  ASSERT_EQ(::symlink("nowhere.ini", path("dangling.ini").c_str()), 0);
  // A link that names no file gives 0 and is left as it was.
  EXPECT_EQ(WritePrivateProfileString("A", "k", "2", path("dangling.ini").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(path("dangling.ini")));
}

TEST_F(IniFile, FileThatCannotBeReadIsNeverEmptied) {
  put("[A]\nk=1\n");
  // The directory is opened to all so the unprivileged child can reach the file, which may be
  // written but not read.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path().c_str(), 0222), 0);  // may be written, not read
  const std::string file = path();
  // Exit code 0 means the writer returned 0; the old content must still be there.
  EXPECT_EXIT(writeUnprivileged(file), ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  EXPECT_EQ(contents(), "[A]\nk=1\n");
}

TEST_F(IniFile, FailureToCreateTheNewFileLeavesTheOldOne) {
  put("[A]\nk=1\n");
  ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
  // The file itself is writable but the directory takes no new entries; the writer returns 0 and
  // leaves the old file and no other entry.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);  // no new file can be made beside it
  const std::string file = path();
  EXPECT_EXIT(writeUnprivileged(file), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(contents(), "[A]\nk=1\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(IniFile, FailedWriteLeavesTheOriginalWholeAndNoTemporaryFile) {
  // The original is 8 + 2 + 200 + 1 = 211 bytes, more than the 100-byte limit, so writing the new
  // text fails part way.
  const std::string original = "[A]\nk=1\n; " + std::string(200, 'c') + "\n";
  put(original);
  const std::string file = path();
  EXPECT_EXIT(writeUnderSizeLimit(file, 100), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(contents(), original);
  // The original stays whole and no temporary file is left beside it.
  EXPECT_EQ(entries(), std::vector<std::string>{"test.ini"});
}

TEST_F(IniFile, ReadersDuringWritesSeeTheOldOrTheNewFileNeverAnEmptyOne) {
  // The 3000-byte pad gives each rewrite some 3 KB to write, with k after it.
  put("[A]\npad=" + std::string(3000, 'p') + "\nk=1\n");
  const std::string file = path();
  std::atomic<bool> done{false};
  std::atomic<int> failedWrites{0};
  std::thread writer([&] {
    // Even i writes "2" and odd i writes "1", over 100 writes.
    for (int i = 0; i < 100; ++i)
      if (WritePrivateProfileString("A", "k", i % 2 ? "1" : "2", file.c_str()) != 1) ++failedWrites;
    done = true;
  });
  int reads = 0;
  int wrong = 0;
  // Reads continue until the writer is done and at least 100 reads have been made.
  while (!done || reads < 100) {
    const std::string v = get("A", "k");
    // Any value other than "1" or "2", such as the default "DEF", counts as wrong; only the first
    // one is reported so the output stays short.
    if (v != "1" && v != "2" && wrong++ == 0) ADD_FAILURE() << "read " << reads << " gave " << v;
    ++reads;
  }
  writer.join();
  // Every one of the 100 writes must have returned 1.
  EXPECT_EQ(failedWrites.load(), 0);
}

}  // namespace

// A PORT names a TCP port only as a whole number from 1 to 65535, decimal
// or hexadecimal after 0x: anything else would reach another port or none.
TEST(IniPortValue, OnlyWholeNumbersFrom1To65535) {
  const struct {
    const char* text;
    int32_t port;
  } cases[] = {
      {"44419", 44419}, {"1", 1},         {"65535", 65535}, {"0x1F90", 8080}, {"0XfFfF", 65535}, {" 80\t", 80},
      {"0080", 80},     {"abc", -1},      {"44419abc", -1}, {"0", -1},        {"65536", -1},      {"99999999999", -1},
      {"-1", -1},       {"+80", -1},      {"", -1},         {"  ", -1},       {"0x", -1},         {"0x10000", -1},
      {"8 0", -1},      {"1e3", -1},      {"80\r", -1},
  };
  // Surrounding spaces and tabs are allowed, and so are leading zeros and a 0x or 0X prefix:
  // 0x1F90 is 8080, while 0x10000 is 65536 and too large. Signs, CR, inner blanks, exponents and
  // trailing text give -1.
  for (const auto& c : cases) EXPECT_EQ(qv_portValue(c.text), c.port) << '"' << c.text << '"';
  // A null string also gives -1.
  EXPECT_EQ(qv_portValue(nullptr), -1);
}
