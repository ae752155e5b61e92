#include "peer/peer_affinity.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace peer {

namespace {

struct Op {
  std::string name;
  int p1 = 0, p2 = 0, p3 = 0;
  std::string p4;  // the affinities of Affinity and MakeRecord, the table of TypeCheck
  int p5 = 0;
};
using Program = std::vector<Op>;

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

Statement prepared(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) return nullptr;
  return Statement(raw);
}

// The statement's program, then the programs of the triggers it runs
// (which EXPLAIN lists after it, their addresses starting again at 0, on
// registers of their own).
bool programsOf(sqlite3* db, const std::string& sql, std::vector<Program>* programs) {
  const Statement stmt = prepared(db, "EXPLAIN " + sql);
  if (stmt == nullptr) return false;
  int64_t last = -1;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const int64_t address = sqlite3_column_int64(stmt.get(), 0);
    if (address <= last || programs->empty()) programs->emplace_back();
    last = address;
    Op op;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    op.name = name != nullptr ? name : "";
    op.p1 = sqlite3_column_int(stmt.get(), 2);
    op.p2 = sqlite3_column_int(stmt.get(), 3);
    op.p3 = sqlite3_column_int(stmt.get(), 4);
    if (const auto* p4 = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 5))) op.p4 = p4;
    op.p5 = sqlite3_column_int(stmt.get(), 6);
    programs->back().push_back(std::move(op));
  }
  return rc == SQLITE_DONE;
}

// The affinities of a STRICT table's stored columns, as TypeCheck gives
// them to a row ('B' TEXT, 'D' INTEGER, 'E' REAL, 'A' none).
std::string strictAffinities(sqlite3* db, const std::string& table) {
  const Statement stmt = prepared(db, "SELECT upper(type), hidden FROM pragma_table_xinfo(?1)");
  if (stmt == nullptr) return "";
  sqlite3_bind_text(stmt.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::string out;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (sqlite3_column_int(stmt.get(), 1) == 2) continue;  // a virtual generated column
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const std::string type = t != nullptr ? t : "";
    out += type == "TEXT" ? 'B' : type == "REAL" ? 'E' : type == "INT" || type == "INTEGER" ? 'D' : 'A';
  }
  return out;
}

// A set of markers, a bit each: the sets of a statement of many rows are
// large, and joined often.
class Markers {
 public:
  Markers() = default;
  explicit Markers(int one) {
    const auto word = static_cast<size_t>(one) / 64;
    bits_.resize(word + 1);
    bits_[word] = uint64_t{1} << (one % 64);
  }
  bool empty() const {
    return std::all_of(bits_.begin(), bits_.end(), [](uint64_t w) { return w == 0; });
  }
  // Adds `from`; true when that added any.
  bool join(const Markers& from) {
    if (bits_.size() < from.bits_.size()) bits_.resize(from.bits_.size());
    bool changed = false;
    for (size_t i = 0; i < from.bits_.size(); ++i) {
      const uint64_t joined = bits_[i] | from.bits_[i];
      changed = changed || joined != bits_[i];
      bits_[i] = joined;
    }
    return changed;
  }
  template <class F>
  void each(F f) const {
    for (size_t i = 0; i < bits_.size(); ++i)
      for (uint64_t w = bits_[i]; w != 0; w &= w - 1) f(static_cast<int>(i * 64) + __builtin_ctzll(w));
  }

 private:
  std::vector<uint64_t> bits_;
};
using Registers = std::map<int, Markers>;

bool join(Markers* to, const Markers& from) { return to->join(from); }
bool join(Registers* to, const Registers& from) {
  bool changed = false;
  for (const auto& [reg, m] : from) changed = join(&(*to)[reg], m) || changed;
  return changed;
}

bool oneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names)
    if (name == n) return true;
  return false;
}

