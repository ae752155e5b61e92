/*
 * Turns the client's statement texts (PREPARE, DESCRIBE, RELEASE, EXECUTE, EXECUTE IMMEDIATE,
 * DECLARE, OPEN, FETCH, CLOSE) into ClientText records and carries them out against the session's
 * SQLite database. runExecDBL parses each text with parseClientText and dispatches on its form.
 * The session's maps tie the steps together: prepared holds texts by statement number, declared
 * holds cursor texts, cursors holds open cursors, and calls holds procedure calls under way.
 * Procedure calls are emulated from rows of main.rdapeer_procedures: each RESULT body becomes one
 * result set, opened in turn, and the OUTPUT body yields the output parameter row. RELEASE drops a
 * statement together with every cursor and call derived from it.
 */
#include "peer/peer_texts.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cstdlib>
#include <memory>
#include <vector>

#include "peer/peer_catalog.h"
#include "peer/peer_rollback.h"
#include "peer/peer_sql.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_sqlbuild.h"

namespace peer {

// A procedure call under way, by the name of its cursor: what is left of
// its result sets, and its input arguments for the rest of them and for its
// output parameters.
struct ProcCall {
  // RESULT bodies in seq order, not yet consumed; each becomes one result set, opened with inputs
  // as its parameters.
  std::vector<std::string> results;
  std::string outputs;  // "": no output parameters
  // Values of the non-OUT arguments in argument order, bound to every result set and to the
  // outputs query.
  std::vector<Held> inputs;
  size_t next = 0;  // the result set opened next
  // {? = call ...} whose return value the client takes as an output
  // parameter: the output row starts with a status of 0, else with NULL.
  bool returnWanted = false;
};

namespace {

// Name characters: letters, digits, '_' and '$'. Used to tell a keyword or number apart from the
// start of a longer name.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Blanks are stripped at both ends, and NUL bytes at the end as well, since a client text may
// carry a terminating NUL.
std::string_view trimmed(std::string_view t) {
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && (blank(t.back()) || t.back() == '\0')) t.remove_suffix(1);
  return t;
}

// A reader of the client's texts: keywords in any case, blanks exactly as
// the client writes them.
class Scan {
 public:
  // Keeps a view, not a copy, so the text must outlive the Scan and every view it hands out.
  explicit Scan(std::string_view t) : t_(t) {}
  bool done() const { return i_ == t_.size(); }
  std::string_view rest() const { return t_.substr(i_); }
  // Compares case-insensitively and advances only on a full match, so a failed lit leaves the
  // position where it was. It is also false when fewer characters are left than s has.
  bool lit(std::string_view s) {
    if (t_.size() - i_ < s.size()) return false;
    for (size_t k = 0; k < s.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(t_[i_ + k])) != std::toupper(static_cast<unsigned char>(s[k])))
        return false;
    i_ += s.size();
    return true;
  }
  // A keyword: the word not followed by a name character.
  bool word(std::string_view w) {
    // The position is restored when the boundary check fails, e.g. word("CALL") against "CALLER"
    // returns false and leaves i_ unchanged.
    const size_t at = i_;
    if (!lit(w)) return false;
    if (!done() && identChar(t_[i_])) {
      i_ = at;
      return false;
    }
    return true;
  }
  // Up to the next blank.
  std::string_view token() {
    // Stops only at a space, not at a tab or line end; gives an empty view when a space comes
    // first.
    const size_t at = i_;
    while (i_ < t_.size() && t_[i_] != ' ') ++i_;
    return t_.substr(at, i_ - at);
  }
  // Reads an optional minus and at most 18 digits, so strtoll cannot overflow. A number followed
  // by a name character, a 19th digit included, is refused and the position restored. Example: "42
  // " gives 42, "42x" gives false.
  bool number(int64_t* v) {
    const size_t at = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    const size_t digits = i_;
    while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_])) && i_ - digits < 18) ++i_;
    if (i_ == digits || (i_ < t_.size() && identChar(t_[i_]))) {
      i_ = at;
      return false;
    }
    *v = std::strtoll(std::string(t_.substr(at, i_ - at)).c_str(), nullptr, 10);
    return true;
  }
  // Accepts stmt_id_N with N from 0 to INT32_MAX, e.g. stmt_id_7 gives 7. stmt_id_-1 and
  // stmt_id_7a restore the position and fail.
  bool stmtId(int32_t* n) {
    const size_t at = i_;
    int64_t v = 0;
    if (lit("stmt_id_") && number(&v) && v >= 0 && v <= INT32_MAX) {
      *n = static_cast<int32_t>(v);
      return true;
    }
    i_ = at;
    return false;
  }
  // 'text' without quotes inside.
  bool quoted(std::string_view* out) {
    if (i_ >= t_.size() || t_[i_] != '\'') return false;
    // The text ends at the next quote, so a doubled quote is no escape; an unclosed quote fails
    // without moving.
    const size_t close = t_.find('\'', i_ + 1);
    if (close == std::string_view::npos) return false;
    *out = t_.substr(i_ + 1, close - i_ - 1);
    i_ = close + 1;
    return true;
  }
  // ":H" host variables separated by commas, to the end (none at all
  // too).
  bool hosts() {
    // Only spaces are skipped. A trailing comma fails, because the loop then looks for another :H.
    blanks();
    if (done()) return true;
    for (;;) {
      if (!lit(":H")) return false;
      blanks();
      if (done()) return true;
      if (!lit(",")) return false;
      blanks();
    }
  }

 private:
  // Skips spaces only; tabs and line ends do not count as blanks here.
  void blanks() {
    while (i_ < t_.size() && t_[i_] == ' ') ++i_;
  }

  std::string_view t_;
  size_t i_ = 0;
};

