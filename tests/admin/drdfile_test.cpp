// In-place section edits of the resource file: what changes and what stays,
// line for line.

#include "admin/drdfile.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

// The keys written by the edit cases, ADDRESS before PORT. kNames gives the order in which values
// are read back.
const std::vector<DrdKeyValue> kKeys{{"ADDRESS", "h"}, {"PORT", "7"}};
const std::vector<const char*> kNames{"ADDRESS", "PORT"};

// AdminScratch gives each test a work directory, and path() is the ini file inside it.
class DrdFile : public ::testing::Test {
 protected:
  std::string path() const { return (s_.work() / "qvdrd.ini").string(); }
  AdminScratch s_;
};

TEST_F(DrdFile, WriteAndRemoveChangeOnlyTheirLines) {
  // Holds, in order: a comment, a blank-padded lowercase key, an unknown key, a second ADDRESS, a
  // commented ADDRESS, an empty line and a following section.
  const std::string mixed = "; top\n[db]\n address = old \nX=1\nADDRESS=second\n;ADDRESS=c\n\n[next]\nPORT=9\n";
  // In the first case, " address = old " is the first ADDRESS line and becomes ADDRESS=h.
  // ADDRESS=second stays as it is. The missing PORT goes after ADDRESS=second, the last key line,
  // and so before the commented line.
  const struct {
    const char* what;
    std::string before;
    std::optional<DrdSectionRef> old;  // nullopt: a new row
    const char* newName;               // nullptr: remove old's section
    DrdWrite result;                   // of a write
    std::string after;
  } cases[] = {
      {"a key is replaced where the reader finds it, a missing one goes after the last key line", mixed,
       DrdSectionRef{"db"}, "db", DrdWrite::Written,
       "; top\n[db]\nADDRESS=h\nX=1\nADDRESS=second\nPORT=7\n;ADDRESS=c\n\n[next]\nPORT=9\n"},
      {"the first section of the name, without regard to case", "[DB]\nPORT=1\n[db]\nPORT=2\n", DrdSectionRef{"DB"},
       "DB", DrdWrite::Written, "[DB]\nPORT=7\nADDRESS=h\n[db]\nPORT=2\n"},
      {"a name that differs in case only renames the header", "[db1]\nPORT=1\n[z]\n", DrdSectionRef{"db1"}, "DB1",
       DrdWrite::Written, "[DB1]\nPORT=7\nADDRESS=h\n[z]\n"},
      {"a new section after a last line without a line feed", "[a]\nX=1", std::nullopt, "b", DrdWrite::Written,
       "[a]\nX=1\n[b]\nADDRESS=h\nPORT=7\n"},
      {"a key after a last line without a line feed", "[a]\nX=1", DrdSectionRef{"a"}, "a", DrdWrite::Written,
       "[a]\nX=1\nADDRESS=h\nPORT=7\n"},
      {"a header with blanks and tabs inside its brackets is the section it names", "[ a\t]\nPORT=1\n[b]\n",
       DrdSectionRef{"a"}, "a", DrdWrite::Written, "[ a\t]\nPORT=7\nADDRESS=h\n[b]\n"},
      {"a line with a tab before its bracket is no header, as the reader sees it", "[a]\nPORT=1\n\t[b]\nPORT=2\n",
       DrdSectionRef{"a"}, "a", DrdWrite::Written, "[a]\nPORT=7\n\t[b]\nPORT=2\nADDRESS=h\n"},
      {"a later section of a name, told by its place", "[dup]\nPORT=1\n[DUP]\nPORT=2\n[z]\n",
       DrdSectionRef{"dup", 1}, "DUP", DrdWrite::Written, "[dup]\nPORT=1\n[DUP]\nPORT=7\nADDRESS=h\n[z]\n"},
      {"a later section of a name renamed apart", "[dup]\nPORT=1\n[DUP]\nPORT=2\n", DrdSectionRef{"DUP", 1},
       "dup2", DrdWrite::Written, "[dup]\nPORT=1\n[dup2]\nPORT=7\nADDRESS=h\n"},
      {"a later section of a name removed", "[dup]\nPORT=1\n[DUP]\nPORT=2\n[z]\n", DrdSectionRef{"dup", 1}, nullptr,
       DrdWrite::Written, "[dup]\nPORT=1\n[z]\n"},
      {"a section no longer there is not taken for another of its name", "[dup]\nPORT=1\n", DrdSectionRef{"dup", 1},
       "dup", DrdWrite::Exists, "[dup]\nPORT=1\n"},
      {"CR LF: lines keep their ends, new ones take the file's", "[a]\r\nPORT=1\r\nX=2\r\n[b]\r\n",
       DrdSectionRef{"a"}, "a", DrdWrite::Written, "[a]\r\nPORT=7\r\nX=2\r\nADDRESS=h\r\n[b]\r\n"},
      {"CR LF: a rename keeps the header's end", "[a]\r\nPORT=1\r\n", DrdSectionRef{"a"}, "b", DrdWrite::Written,
       "[b]\r\nPORT=7\r\nADDRESS=h\r\n"},
      {"CR LF: a new section", "[a]\r\nPORT=1", std::nullopt, "b", DrdWrite::Written,
       "[a]\r\nPORT=1\r\n[b]\r\nADDRESS=h\r\nPORT=7\r\n"},
      {"CR LF: a remove", "[a]\r\n; a's\r\nPORT=1\r\n[b]\r\nX=1\r\n", DrdSectionRef{"A"}, nullptr, DrdWrite::Written,
       "; a's\r\n[b]\r\nX=1\r\n"},
      {"a byte-order mark: the first section is found, the mark kept", "\xEF\xBB\xBF[a]\nPORT=1\n", DrdSectionRef{"a"},
       "a", DrdWrite::Written, "\xEF\xBB\xBF[a]\nPORT=7\nADDRESS=h\n"},
      {"a byte-order mark: no second section of the first one's name", "\xEF\xBB\xBF[a]\nPORT=1\n", std::nullopt, "A",
       DrdWrite::Exists, "\xEF\xBB\xBF[a]\nPORT=1\n"},
      {"a byte-order mark alone: the new section follows it", "\xEF\xBB\xBF", std::nullopt, "a", DrdWrite::Written,
       "\xEF\xBB\xBF[a]\nADDRESS=h\nPORT=7\n"},
      {"a byte-order mark: a remove keeps it", "\xEF\xBB\xBF[a]\nPORT=1\n[b]\n", DrdSectionRef{"a"}, nullptr,
       DrdWrite::Written, "\xEF\xBB\xBF[b]\n"},
      {"CR CR LF: a line given a new value ends as the driver reads it", "[a]\r\r\nPORT=1\r\r\n[b]\r\r\n",
       DrdSectionRef{"a"}, "a", DrdWrite::Written, "[a]\r\r\nPORT=7\r\nADDRESS=h\r\n[b]\r\r\n"},
      {"a rename keeps the section's place and its other lines", mixed, DrdSectionRef{"db"}, "new", DrdWrite::Written,
       "; top\n[new]\nADDRESS=h\nX=1\nADDRESS=second\nPORT=7\n;ADDRESS=c\n\n[next]\nPORT=9\n"},
      {"a new row never writes over a section of its name", "[ a ]\nPORT=1\n", std::nullopt, "A", DrdWrite::Exists,
       "[ a ]\nPORT=1\n"},
      {"a rename never writes over another section", "[a]\nPORT=1\n; a's\n[b]\nX=2\n", DrdSectionRef{"a"}, "b",
       DrdWrite::Exists, "[a]\nPORT=1\n; a's\n[b]\nX=2\n"},
      {"a row whose section is gone is added again", "[b]\nX=2\n", DrdSectionRef{"a"}, "a", DrdWrite::Written,
       "[b]\nX=2\n[a]\nADDRESS=h\nPORT=7\n"},
      {"a remove drops the header and every key line, comments and empty lines stay",
       "[a]\n; note\nPORT=1\nOWNER=x\n\nPORT=2\n[b]\nPORT=3\n", DrdSectionRef{"a"}, nullptr, DrdWrite::Written,
       "; note\n\n[b]\nPORT=3\n"},
      {"a remove takes the keys it does not know too", mixed, DrdSectionRef{"db"}, nullptr, DrdWrite::Written,
       "; top\n;ADDRESS=c\n\n[next]\nPORT=9\n"},
      {"a remove finds a header with blanks inside its brackets", "[x]\n[  db1 ]\nADDRESS=h\n", DrdSectionRef{"db1"},
       nullptr, DrdWrite::Written, "[x]\n"},
      {"a remove of a missing section changes nothing", mixed, DrdSectionRef{"none"}, nullptr, DrdWrite::Written, mixed},
  };
  // Each case writes its before text. It then runs a remove, which every case expects to succeed,
  // when newName is null, or otherwise a write of kKeys. Finally it compares the whole file.
  for (const auto& c : cases) {
    s_.put(path(), c.before);
    if (c.newName == nullptr) {
      EXPECT_TRUE(drdRemoveSection(path(), *c.old)) << c.what;
    } else {
      // A null pointer asks for a new row. Otherwise the reference names the section to replace,
      // by name and by its place among sections of the same name.
      EXPECT_EQ(drdWriteSection(path(), c.old ? &*c.old : nullptr, c.newName, kKeys), c.result) << c.what;
    }
    EXPECT_EQ(s_.get(path()), c.after) << c.what;
  }
}