// Opcodes that go on at the next address or jump to P2.
bool conditionalJump(const std::string& name) {
  return oneOf(name, {"If",        "IfNot",     "IsNull",     "NotNull",    "IfNullRow",    "Eq",        "Ne",
                      "Lt",        "Le",        "Gt",         "Ge",         "ElseEq",       "Once",      "IfPos",
                      "IfNotZero", "DecrJumpZero", "Rewind",  "Last",       "SorterSort",   "Sort",      "Next",
                      "Prev",      "SorterNext", "SeekLT",    "SeekLE",     "SeekGE",       "SeekGT",    "SeekRowid",
                      "NotExists", "Found",     "NotFound",   "NoConflict", "IfNoHope",     "IdxLE",     "IdxGT",
                      "IdxLT",     "IdxGE",     "RowSetRead", "RowSetTest", "Program",      "FkIfZero",  "IfSmaller",
                      "VFilter",   "VNext",     "Filter",     "IfNotOpen",  "SorterCompare", "SequenceTest",
                      "SeekScan",  "MustBeInt", "IfSizeBetween"});
}
// Opcodes that write register P2, and those that write register P3, with
// a value that is no marker's.
bool writesP2(const std::string& name) {
  return oneOf(name, {"Integer", "Int64", "Real", "String8", "String", "Blob", "Rowid", "NewRowid", "Sequence",
                      "BeginSubrtn", "RowData", "IdxRowid", "SorterData", "Not", "BitNot", "IsTrue", "Count",
                      "Offset"});
}
bool writesP3(const std::string& name) {
  return oneOf(name, {"Function", "PureFunc", "Add", "Subtract", "Multiply", "Divide", "Remainder", "Concat", "BitAnd",
                      "BitOr", "ShiftLeft", "ShiftRight", "MakeRecord", "And", "Or", "AggFinal", "AggValue"});
}

// Opcodes whose result depends on the program's tables and records (and a
// trigger's parameters), not on their registers alone.
bool readsTables(const std::string& name) {
  return oneOf(name, {"Column", "Param", "Insert", "IdxInsert", "SorterInsert", "RowData", "SorterData"});
}

// One program followed as it runs: what each register holds, at each
// address, of the markers' values.
class Flow {
 public:
  Flow(sqlite3* db, const Program& ops, int markers) : db_(db), ops_(ops), markers_(markers) { mapControl(); }

  // The values of the calling program's registers a trigger program gets
  // (Param P1: the register Program P1 + P1 of the caller).
  std::map<int, Markers> params;

  // Follows the program from its start until nothing more flows; false
  // when it would not settle. What a round adds to the program's tables
  // (a row inserted) reaches an address that reads them only when it is
  // stepped again, whatever its registers hold: each later round starts
  // from every such address reached so far.
  bool run() {
    in_.assign(ops_.size(), std::nullopt);
    for (int round = 0; round <= static_cast<int>(ops_.size()); ++round) {
      globalChanged_ = false;
      in_[0] = in_[0].value_or(Registers{});
      std::deque<size_t> work{0};
      std::vector<bool> queued(ops_.size(), false);
      queued[0] = true;
      for (size_t pc = 1; pc < ops_.size(); ++pc)
        if (in_[pc] && readsTables(ops_[pc].name)) {
          work.push_back(pc);
          queued[pc] = true;
        }
      size_t steps = 0;
      while (!work.empty()) {
        if (++steps > 400 * ops_.size() + 10000) return false;
        const size_t pc = work.front();
        work.pop_front();
        queued[pc] = false;
        Registers out = *in_[pc];
        step(ops_[pc], &out);
        for (const size_t next : successors(pc)) {
          bool changed = true;
          if (!in_[next]) in_[next] = out;
          else changed = join(&*in_[next], out);
          if (changed && !queued[next]) {
            queued[next] = true;
            work.push_back(next);
          }
        }
      }
      if (!globalChanged_) return true;
    }
    return false;
  }

  // What becomes of each marker (kAs... bits), by the affinity given to
  // the registers that hold its value; and what each trigger program is
  // given (`args`, by offset from the caller's Program P1).
  void uses(std::vector<uint8_t>* out, std::map<int, Markers>* args) const {
    auto mark = [&](int reg, const Registers& r, char affinity) {
      const auto held = r.find(reg);
      if (held == r.end()) return;
      const uint8_t use = affinity == 'B' ? kAsText : affinity == 'C' || affinity == 'D' || affinity == 'E' ? kAsNumber : 0;
      held->second.each([&](int m) { (*out)[static_cast<size_t>(m - 1)] |= use; });
    };
    for (size_t pc = 0; pc < ops_.size(); ++pc) {
      if (!in_[pc]) continue;
      const Op& op = ops_[pc];
      const Registers& r = *in_[pc];
      if (op.name == "Affinity" || op.name == "MakeRecord") {
        for (int k = 0; k < op.p2 && static_cast<size_t>(k) < op.p4.size(); ++k) mark(op.p1 + k, r, op.p4[static_cast<size_t>(k)]);
      } else if (op.name == "TypeCheck") {
        const std::string affinities = strictAffinities(db_, op.p4);
        for (int k = 0; k < op.p2 && static_cast<size_t>(k) < affinities.size(); ++k)
          mark(op.p1 + k, r, affinities[static_cast<size_t>(k)]);
      } else if (oneOf(op.name, {"Eq", "Ne", "Lt", "Le", "Gt", "Ge"}) && (op.p5 & 0x47) == 'B') {
        // Compared as text.
        mark(op.p1, r, 'B');
        mark(op.p3, r, 'B');
      } else if (op.name == "Program") {
        for (const auto& [reg, m] : r)
          if (reg >= op.p1) join(&(*args)[reg - op.p1], m);
      }
    }
  }