// "mrows=%d;qt=%d;op=%ld": the rows a result may have (0: no limit).
int64_t mrowsOf(std::string_view options) {
  // Looks for mrows= anywhere and reads digits up to the first non-digit. Example:
  // "mrows=50;qt=0;op=1" gives 50; options without mrows= give 0.
  const size_t at = options.find("mrows=");
  return at == std::string_view::npos ? 0 : std::strtoll(std::string(options.substr(at + 6)).c_str(), nullptr, 10);
}

// The text an argument carries (the SQL of a PREPARE, the command of an
// EXECUTE IMMEDIATE).
bool textOf(const std::vector<Arg>& args, std::string* text) {
  // Needs exactly one argument. A joined one gives its parts; otherwise the value needs its lowest
  // mask bit set and a character type. Trailing NULs are dropped either way, so "SELECT 1\0" gives
  // "SELECT 1".
  if (args.size() != 1) return false;
  const Arg& a = args[0];
  if (a.joined) {
    *text = a.parts;
  } else {
    if (a.value == nullptr || (a.value->mask & 1u) == 0) return false;
    const RDAXOPENSQLValue& x = a.value->value;
    if (x.code != RDA_SQLVAL_CHAR && x.code != RDA_SQLVAL_VARCHAR && x.code != RDA_SQLVAL_WCHAR &&
        x.code != RDA_SQLVAL_WVARCHAR)
      return false;
    *text = x.octets.octets != nullptr ? std::string(reinterpret_cast<const char*>(x.octets.octets), x.octets.length)
                                       : std::string();
  }
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// Procedures.

struct CallText {
  // The procedure's name with any qualifier before the last dot dropped.
  std::string name;
  std::vector<std::string> items;  // the arguments as written
  bool returns = false;            // {? = call ...}: a marker for the return value first
};
// A parameter marker is a lone ? or a :name host variable; every other item is a literal.
bool isMarker(std::string_view item) { return item == "?" || (item.size() > 1 && item[0] == ':'); }

// "CALL name(a, b)", "{CALL name(a, b)}" or "{? = CALL name(a, b)}" (the
// ODBC escapes of a call, in any case); false for any other text.
bool parseCall(std::string_view text, CallText* out) {
  // Example: "{? = call sch.p(1, 'a,b', :x)}" sets returns, with name "p" and items "1", "'a,b'"
  // and ":x".
  std::string_view t = trimmed(text);
  const bool braces = !t.empty() && t.front() == '{';
  if (braces) {
    // An opening brace needs a closing one.
    if (t.back() != '}') return false;
    t = trimmed(t.substr(1, t.size() - 2));
  }
  out->returns = !t.empty() && t.front() == '?';
  if (out->returns) {
    t = trimmed(t.substr(1));
    // After the return marker an = must follow, else the text is not a call.
    if (t.empty() || t.front() != '=') return false;
    t = trimmed(t.substr(1));
  }
  Scan s(t);
  if (!s.word("CALL")) return false;
  std::string_view rest = trimmed(s.rest());
  size_t n = 0;
  while (n < rest.size() && (identChar(rest[n]) || rest[n] == '.')) ++n;
  std::string_view name = rest.substr(0, n);
  // Only the last dotted part is kept, so a schema or catalog qualifier plays no part in finding
  // the procedure.
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  if (name.empty()) return false;
  out->name = std::string(name);
  out->items.clear();
  rest = trimmed(rest.substr(n));
  // A trailing semicolon is allowed. Without parentheses the call has no arguments.
  if (!rest.empty() && rest.back() == ';') rest = trimmed(rest.substr(0, rest.size() - 1));
  if (rest.empty()) return true;
  if (rest.front() != '(' || rest.back() != ')') return false;
  rest = rest.substr(1, rest.size() - 2);
  if (trimmed(rest).empty()) return true;
  // Split at the commas outside literals and parentheses.
  int depth = 0;
  bool quote = false;
  size_t from = 0;
  // The loop runs one past the end with a made-up comma, so the last item is taken too. A doubled
  // quote inside a literal closes it and reopens it, which leaves the split right.
  for (size_t i = 0; i <= rest.size(); ++i) {
    const char c = i < rest.size() ? rest[i] : ',';
    if (quote) {
      quote = c != '\'';
    } else if (c == '\'') {
      quote = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out->items.emplace_back(trimmed(rest.substr(from, i - from)));
      from = i + 1;
    }
  }
  // Unbalanced parentheses or an unclosed literal make the whole text no call.
  return !quote && depth == 0;
}

struct ProcDef {
  std::vector<bool> outputPositions;  // by parameter position: an OUT parameter
  // RESULT bodies in seq order.
  std::vector<std::string> results;
  // The last OUTPUT body read; empty when there is none.
  std::string outputs;
};

// Reads every row of the procedure, matched case-insensitively by name and ordered by seq. IN and
// OUT rows with seq 1..1000 mark positions: seq 3 of kind OUT sets outputPositions[2]. Other seq
// values and unknown kinds are skipped. Any row at all counts as found; with none, f gets 42000.
bool loadProc(Session& s, const std::string& name, ProcDef* d, Failure* f) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(s.db,
                         "SELECT upper(kind), seq, body FROM main.rdapeer_procedures WHERE lower(name) = lower(?) "
                         "ORDER BY seq",
                         -1, &raw, nullptr) != SQLITE_OK) {
    *f = Failure{"42000", 0, std::string("procedure table: ") + sqlite3_errmsg(s.db)};
    return false;
  }
  Stmt q(raw);
  sqlite3_bind_text(q.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  bool found = false;
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    found = true;
    const std::string kind = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    const int64_t seq = sqlite3_column_int64(q.get(), 1);
    const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 2));
    if ((kind == "IN" || kind == "OUT") && seq >= 1 && seq <= 1000) {
      if (d->outputPositions.size() < static_cast<size_t>(seq)) d->outputPositions.resize(static_cast<size_t>(seq));
      d->outputPositions[static_cast<size_t>(seq - 1)] = kind == "OUT";
    } else if (kind == "RESULT" && body != nullptr) {
      d->results.emplace_back(body);
    } else if (kind == "OUTPUT" && body != nullptr) {
      d->outputs = body;
    }
  }
  if (!found) *f = Failure{"42000", 0, "no procedure " + name};
  return found;
}