// Section names of header lines, headers as the ini reader tells them
// (blanks before the bracket, not tabs).
TEST_F(DrdFile, SectionNamesOfLines) {
  const struct {
    const char* line;
    const char* name;  // nullptr: no section
  } cases[] = {{"[db1]", "db1"},   {"  [ db1 ]  ", "db1"}, {"  [\tdb 1\t] trailing", "db 1"}, {"[]", ""},
               {"[ ]", ""},        {";[old]", nullptr},     {"[open", nullptr},                  {"a=[b]", nullptr},
               {"", nullptr},      {"x[y]", nullptr},       {"\t[db1]", nullptr}};
  // A header is a '[' after optional blanks, not tabs, up to the next ']'. Its name is trimmed of
  // blanks and tabs, and text after the ']' is ignored. Any other line leaves name as "unchanged".
  for (const auto& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(drdSectionName(c.line, &name), c.name != nullptr) << c.line;
    if (c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

// Every section in file order with its own values, as the reader gives
// them: the first line of each key, blanks around it removed, line ends
// (CR LF too) left out; a later section of a name has its own.
TEST_F(DrdFile, SectionsAreReadEachWithItsOwnKeys) {
  // Three sections. [other] has CR LF ends. [ db1 ] has a commented ADDRESS, a blank-padded first
  // ADDRESS and a second one. [DB1] has the same name in another case, with its own PORT.
  s_.put(path(),
         "[other]\r\nADDRESS=no\r\n[ db1 ]\n; ADDRESS=commented\n address = h1 \nADDRESS=second\n"
         "[DB1]\nPORT=9\r\n");
  std::vector<DrdSection> sections;
  ASSERT_TRUE(drdReadSections(path(), kNames, sections));
  ASSERT_EQ(sections.size(), 3u);
  // values follow kNames, with an empty string for a missing key. headerIsName tells whether the
  // header line reads exactly "[name]".
  const struct {
    const char* name;
    const char* header;
    std::vector<std::string> values;
    bool headerIsName;
  } expected[] = {{"other", "[other]", {"no", ""}, true},
                  {"db1", "[ db1 ]", {"h1", ""}, false},
                  {"DB1", "[DB1]", {"", "9"}, true}};
  for (size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(sections[i].name, expected[i].name);
    EXPECT_EQ(sections[i].header, expected[i].header);
    EXPECT_EQ(sections[i].values, expected[i].values);
    EXPECT_EQ(drdHeaderIsName(sections[i]), expected[i].headerIsName) << i;
  }
  // A missing file reads as no sections and succeeds; a directory makes the read fail.
  EXPECT_TRUE(drdReadSections((s_.work() / "none.ini").string(), kNames, sections));
  EXPECT_TRUE(sections.empty());
  fs::create_directory(s_.work() / "dir");
  EXPECT_FALSE(drdReadSections((s_.work() / "dir").string(), kNames, sections)) << "a directory";
}

TEST_F(DrdFile, RefusedInputLeavesTheFileAlone) {
  const std::string before = "[a]\nPORT=1\n";
  s_.put(path(), before);
  // A name is refused if it holds a bracket, LF or CR, or if it is 510 bytes long. A 509-byte name
  // is still accepted further down.
  const std::string refusedNames[] = {"a[", "b]", "c\nd", "e\rf", std::string(510, 'n')};
  for (const std::string& name : refusedNames)
    EXPECT_EQ(drdWriteSection(path(), nullptr, name, kKeys), DrdWrite::Failed) << name;
  const DrdSectionRef a{"a"};
  EXPECT_EQ(drdWriteSection(path(), &a, "a", {{"ADDRESS", "x\ny"}}), DrdWrite::Failed);
  // A carriage return that no line of the section holds.
  EXPECT_EQ(drdWriteSection(path(), &a, "a", {{"PORT", "1\r"}}), DrdWrite::Failed);
  EXPECT_EQ(drdWriteSection(path(), nullptr, "n", {{"PORT", "1\r"}}), DrdWrite::Failed);
  // A key line the reader cannot take whole (1023 bytes at most).
  EXPECT_EQ(drdWriteSection(path(), &a, "a", {{"ADDRESS", std::string(1016, 'v')}}), DrdWrite::Failed);
  // None of the refused calls touched the file.
  EXPECT_EQ(s_.get(path()), before);
  EXPECT_EQ(drdWriteSection(path(), nullptr, std::string(509, 'n'), {{"ADDRESS", std::string(1015, 'v')}}),
            DrdWrite::Written);
  fs::create_directory(s_.work() / "dir");
  EXPECT_EQ(drdWriteSection((s_.work() / "dir").string(), nullptr, "a", kKeys), DrdWrite::Failed) << "a directory";
}

// A value read from the file is written back by leaving its line as it
// stands, whatever the line holds: the carriage return of a line ended with
// CR CR LF (which the driver reads as part of the value), blanks around the
// key and the value.
TEST_F(DrdFile, AValueItsLineHoldsIsLeftWhereItStands) {
  // The ADDRESS and TYPE lines end in CR CR LF, so they read back with a trailing CR. PORT has
  // blanks around its key and its value.
  s_.put(path(), "[a]\r\r\nADDRESS=h\r\r\n port = 1 \r\nTYPE=t\r\r\n");
  std::vector<DrdSection> sections;
  ASSERT_TRUE(drdReadSections(path(), {"ADDRESS", "PORT", "TYPE"}, sections));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].values, (std::vector<std::string>{"h\r", "1", "t\r"}));
  const DrdSectionRef a{"a"};
  // ADDRESS and PORT are passed back as read, so their lines stay byte for byte. Only TYPE
  // changes, and its new line ends in CR LF.
  EXPECT_EQ(drdWriteSection(path(), &a, "a", {{"ADDRESS", "h\r"}, {"PORT", "1"}, {"TYPE", "u"}}), DrdWrite::Written);
  EXPECT_EQ(s_.get(path()), "[a]\r\r\nADDRESS=h\r\r\n port = 1 \r\nTYPE=u\r\n");
}

// The file is replaced through a new file: its mode stays, a symbolic link
// stays a link to the rewritten file, a missing file is created, and no
// temporary file is left.
TEST_F(DrdFile, ReplacementKeepsModeAndLinks) {
  const fs::path real = s_.work() / "real.ini", link = s_.work() / "qvdrd.ini";
  s_.put(real, "[a]\n");
  fs::permissions(real, static_cast<fs::perms>(0640));
  // qvdrd.ini, the file that path() names, is made a relative link to real.ini.
  fs::create_symlink("real.ini", link);
  const DrdSectionRef a{"a"};
  // Writing through the link must keep the link, rewrite real.ini, and keep its 0640 mode.
  ASSERT_EQ(drdWriteSection(link.string(), &a, "a", kKeys), DrdWrite::Written);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(s_.get(real), "[a]\nADDRESS=h\nPORT=7\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, static_cast<fs::perms>(0640));

  const fs::path fresh = s_.work() / "fresh.ini";
  ASSERT_EQ(drdWriteSection(fresh.string(), nullptr, "b", kKeys), DrdWrite::Written);
  EXPECT_EQ(s_.get(fresh), "[b]\nADDRESS=h\nPORT=7\n");
  // Removing a section from a missing file still succeeds.
  EXPECT_TRUE(drdRemoveSection((s_.work() / "none.ini").string(), {"b"}));
  // No name in the work directory may contain ".tmp" after these writes.
  for (const auto& e : fs::directory_iterator(s_.work())) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

}  // namespace