 private:
  // Where each coroutine starts and ends, and the Yields and Gosubs that
  // come back to where they were.
  void mapControl() {
    for (size_t pc = 0; pc < ops_.size(); ++pc)
      if (ops_[pc].name == "InitCoroutine") entry_[ops_[pc].p1] = ops_[pc].p3;
    for (const auto& [reg, start] : entry_)
      for (size_t pc = static_cast<size_t>(std::max(start, 0)); pc < ops_.size(); ++pc)
        if (ops_[pc].name == "EndCoroutine" && ops_[pc].p1 == reg) {
          end_[reg] = static_cast<int>(pc);
          break;
        }
    for (size_t pc = 0; pc < ops_.size(); ++pc) {
      const Op& op = ops_[pc];
      if (op.name == "OpenPseudo") pseudos_[op.p2].push_back(op.p1);
      if (op.name == "Yield") (inBody(op.p1, pc) ? bodyYields_ : callerYields_)[op.p1].push_back(static_cast<int>(pc));
      if (op.name == "Gosub") gosubs_[op.p1].push_back(static_cast<int>(pc));
    }
  }
  bool inBody(int reg, size_t pc) const {
    const auto start = entry_.find(reg);
    const auto end = end_.find(reg);
    return start != entry_.end() && end != end_.end() && static_cast<int>(pc) >= start->second &&
           static_cast<int>(pc) <= end->second;
  }
  static const std::vector<int>& of(const std::map<int, std::vector<int>>& m, int reg) {
    static const std::vector<int> kNone;
    const auto f = m.find(reg);
    return f != m.end() ? f->second : kNone;
  }

  std::vector<size_t> successors(size_t pc) const {
    const Op& op = ops_[pc];
    std::vector<int> next;
    if (op.name == "Goto" || op.name == "Init" || op.name == "Gosub") {
      next = {op.p2};
    } else if (op.name == "Halt") {
    } else if (op.name == "Jump") {
      next = {op.p1, op.p2, op.p3};
    } else if (op.name == "InitCoroutine") {
      next = {op.p2 != 0 ? op.p2 : static_cast<int>(pc) + 1};
    } else if (op.name == "Return") {
      // Back after each Gosub; a subroutine's Return of P3 1 (BeginSubrtn's,
      // of a subquery's code run in line the first time) also goes on below
      // when the subroutine was not called.
      for (const int g : of(gosubs_, op.p1)) next.push_back(g + 1);
      if (op.p3 == 1) next.push_back(static_cast<int>(pc) + 1);
    } else if (op.name == "EndCoroutine") {
      for (const int y : of(callerYields_, op.p1)) next.push_back(ops_[static_cast<size_t>(y)].p2);
    } else if (op.name == "Yield") {
      if (entry_.count(op.p1) == 0) {
        next = {static_cast<int>(pc) + 1, op.p2};
      } else if (inBody(op.p1, pc)) {
        for (const int y : of(callerYields_, op.p1)) next.push_back(y + 1);
      } else {
        next.push_back(entry_.at(op.p1));
        for (const int y : of(bodyYields_, op.p1)) next.push_back(y + 1);
      }
    } else if (conditionalJump(op.name)) {
      next = {static_cast<int>(pc) + 1, op.p2};
    } else {
      next = {static_cast<int>(pc) + 1};
    }
    std::vector<size_t> out;
    for (const int n : next)
      if (n >= 0 && static_cast<size_t>(n) < ops_.size()) out.push_back(static_cast<size_t>(n));
    return out;
  }

  void set(Registers* r, int reg, const Markers* m) const {
    if (m != nullptr && !m->empty()) (*r)[reg] = *m;
    else r->erase(reg);
  }
  const Markers* held(const Registers& r, int reg) const {
    const auto f = r.find(reg);
    return f != r.end() ? &f->second : nullptr;
  }
  void joinGlobal(Markers* to, const Markers& from) { globalChanged_ = join(to, from) || globalChanged_; }