// Positions beyond the recorded ones count as inputs.
bool outputAt(const ProcDef& d, size_t position) {
  return position < d.outputPositions.size() && d.outputPositions[position];
}

// The directions of a call's parameter markers: 4 at an OUT position, 1
// elsewhere.
std::vector<int> callDirections(const CallText& call, const ProcDef& d) {
  // Example: items "1", "?" and ":b", with position 3 OUT, give {1, 4}; the literal gets no entry.
  // When returns is set, a 4 comes first.
  std::vector<int> out;
  if (call.returns) out.push_back(4);
  for (size_t i = 0; i < call.items.size(); ++i)
    if (isMarker(call.items[i])) out.push_back(outputAt(d, i) ? 4 : 1);
  return out;
}

// The value of a literal argument of a call.
bool literal(Session& s, const std::string& item, Held* h, Failure* f) {
  // Evaluates the item by running SELECT item, so any SQLite expression serves. With no row, or
  // not exactly one column, h stays default and the call still succeeds.
  Cursor c;
  if (!openCursor(s, "SELECT " + item, {}, &c, f)) return false;
  *h = Held{};
  if (!c.row || c.columns != 1) return true;
  sqlite3_stmt* st = c.stmt.get();
  h->type = sqlite3_column_type(st, 0);
  if (h->type == SQLITE_INTEGER) h->integer = sqlite3_column_int64(st, 0);
  if (h->type == SQLITE_FLOAT) h->real = sqlite3_column_double(st, 0);
  if (h->type == SQLITE_TEXT || h->type == SQLITE_BLOB)
    h->bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                    static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  return true;
}

// The emulated procedure rdapeer_diagnostics(state, code, text, ...): the
// call fails with one diagnostic record per triple of literal arguments,
// in their order (the first one's code is the answer's native code, the
// records behind it carry none).
constexpr const char* kDiagnosticsProc = "rdapeer_diagnostics";

std::string heldText(const Held& h) {
  // Integers become decimal text; every other type gives its stored bytes.
  if (h.type == SQLITE_INTEGER) return std::to_string(h.integer);
  return h.bytes;
}

void diagnosticsFailure(Session& s, const CallText& call, Failure* f) {
  // Example: rdapeer_diagnostics('23000', 7, 'dup', '01000', 0, 'note') fails with state 23000,
  // code 7 and text dup. One more record ('01000', 'note') follows.
  if (call.items.empty() || call.items.size() % 3 != 0) {
    *f = Failure{"07001", 0, std::string(kDiagnosticsProc) + " takes (state, code, text) triples of literals"};
    return;
  }
  Failure out;
  for (size_t i = 0; i < call.items.size(); i += 3) {
    Held state, code, text;
    if (isMarker(call.items[i]) || isMarker(call.items[i + 1]) || isMarker(call.items[i + 2])) {
      *f = Failure{"07001", 0, std::string(kDiagnosticsProc) + " takes literals only"};
      return;
    }
    if (!literal(s, call.items[i], &state, f) || !literal(s, call.items[i + 1], &code, f) ||
        !literal(s, call.items[i + 2], &text, f))
      return;
    if (i == 0) {
      out.state = heldText(state);
      out.code = static_cast<int32_t>(code.integer);
      out.text = heldText(text);
    } else {
      out.more.emplace_back(heldText(state), heldText(text));
    }
  }
  // A state that is not five characters long, e.g. '23', becomes HY000.
  if (out.state.size() != 5) out.state = "HY000";
  *f = std::move(out);
}

