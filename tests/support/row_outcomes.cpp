/*
 * Sorts the lines of a program's output into DONE ids and FAILED (id, state) pairs for each
 * connection, and keeps any other line unchanged in `other`.
 */
#include "support/row_outcomes.h"

#include <algorithm>
#include <sstream>

RowOutcomes rowOutcomes(const std::string& output, int connections) {
  RowOutcomes r;
  r.done.resize(static_cast<size_t>(connections));
  r.failed.resize(static_cast<size_t>(connections));
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string row, what, state, rest;
    int conn = -1;
    long id = 0;
    const bool parsed = static_cast<bool>(words >> row >> what >> conn >> id);
    if (parsed && what == "FAILED") words >> state;
    words >> rest;
    const bool said = what == "DONE" || (what == "FAILED" && !state.empty());
    // A line counts only as exactly "ROW DONE conn id" or "ROW FAILED conn id state", with conn in
    // [0, connections); for example "ROW DONE 1 7 x" goes to other.
    if (!parsed || row != "ROW" || !said || conn < 0 || conn >= connections || !rest.empty()) {
      r.other.push_back(line);
      continue;
    }
    const auto k = static_cast<size_t>(conn);
    if (what == "DONE") r.done[k].push_back(std::to_string(id));
    else r.failed[k].push_back({std::to_string(id), state});
  }
  // Done ids are sorted as numbers, so 10 comes after 9; failed pairs keep their order in the
  // output.
  for (auto& ids : r.done)
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
  return r;
}
