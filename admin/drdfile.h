// In-place editing of one section of an ini file (the database-resource
// file): every line the edit does not concern stays as it was, comments and
// other sections included.
//
// The file is seen as the driver's ini reader sees it: a line ends at its
// line feed, a carriage return before it included; a section runs from its
// header to the next line whose first non-blank character is '[' with a ']'
// after it; keys are found as the reader finds them (the first key line of
// the section whose blank-stripped key equals the key without regard to
// case). Lines the edit adds end as the file's first line ends (CR LF or
// LF), a replaced line as it ended.
//
// The new text goes to a temporary file in the same directory that is
// renamed over the file, its mode kept: the file is replaced whole or left
// as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct DrdKeyValue {
  const char* key;
  std::string value;
};

// The name a line gives a section: the line is a section header (its first
// non-blank character is '[' and a ']' follows later on it), and the name is
// the text between the brackets without leading and trailing blanks and
// tabs. False for any other line. `line` is given without its line end.
bool drdSectionName(const std::string& line, std::string* name);

// One section of the file, in file order.
struct DrdSection {
  std::string name;    // by drdSectionName
  std::string header;  // the header line as written, without its line end
  std::vector<std::string> values;  // of the keys asked for; "" for a key it lacks
};

// Whether the header of `s` is "[name]" itself (case aside), the line the
// driver looks for when it reads the section of that name: it compares
// whole lines, so it never finds one like "[ db1 ]" as db1. Of several
// such sections of one name it reads the first.
bool drdHeaderIsName(const DrdSection& s);

// Names one section of the file: the `ordinal`-th (from 0) of the sections
// whose name equals `name` without regard to case. A later section of a
// name is so told from the first, which the driver reads.
struct DrdSectionRef {
  std::string name;
  size_t ordinal = 0;
};

enum class DrdWrite {
  Written,
  Exists,  // another section already has the new name: nothing written
  Failed,  // a name or value the file cannot hold, or the file cannot be read or written
};

// Writes `keys` into a section named `newName`: a key's first line in the
// section is replaced where it stands, a missing key is added after the
// section's last key line.
//
// With `old` (the section the values were read from): that section is the
// one written, its header rewritten as [newName] when the name changed; its
// other lines stay in it. Without it, or when the file no longer has it, a
// section [newName] is added at the end of the file (a missing file is
// created). A rename, and a new section, never take a name that another
// section of the file has, case aside.
//
// Section names must not hold '[', ']' or a line break, nor values a line
// break, except a value a key line of the section already holds: that line
// is left as it stands (a line ended with CR CR LF holds a carriage return
// in its value, as the driver reads it).
DrdWrite drdWriteSection(const std::string& path, const DrdSectionRef* old, const std::string& newName,
                         const std::vector<DrdKeyValue>& keys);

// Removes the section `ref` names: its header and every line of it that is
// not a comment or empty. True when the file was written (or holds no such
// section).
bool drdRemoveSection(const std::string& path, const DrdSectionRef& ref);

// Every section of the file with the values of `keys` (blanks around them
// removed). A missing file has none. False when the file is there but
// cannot be read.
bool drdReadSections(const std::string& path, const std::vector<const char*>& keys,
                     std::vector<DrdSection>& sections);