// Starts a call under cursor `name`: its input arguments are the request's
// markers' values and the literals, at the positions that are not OUT.
bool startCall(Session& s, const std::string& name, const CallText& call, const std::vector<Arg>& args, Failure* f) {
  // The diagnostics procedure never starts a call: it always fails with the records its arguments
  // describe.
  if (strcasecmp(call.name.c_str(), kDiagnosticsProc) == 0) {
    diagnosticsFailure(s, call, f);
    return false;
  }
  ProcDef def;
  if (!loadProc(s, call.name, &def, f)) return false;
  auto pc = std::make_shared<ProcCall>();
  pc->results = def.results;
  pc->outputs = def.outputs;
  // Index of the next request argument. Markers take arguments in order; literals take none.
  size_t next = 0;
  // The return value's marker takes the first argument.
  if (call.returns && !args.empty()) pc->returnWanted = args[next++].output();
  // Positions count every item, markers and literals alike, so outputAt sees the procedure's own
  // parameter position.
  for (size_t i = 0; i < call.items.size(); ++i) {
    Held h;
    bool have = true;
    if (isMarker(call.items[i])) {
      if (next >= args.size()) {
        *f = Failure{"07001", 0, "the call has more parameter markers than arguments"};
        return false;
      }
      std::vector<Held> one;
      if (!heldValues({args[next++]}, &one, f)) return false;
      // A marker whose argument yields no value adds no input at all.
      have = !one.empty();
      if (have) h = one.front();
    } else if (!literal(s, call.items[i], &h, f)) {
      return false;
    }
    // OUT positions are evaluated but not kept as inputs.
    if (have && !outputAt(def, i)) pc->inputs.push_back(std::move(h));
  }
  // Replaces any earlier call under the same cursor name.
  s.calls[name] = std::move(pc);
  return true;
}

// ---------------------------------------------------------------------------
// Answers.

bool paramsDescribed(Session& s) {
  // Reads info entry 8196 as a decimal number and tests its bit of value 2.
  const std::optional<std::string> v = infoText(s.db, 8196);
  return v.has_value() && (std::strtol(v->c_str(), nullptr, 10) & 2) != 0;
}

// The SQL a body names: stmt_id_N (a prepared statement, or the text a
// direct execution declared as cursor SQLCUR<N>) or the SQL itself.
bool resolve(Session& s, std::string_view body, std::string* sql, Failure* f) {
  // Example: body "stmt_id_3" gives prepared[3] if present. Otherwise it gives the text declared
  // as SQLCUR3, unless that text is itself a stmt_id reference. "SELECT 1" is returned as it
  // stands.
  body = trimmed(body);
  Scan sc(body);
  int32_t n = 0;
  if (!(sc.stmtId(&n) && sc.done())) {
    *sql = std::string(body);
    return true;
  }
  if (const auto p = s.prepared.find(n); p != s.prepared.end()) {
    *sql = p->second;
    return true;
  }
  if (const auto d = s.declared.find("SQLCUR" + std::to_string(n)); d != s.declared.end()) {
    Scan again(trimmed(d->second.text));
    int32_t m = 0;
    // A declared text that is itself stmt_id_M is not followed further, so resolution cannot loop;
    // it ends in the 26000 failure.
    if (!(again.stmtId(&m) && again.done())) {
      *sql = d->second.text;
      return true;
    }
  }
  *f = Failure{"26000", 0, "stmt_id_" + std::to_string(n) + " is not prepared"};
  return false;
}

// The description of a prepared text (its first result set for a call)
// and, when the server describes parameters, its parameter descriptors.
bool describePrepared(Session& s, const std::string& sql, bool columns, XmTree* tree, ExecAnswer* answer) {
  Failure f;
  std::vector<int> directions;
  CallText call;
  // A call text is described from its procedure: the columns of the first RESULT body, and
  // parameter directions from its OUT positions.
  if (parseCall(sql, &call)) {
    ProcDef def;
    if (!loadProc(s, call.name, &def, &f)) return addFailure(tree, answer, f);
    int markers = 0;
    if (columns && !def.results.empty() && !describeText(s, def.results.front(), tree, answer, &markers, &f))
      return addFailure(tree, answer, f);
    directions = callDirections(call, def);
  } else {
    int markers = 0;
    if (!describeText(s, sql, tree, answer, &markers, &f)) return addFailure(tree, answer, f);
    // Without columns wanted, only the parameter descriptors remain in the answer.
    if (!columns) answer->specs.clear();
    // Every marker of a plain text is an input, direction 1.
    directions.assign(static_cast<size_t>(markers), 1);
  }
  // Parameter descriptors are added only when paramsDescribed holds; otherwise the description
  // alone succeeds.
  return !paramsDescribed(s) || addParamSpecs(tree, answer, directions);
}

// The answer of a cursor just opened: its description, the first `rows`
// rows and the end marks; kept when rows are left, or until CLOSE at level 0.
bool openAnswer(Session& s, const std::string& name, std::unique_ptr<Cursor> c, int32_t rows, XmTree* tree,
                ExecAnswer* answer) {
  // A statement without columns answers with its changed-row count and keeps no cursor.
  if (c->columns == 0) return addRowCount(tree, answer, c->changed);
  Failure f;
  if (!describeCursor(s, *c, tree, answer)) return false;
  if (!sendRows(s, *c, rows, tree, answer, &f)) return addFailure(tree, answer, f);
  // 02001 follows 02000 only on a call's last result set. At a level other than 0, a finished
  // cursor is not kept.
  if (c->finished()) {
    if (!addState(tree, answer, "02000") || (c->endsCall && !addState(tree, answer, "02001"))) return false;
    if (s.level != 0) return true;
  }
  s.cursors[name] = std::move(c);
  return true;
}