  // What `op` does to the registers (and to the program's tables).
  void step(const Op& op, Registers* r) {
    const std::string& n = op.name;
    if (n == "Variable") {
      const Markers one(op.p1);
      set(r, op.p2, op.p1 >= 1 && op.p1 <= markers_ ? &one : nullptr);
    } else if (n == "Copy") {
      for (int k = 0; k <= op.p3; ++k) {
        const Markers m = held(*r, op.p1 + k) != nullptr ? *held(*r, op.p1 + k) : Markers{};
        set(r, op.p2 + k, &m);
      }
    } else if (n == "SCopy") {
      const Markers m = held(*r, op.p1) != nullptr ? *held(*r, op.p1) : Markers{};
      set(r, op.p2, &m);
    } else if (n == "Move") {
      for (int k = 0; k < op.p3; ++k) {
        const Markers m = held(*r, op.p1 + k) != nullptr ? *held(*r, op.p1 + k) : Markers{};
        r->erase(op.p1 + k);
        set(r, op.p2 + k, &m);
      }
    } else if (n == "Column") {
      const auto f = columns_.find({op.p1, op.p2});
      set(r, op.p3, f != columns_.end() ? &f->second : nullptr);
    } else if (n == "Param") {
      const auto f = params.find(op.p1);
      set(r, op.p2, f != params.end() ? &f->second : nullptr);
    } else if (n == "Cast" || n == "SoftNull") {
      r->erase(op.p1);  // what CAST makes is its own value
    } else if (n == "Null") {
      for (int reg = op.p2; reg <= std::max(op.p2, op.p3); ++reg) r->erase(reg);
    }
    if (n == "MakeRecord" && op.p2 > 0) {
      std::vector<Markers>& record = records_[op.p3];
      if (record.size() < static_cast<size_t>(op.p2)) record.resize(static_cast<size_t>(op.p2));
      for (int k = 0; k < op.p2; ++k)
        if (const Markers* m = held(*r, op.p1 + k)) joinGlobal(&record[static_cast<size_t>(k)], *m);
    } else if (n == "Insert" || n == "IdxInsert" || n == "SorterInsert") {
      const auto record = records_.find(op.p2);
      if (record != records_.end()) {
        const std::vector<Markers> fields = record->second;
        for (size_t k = 0; k < fields.size(); ++k) joinGlobal(&columns_[{op.p1, static_cast<int>(k)}], fields[k]);
      }
    } else if (n == "RowData") {
      // A row of cursor P1 as a record in register P2, which a pseudo-table
      // reads (a recursive query's queue).
      for (const int pseudo : of(pseudos_, op.p2)) {
        std::vector<std::pair<int, Markers>> row;
        for (const auto& [key, m] : columns_)
          if (key.first == op.p1) row.emplace_back(key.second, m);
        for (const auto& [col, m] : row) joinGlobal(&columns_[{pseudo, col}], m);
      }
    } else if (n == "SorterData") {
      // The sorter's rows, read through the pseudo-table P3.
      std::vector<std::pair<int, Markers>> sorted;
      for (const auto& [key, m] : columns_)
        if (key.first == op.p1) sorted.emplace_back(key.second, m);
      for (const auto& [col, m] : sorted) joinGlobal(&columns_[{op.p3, col}], m);
    }
    if (writesP2(n)) r->erase(op.p2);
    if (writesP3(n)) r->erase(op.p3);
  }

  sqlite3* db_;
  const Program& ops_;
  int markers_;
  std::vector<std::optional<Registers>> in_;
  std::map<int, std::vector<Markers>> records_;      // by register
  std::map<std::pair<int, int>, Markers> columns_;  // by cursor and column
  bool globalChanged_ = false;
  std::map<int, int> entry_, end_;  // coroutines by register
  std::map<int, std::vector<int>> bodyYields_, callerYields_, gosubs_;
  std::map<int, std::vector<int>> pseudos_;  // the pseudo-tables that read each register's record
};

}  // namespace

std::vector<uint8_t> markerUses(sqlite3* db, const std::string& sql, int markers) {
  std::vector<uint8_t> uses(static_cast<size_t>(markers > 0 ? markers : 0), 0);
  std::vector<Program> programs;
  if (uses.empty() || !programsOf(db, sql, &programs) || programs.empty()) return uses;
  std::vector<std::unique_ptr<Flow>> flows;
  for (const Program& p : programs) flows.push_back(std::make_unique<Flow>(db, p, markers));
  // Each trigger program is given what every Program of the others passes
  // (which Program runs which trigger EXPLAIN does not tell), until that
  // settles.
  std::vector<uint8_t> found;
  for (size_t round = 0; round <= programs.size(); ++round) {
    found.assign(uses.size(), 0);
    std::map<int, Markers> args;
    for (const auto& f : flows) {
      if (!f->run()) return uses;
      f->uses(&found, &args);
    }
    bool changed = false;
    for (size_t i = 1; i < flows.size(); ++i)
      for (const auto& [offset, m] : args) changed = join(&flows[i]->params[offset], m) || changed;
    if (!changed) return found;
  }
  return uses;
}

}  // namespace peer
