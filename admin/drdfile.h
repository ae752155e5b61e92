// In-place editing of one section of an ini file (the database-resource
// file): every line the edit does not concern stays as it was, comments and
// other sections included.
//
// Sections are found by the rule the resource list is read with
// (drdSectionName), so an edit or a delete changes the section that was
// shown; keys as the ini reader finds them (the first key line of the
// section whose blank-stripped key equals the key without regard to case).
// The new text goes to a temporary file in the same directory that is
// renamed over the file, its mode kept: the file is replaced whole or left
// as it was.
#pragma once

#include <string>
#include <vector>

struct DrdKeyValue {
  const char* key;
  std::string value;
};

// The name a line gives a section: the line's first character after blanks
// and tabs is '[' and a ']' follows later on it; the name is the text
// between them without leading and trailing blanks and tabs. False for any
// other line (a comment line, a key line).
bool drdSectionName(const std::string& line, std::string* name);

enum class DrdWrite {
  Written,
  Exists,  // another section already has the new name: nothing written
  Failed,  // a name or value the file cannot hold, or the file cannot be read or written
};

// Writes `keys` into the section of `newName`: a key's first line in the
// section is replaced where it stands, a missing key is added after the
// section's last key line.
//
// With `oldName` (the section the values were read from): that section is
// the one written, its header rewritten as [newName] when the name
// changed; its other lines stay in it. Without it, or when the file no longer has it, a section
// [newName] is added at the end of the file (a missing file is created).
// A section of the new name other than the old one is never written over.
//
// Section names must not hold '[', ']' or a line break, nor values a line
// break.
DrdWrite drdWriteSection(const std::string& path, const std::string* oldName, const std::string& newName,
                         const std::vector<DrdKeyValue>& keys);

// Removes section `name`: its header and every line of it that is not a
// comment or empty. True when the file was written (or holds no such
// section).
bool drdRemoveSection(const std::string& path, const std::string& name);

// The values of `keys` in section `name` (empty for a key or section the
// file lacks, a missing file included), with the blanks around them
// removed. False when the file is there but cannot be read.
bool drdReadKeys(const std::string& path, const std::string& name, const std::vector<const char*>& keys,
                 std::vector<std::string>& values);