// The call's next result set as a cursor; NULL with `f` clear when none is
// left.
std::unique_ptr<Cursor> nextSet(Session& s, ProcCall& call, int64_t limit, Failure* f) {
  // next advances before the open, so a result set that fails to open is skipped by the following
  // NEXT.
  if (call.next >= call.results.size()) return nullptr;
  auto c = std::make_unique<Cursor>();
  if (!openCursor(s, call.results[call.next++], call.inputs, c.get(), f, true)) return nullptr;
  c->limit = limit;
  // endsCall marks the last result set, which later answers 02001 after its 02000.
  c->endsCall = call.next == call.results.size();
  return c;
}

bool driverCommand(Session& s, std::string_view command, XmTree* tree, ExecAnswer* answer) {
  // Only _QV_SET_INFO followed by one space, and _QV_GET_INFO, do anything; any other text
  // succeeds without effect.
  Scan sc(trimmed(command));
  int64_t type = 0;
  if (sc.word("_QV_SET_INFO") && sc.lit(" ")) {
    // There is no transaction manager behind the peer.
    if (sc.word("XA")) return addFailure(tree, answer, Failure{"HYC00", 0, "XA transactions are not supported"});
    if (sc.word("SQL_TXN_ISOLATION")) {
      // The isolation levels of ODBC, one bit each; the peer provides one.
      int64_t level = 0;
      // The value is written in quotes, e.g. SQL_TXN_ISOLATION '8'. Values other than 1, 2, 4 and
      // 8 fail with S1009, and any value other than kIsolationLevel fails with HYC00.
      if (!sc.lit(" '") || !sc.number(&level) || !sc.lit("'") || !sc.done() ||
          (level != 1 && level != 2 && level != 4 && level != 8))
        return addFailure(tree, answer, Failure{"S1009", 0, "no such isolation level"});
      if (level == kIsolationLevel) return true;
      return addFailure(tree, answer,
                        Failure{"HYC00", 0,
                                "isolation level " + std::to_string(level) +
                                    " is not provided: every transaction is SERIALIZABLE (8)"});
    }
    if (sc.word("SQL_AUTOCOMMIT")) {
      int64_t on = 0;
      if (!sc.lit(" '") || !sc.number(&on) || !sc.lit("'") || !sc.done() || (on != 0 && on != 1))
        return addFailure(tree, answer, Failure{"S1009", 0, "SQL_AUTOCOMMIT is '0' or '1'"});
      // Where the driver commits for the client, the mode is its own.
      if (!s.serverCommits || s.autocommit == (on == 1)) return true;
      // keepAutocommit forbids only turning autocommit off; turning it on is still allowed.
      if (on == 0 && s.keepAutocommit)
        return addFailure(tree, answer, Failure{"HYC00", 0, "autocommit cannot be set off here"});
      // Switched off, the transaction under way holds what follows; on, what
      // it holds is committed first, as ODBC has it. A transaction SQLite
      // rolled back as a statement failed is not: switching fails, and
      // what came after is rolled back with it.
      if (on == 1 && s.rolledBack) {
        (void)runPlain(s.db, "ROLLBACK");
        s.rolledBack = false;
        noteTransactionEnd(s);
        // A new transaction is begun so that autocommit stays off; any failure text from that
        // BEGIN is appended to the answer.
        const std::string begun = runPlain(s.db, "BEGIN");
        return addFailure(tree, answer,
                          Failure{"40000", 0,
                                  "the transaction was rolled back as one of its statements failed: nothing of it is "
                                  "stored, and autocommit stays off" +
                                      (begun.empty() ? std::string() : ": " + begun)});
      }
      // open is true while SQLite is inside a transaction. Turning autocommit off begins one only
      // when the session marks one in progress that SQLite no longer holds. Turning it on commits
      // an open one. A failed BEGIN or COMMIT leaves the mode unchanged and answers HY000.
      const bool open = sqlite3_get_autocommit(s.db) == 0;
      const std::string failed = on == 0 ? (s.inTransaction && !open ? runPlain(s.db, "BEGIN") : std::string())
                                         : (open ? runPlain(s.db, "COMMIT") : std::string());
      if (!failed.empty()) return addFailure(tree, answer, Failure{"HY000", 0, failed});
      noteTransactionEnd(s);
      s.autocommit = on == 1;
    }
    // Other _QV_SET_INFO names succeed without effect.
    return true;
  }
  if (!sc.word("_QV_GET_INFO")) return true;  // any other command: success
  std::string column;
  // Example: "_QV_GET_INFO 25 info_int" selects INFO_INT from QV_INFO where INFO_NUM = 25. The
  // column is upper-cased and must be one of three names, and the type must parse as a number, so
  // nothing else reaches the SQL text.
  if (sc.lit(" ") && sc.number(&type) && sc.lit(" ")) column = std::string(sc.token());
  for (char& c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!sc.done() || (column != "INFO_INT" && column != "INFO_BITMASK" && column != "INFO_TEXT"))
    return addFailure(tree, answer, Failure{"42000", 0, "_QV_GET_INFO <type> <INFO_INT|INFO_BITMASK|INFO_TEXT>"});
  return runPlainRoad(s, "SELECT " + column + " FROM QV_INFO WHERE INFO_NUM = " + std::to_string(type), {{}}, 1, tree,
                      answer);
}

