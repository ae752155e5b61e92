// What a program that writes rows on several connections said of each row,
// one line a row: "ROW DONE c id" when the write answered success, "ROW
// FAILED c id SQLSTATE" when it failed. A test compares the ids said done
// with what the server stored.
#pragma once

#include <string>
#include <vector>

struct RowFailure {
  std::string id;
  std::string state;
};

struct RowOutcomes {
  std::vector<std::vector<std::string>> done;   // per connection, ids in ascending order
  std::vector<std::vector<RowFailure>> failed;  // per connection, in the order said
  std::vector<std::string> other;               // lines that are not such a line
};

RowOutcomes rowOutcomes(const std::string& output, int connections);
