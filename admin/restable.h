// The database-resource table: the entries of qvdrd.ini (one section per
// database resource) loaded for browsing, and the menus that add, edit and
// delete them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/drdfile.h"

// One column of the table: DATABASE is the section name, every other column
// a key of the section.
struct ResourceField {
  const char* name;
  const char* defaultValue;
  bool nullable;
};

inline constexpr size_t kResourceFieldCount = 7;
extern const std::array<ResourceField, kResourceFieldCount> gResourceFields;

// A row's values by column; no value is NULL (written as an empty value).
using ResourceRow = std::array<std::optional<std::string>, kResourceFieldCount>;

struct ResourceTable {
  std::string path;
  std::vector<ResourceRow> rows;
  // The section each row was loaded from (its name and header line).
  std::vector<DrdSection> sections;
};

// The resource file the driver reads with the main configuration file
// `config`: [COMMON] SchemaPath (backslashes as slashes) + "/qvdrd.ini".
// Where the driver reads no schema path (no [COMMON] qv_root, or no
// SchemaPath), it reads qvdrd.ini in the working directory: the result is
// then "qvdrd.ini", and `missing` names the key that is not set.
std::string resourceFileOf(const std::string& config, std::string* missing);

// Path = resourceFileOf(gszMirodelINI). 1 when that file can be read; else
// error 0 is printed and the result is -1.
int32_t initResourceTable(ResourceTable& table);
void cleanTable(ResourceTable& table);

// Loads one row per section of the file, in file order, each with the
// values of its own section; -1 when there are none, else the row count.
int32_t readTable(ResourceTable& table);

// Menu item 1: edits a new row holding the defaults and adds it to the file.
void insertRecord(ResourceTable& table);

// Menu item 2: browses the rows, editing or deleting them on request. A row
// the driver never reads (a later section of a name, or one whose header is
// not "[name]" itself) says so.
void viewTable(ResourceTable& table);