bool declareRows(Session& s, const ClientText& t, const RDAExecDBL_Req& req, XmTree* tree, ExecAnswer* answer) {
  int32_t rows = 0;
  const std::vector<Arg> args = argumentsOf(req, &rows);
  Failure f;
  if (t.mode != 0) {
    // The next result set, or the output parameters, of the call under way.
    s.cursors.erase(t.cursor);
    const auto call = s.calls.find(t.cursor);
    if (t.mode == 1) {
      std::unique_ptr<Cursor> c = call != s.calls.end() ? nextSet(s, *call->second, t.limit, &f) : nullptr;
      // With no call, or no result set left, the answer is 02001; a failed open answers with its
      // failure.
      if (c == nullptr) return f.text.empty() ? addState(tree, answer, "02001") : addFailure(tree, answer, f);
      return openAnswer(s, t.cursor, std::move(c), rows, tree, answer);
    }
    // For a RESULT cursor, a name with no call under way has no outputs, so only 02000 is sent.
    if (call == s.calls.end()) return addState(tree, answer, "02000");
    // The output row begins with status 0 when the return value was asked for, and with NULL
    // otherwise.
    const ReturnStatus status = call->second->returnWanted ? ReturnStatus::Success : ReturnStatus::Null;
    // Without an OUTPUT body, a return status is still sent when it was asked for.
    if (call->second->outputs.empty()) {
      if (!call->second->returnWanted) return addState(tree, answer, "02000");
      return addReturnStatus(tree, answer, status) && addState(tree, answer, "02000");
    }
    Cursor c;
    // The outputs query binds the same inputs as the result sets, and exactly one row is sent.
    if (!openCursor(s, call->second->outputs, call->second->inputs, &c, &f, true) ||
        !describeCursor(s, c, tree, answer, status) || !sendRows(s, c, 1, tree, answer, &f, status))
      return addFailure(tree, answer, f);
    return addState(tree, answer, "02000");
  }
  // Mode 0 is a fresh declaration that opens at once, so a cursor of that name must not be open.
  if (s.cursors.count(t.cursor) != 0)
    return addFailure(tree, answer, Failure{"24000", 0, "cursor " + t.cursor + " is already open"});
  std::string sql;
  if (!resolve(s, t.body, &sql, &f)) return addFailure(tree, answer, f);
  // The declaration is recorded before anything is opened, so it remains even when opening fails.
  // Any earlier call of that name is dropped.
  s.declared[t.cursor] = Declared{sql, s.request};
  s.calls.erase(t.cursor);
  CallText call;
  std::unique_ptr<Cursor> c;
  if (parseCall(sql, &call)) {
    if (!startCall(s, t.cursor, call, args, &f)) return addFailure(tree, answer, f);
    // The call's first result set opens with the requested limit; if there is none, the answer is
    // 02001.
    c = nextSet(s, *s.calls[t.cursor], t.limit, &f);
    if (c == nullptr) return f.text.empty() ? addState(tree, answer, "02001") : addFailure(tree, answer, f);
  } else {
    std::vector<Held> values;
    c = std::make_unique<Cursor>();
    if (!heldValues(args, &values, &f) || !openCursor(s, sql, values, c.get(), &f)) return addFailure(tree, answer, f);
    // The limit comes from MAXROWS or from mrows in STMT_OPTIONS.
    c->limit = t.limit;
  }
  return openAnswer(s, t.cursor, std::move(c), rows, tree, answer);
}

bool open(Session& s, const ClientText& t, const RDAExecDBL_Req& req, XmTree* tree, ExecAnswer* answer) {
  if (s.cursors.count(t.cursor) != 0)
    return addFailure(tree, answer, Failure{"24000", 0, "cursor " + t.cursor + " is already open"});
  const auto declared = s.declared.find(t.cursor);
  if (declared == s.declared.end())
    return addFailure(tree, answer, Failure{"34000", 0, "cursor " + t.cursor + " is not declared"});
  Failure f;
  std::string sql;
  // The declared text is resolved at OPEN, so a stmt_id body follows the statement prepared at
  // that moment.
  if (!resolve(s, declared->second.text, &sql, &f)) return addFailure(tree, answer, f);
  int32_t rows = 0;
  const std::vector<Arg> args = argumentsOf(req, &rows);
  CallText call;
  std::unique_ptr<Cursor> c;
  if (parseCall(sql, &call)) {
    if (!startCall(s, t.cursor, call, args, &f)) return addFailure(tree, answer, f);
    // Result sets of a call opened by OPEN have no row limit (0).
    c = nextSet(s, *s.calls[t.cursor], 0, &f);
    // A call with no result set succeeds and adds nothing to the answer.
    if (c == nullptr) return f.text.empty() || addFailure(tree, answer, f);
  } else {
    std::vector<Held> values;
    c = std::make_unique<Cursor>();
    if (!heldValues(args, &values, &f) || !openCursor(s, sql, values, c.get(), &f)) return addFailure(tree, answer, f);
  }
  // Unlike an immediate DECLARE, OPEN sends only the description and keeps the cursor; rows come
  // from FETCH.
  if (c->columns == 0) return addRowCount(tree, answer, c->changed);
  if (!describeCursor(s, *c, tree, answer)) return false;
  s.cursors[t.cursor] = std::move(c);
  return true;
}

