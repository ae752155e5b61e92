#include "peer/peer_affinity.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace peer {

namespace {

struct Op {
  std::string name;
  int p1 = 0, p2 = 0, p3 = 0;
  std::string p4;  // the affinities of Affinity and MakeRecord
};

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// The statement's own program, without the programs of its triggers
// (which EXPLAIN lists after it, their addresses starting again at 0, on
// registers of their own).
bool programOf(sqlite3* db, const std::string& sql, std::vector<Op>* ops) {
  const std::string text = "EXPLAIN " + sql;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, nullptr) != SQLITE_OK) return false;
  const std::unique_ptr<sqlite3_stmt, Finalizer> stmt(raw);
  if (stmt == nullptr) return false;
  int64_t last = -1;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const int64_t address = sqlite3_column_int64(stmt.get(), 0);
    if (address <= last) break;
    last = address;
    Op op;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    op.name = name != nullptr ? name : "";
    op.p1 = sqlite3_column_int(stmt.get(), 2);
    op.p2 = sqlite3_column_int(stmt.get(), 3);
    op.p3 = sqlite3_column_int(stmt.get(), 4);
    if (const auto* p4 = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 5))) op.p4 = p4;
    ops->push_back(std::move(op));
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

using Markers = std::set<int>;

// Adds `from` to `*to`; true when that added any.
bool join(Markers* to, const Markers& from) {
  const size_t before = to->size();
  to->insert(from.begin(), from.end());
  return to->size() != before;
}

}  // namespace

std::vector<bool> markersStoredAsText(sqlite3* db, const std::string& sql, int markers) {
  std::vector<bool> text(static_cast<size_t>(markers > 0 ? markers : 0), false);
  std::vector<Op> ops;
  if (text.empty() || !programOf(db, sql, &ops)) return text;
  // The markers each register, record (by its register) and column of a
  // cursor may hold, wherever in the program: a register the program uses
  // for other values too may seem to hold a marker it does not, which
  // makes that marker's double go as text, as a text column keeps it.
  std::map<int, Markers> registers;
  std::map<int, std::vector<Markers>> records;
  std::map<std::pair<int, int>, Markers> cursorColumns;
  // A register a CAST converts in place holds what the CAST made.
  std::set<int> cast;
  for (const Op& op : ops)
    if (op.name == "Cast") cast.insert(op.p1);
  for (const Op& op : ops)
    if (op.name == "Variable" && op.p1 >= 1 && op.p1 <= markers && cast.count(op.p2) == 0)
      registers[op.p2].insert(op.p1);
  auto copy = [&](int from, int to, int count) {
    bool changed = false;
    for (int k = 0; k < count; ++k) {
      if (cast.count(to + k) != 0) continue;
      const auto held = registers.find(from + k);
      if (held != registers.end() && !held->second.empty()) {
        const Markers m = held->second;
        changed = join(&registers[to + k], m) || changed;
      }
    }
    return changed;
  };
  // Until nothing more flows; each round moves a marker one step on.
  for (size_t round = 0; round <= ops.size(); ++round) {
    bool changed = false;
    for (const Op& op : ops) {
      if (op.name == "Copy") {
        changed = copy(op.p1, op.p2, op.p3 + 1) || changed;
      } else if (op.name == "SCopy") {
        changed = copy(op.p1, op.p2, 1) || changed;
      } else if (op.name == "Move") {
        changed = copy(op.p1, op.p2, op.p3) || changed;
      } else if (op.name == "MakeRecord" && op.p2 > 0) {
        std::vector<Markers>& record = records[op.p3];
        if (record.size() < static_cast<size_t>(op.p2)) record.resize(static_cast<size_t>(op.p2));
        for (int k = 0; k < op.p2; ++k) {
          const auto held = registers.find(op.p1 + k);
          if (held != registers.end()) changed = join(&record[static_cast<size_t>(k)], held->second) || changed;
        }
      } else if (op.name == "Insert" || op.name == "IdxInsert") {
        const auto record = records.find(op.p2);
        if (record == records.end()) continue;
        const std::vector<Markers> columns = record->second;
        for (size_t k = 0; k < columns.size(); ++k)
          changed = join(&cursorColumns[{op.p1, static_cast<int>(k)}], columns[k]) || changed;
      } else if (op.name == "Column") {
        const auto held = cursorColumns.find({op.p1, op.p2});
        if (held != cursorColumns.end() && cast.count(op.p3) == 0) {
          const Markers m = held->second;
          changed = join(&registers[op.p3], m) || changed;
        }
      }
    }
    if (!changed) break;
  }
  for (const Op& op : ops) {
    if ((op.name != "Affinity" && op.name != "MakeRecord") || op.p4.empty()) continue;
    for (int k = 0; k < op.p2 && static_cast<size_t>(k) < op.p4.size(); ++k) {
      if (op.p4[static_cast<size_t>(k)] != 'B') continue;
      const auto held = registers.find(op.p1 + k);
      if (held == registers.end()) continue;
      for (const int m : held->second) text[static_cast<size_t>(m - 1)] = true;
    }
  }
  return text;
}

}  // namespace peer
