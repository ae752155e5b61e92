// The rows of a query on a SQLite file the test peer writes, read by the
// test itself: each row its values as text ("NULL" for NULL) joined by '|'.
// A query that cannot run is a test failure and gives no rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

std::vector<std::string> sqliteRows(const std::filesystem::path& database, const std::string& sql);