bool fetch(Session& s, const ClientText& t, const RDAExecDBL_Req& req, XmTree* tree, ExecAnswer* answer) {
  const auto it = s.cursors.find(t.cursor);
  if (it == s.cursors.end())
    return addFailure(tree, answer, Failure{"24000", 0, "cursor " + t.cursor + " is not open"});
  int32_t rows = 0;
  (void)argumentsOf(req, &rows);
  Cursor& c = *it->second;
  Failure f;
  // With failFetch above 0, fetches are counted and exactly the FETCH whose count equals failFetch
  // is refused. Example: failFetch 3 refuses the third FETCH, and later ones go through. fetches
  // only grows while failFetch is set.
  if (s.failFetch > 0 && ++s.fetches == s.failFetch)
    return addFailure(tree, answer, Failure{"HY000", 0, kFetchRefusedText});
  if (!sendRows(s, c, rows, tree, answer, &f)) return addFailure(tree, answer, f);
  if (!c.finished()) return true;
  if (!addState(tree, answer, "02000") || (c.endsCall && !addState(tree, answer, "02001"))) return false;
  // Only at a level other than 0 is the finished cursor dropped; at level 0 it waits for CLOSE.
  if (s.level != 0) s.cursors.erase(it);
  return true;
}

}  // namespace

// Shapes accepted, with spaces exactly as shown: PREPARE stmt_id_N [STMT_OPTIONS 'o'] FROM :H;
// DESCRIBE or RELEASE stmt_id_N; EXECUTE IMMEDIATE :H; EXECUTE stmt_id_N [USING :H, ...]; DECLARE
// c CURSOR FOR body; DECLARE c followed by two spaces and CURSOR, or by NEXT CURSOR or RESULT
// CURSOR, with optional STMT_OPTIONS 'o' or MAXROWS n, then FOR body; OPEN c [USING ...]; FETCH c
// INTO ...; CLOSE [c].
ClientText parseClientText(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // A text that misses its shape at any point returns this default record, whatever was parsed so
  // far.
  const ClientText plain;
  ClientText c;
  Scan s(text);
  if (s.word("PREPARE")) {
    std::string_view options;
    if (!s.lit(" ") || !s.stmtId(&c.id)) return plain;
    if (s.lit(" STMT_OPTIONS ") && !s.quoted(&options)) return plain;
    if (!s.lit(" FROM :H") || !s.done()) return plain;
    c.form = TextForm::Prepare;
  } else if (s.word("DESCRIBE") || s.word("RELEASE")) {
    // The keyword matched at the very start of the text, so its first letter tells DESCRIBE from
    // RELEASE.
    const bool describe = std::toupper(static_cast<unsigned char>(text[0])) == 'D';
    if (!s.lit(" ") || !s.stmtId(&c.id) || !s.done()) return plain;
    c.form = describe ? TextForm::Describe : TextForm::Release;
  } else if (s.word("EXECUTE")) {
    // EXECUTE IMMEDIATE :H must end the text; any other EXECUTE needs a statement number.
    if (s.lit(" IMMEDIATE :H") && s.done()) {
      c.form = TextForm::Immediate;
    } else {
      if (!s.lit(" ") || !s.stmtId(&c.id)) return plain;
      if (!s.done() && !(s.lit(" USING") && s.hosts())) return plain;
      c.form = TextForm::Execute;
    }
  } else if (s.word("DECLARE")) {
    if (!s.lit(" ")) return plain;
    c.cursor = std::string(s.token());
    if (c.cursor.empty()) return plain;
    // One space before CURSOR FOR makes a plain declaration. Two spaces before CURSOR, or NEXT or
    // RESULT, make one that opens at once, with mode 0, 1 or 2. Example: "DECLARE c1  CURSOR
    // MAXROWS 10 FOR stmt_id_2" gives mode 0, limit 10 and body "stmt_id_2".
    if (s.lit(" CURSOR FOR ")) {
      c.form = TextForm::Declare;
    } else {
      if (s.lit("  CURSOR")) c.mode = 0;
      else if (s.lit(" NEXT CURSOR")) c.mode = 1;
      else if (s.lit(" RESULT CURSOR")) c.mode = 2;
      else return plain;
      std::string_view options;
      if (s.lit(" STMT_OPTIONS ")) {
        if (!s.quoted(&options)) return plain;
        c.limit = mrowsOf(options);
      } else if (s.lit(" MAXROWS ") && !s.number(&c.limit)) {
        return plain;
      }
      if (!s.lit(" FOR ")) return plain;
      c.form = TextForm::DeclareRows;
    }
    // The body is the rest of the text, unchecked. Modes 1 and 2 do not use it.
    c.body = s.rest();
  } else if (s.word("OPEN")) {
    if (!s.lit(" ")) return plain;
    c.cursor = std::string(s.token());
    if (!s.done() && !(s.lit(" USING") && s.hosts())) return plain;
    c.form = TextForm::Open;
  } else if (s.word("FETCH")) {
    if (!s.lit(" ")) return plain;
    c.cursor = std::string(s.token());
    if (!s.lit(" INTO") || !s.hosts()) return plain;
    c.form = TextForm::Fetch;
  } else if (s.word("CLOSE")) {
    // CLOSE alone is accepted, with an empty cursor name.
    if (!s.done() && !s.lit(" ")) return plain;
    c.cursor = std::string(s.token());
    if (!s.done()) return plain;
    c.form = TextForm::Close;
  } else {
    return plain;
  }
  return c;
}

// Drops statement n, the cursor and call named SQLCUR<n>, and every declaration that is SQLCUR<n>,
// is recorded under statement n, or has the body stmt_id_n, together with its cursor and call.
// Example: RELEASE stmt_id_4 removes a cursor declared FOR stmt_id_4.
void forgetStatement(Session& s, int32_t n) {
  s.prepared.erase(n);
  const std::string own = "SQLCUR" + std::to_string(n);
  const std::string body = "stmt_id_" + std::to_string(n);
  auto forget = [&](const std::string& name) {
    s.cursors.erase(name);
    s.calls.erase(name);
  };
  forget(own);
  for (auto d = s.declared.begin(); d != s.declared.end();) {
    if (d->first == own || d->second.statement == n || trimmed(d->second.text) == body) {
      forget(d->first);
      // erase returns the next entry, so the loop stays valid while it removes entries.
      d = s.declared.erase(d);
    } else {
      ++d;
    }
  }
}

bool runExecDBL(Session& s, const RDAExecDBL_Req& req, XmTree* tree, ExecAnswer* answer) {
  answer->specs.clear();
  answer->rows.clear();
  // A null text buffer reads as an empty text.
  const std::string_view text(reinterpret_cast<const char*>(req.stmt.text.octets),
                              req.stmt.text.octets != nullptr ? req.stmt.text.length : 0);
  const ClientText t = parseClientText(text);
  int32_t rows = 0;
  std::string arg;
  Failure f;
  switch (t.form) {
    case TextForm::Plain: {
      const auto argRows = plainRows(req, &rows);
      // The whole trimmed text runs as SQL with the request's argument rows.
      return runPlainRoad(s, trimmed(text), argRows, rows, tree, answer);
    }
    case TextForm::Prepare: {
      if (!textOf(argumentsOf(req, &rows), &arg))
        return addFailure(tree, answer, Failure{"07001", 0, "PREPARE takes the statement's text as its one argument"});
      // Columns are described only at a level other than 0.
      if (!describePrepared(s, arg, s.level != 0, tree, answer)) return false;
      // Refused texts are not kept.
      if (answer->specs.empty() && !answer->rows.empty()) return true;
      // A later PREPARE of the same number replaces the stored text.
      s.prepared[t.id] = arg;
      return true;
    }
    case TextForm::Describe: {
      std::string sql;
      // DESCRIBE and EXECUTE go through resolve, so an unknown number answers 26000.
      if (!resolve(s, "stmt_id_" + std::to_string(t.id), &sql, &f)) return addFailure(tree, answer, f);
      return describePrepared(s, sql, true, tree, answer);
    }
    case TextForm::Release:
      forgetStatement(s, t.id);
      return true;
    case TextForm::Execute: {
      std::string sql;
      if (!resolve(s, "stmt_id_" + std::to_string(t.id), &sql, &f)) return addFailure(tree, answer, f);
      const auto argRows = plainRows(req, &rows);
      return runPlainRoad(s, sql, argRows, rows, tree, answer);
    }
    case TextForm::Immediate: {
      if (!textOf(argumentsOf(req, &rows), &arg))
        return addFailure(tree, answer,
                          Failure{"07001", 0, "EXECUTE IMMEDIATE takes the statement's text as its one argument"});
      Scan sc(trimmed(arg));
      // Texts that begin with _QV_, in any case, are driver commands, not SQL.
      if (sc.lit("_QV_")) return driverCommand(s, arg, tree, answer);
      // Runs with one argument row that holds no values.
      return runPlainRoad(s, arg, {{}}, rows, tree, answer);
    }
    case TextForm::Declare:
      if (s.cursors.count(t.cursor) != 0)
        return addFailure(tree, answer, Failure{"24000", 0, "cursor " + t.cursor + " is already open"});
      // The body is stored as written and resolved only at OPEN; any earlier call of that name is
      // dropped.
      s.declared[t.cursor] = Declared{std::string(t.body), s.request};
      s.calls.erase(t.cursor);
      return true;
    case TextForm::DeclareRows:
      return declareRows(s, t, req, tree, answer);
    case TextForm::Open:
      return open(s, t, req, tree, answer);
    case TextForm::Fetch:
      return fetch(s, t, req, tree, answer);
    case TextForm::Close:
      // CLOSE drops only the cursor. The call stays in calls, so a RESULT CURSOR can still read
      // its outputs. Closing a cursor that is not open is silent.
      s.cursors.erase(t.cursor);
      return true;
  }
  return true;
}

// Gives the resolved SQL of a declared cursor, or empty when the cursor is not declared or its
// stmt_id cannot be resolved.
std::string declaredQuery(Session& s, const std::string& cursor) {
  const auto d = s.declared.find(cursor);
  std::string sql;
  Failure f;
  if (d == s.declared.end() || !resolve(s, d->second.text, &sql, &f)) return {};
  return sql;
}

}  // namespace peer
