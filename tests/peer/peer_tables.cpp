#include "peer/peer_tables.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peer/peer_checks.h"
#include "peer/peer_sql.h"

namespace peer {

namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Reads the words and names at the head of a statement, past blanks and
// comments.
struct Reader {
  std::string_view t;
  size_t at = 0;

  void skip() {
    while (at < t.size()) {
      if (std::isspace(static_cast<unsigned char>(t[at]))) {
        ++at;
      } else if (t.substr(at, 2) == "--") {
        const size_t end = t.find('\n', at);
        at = end == std::string_view::npos ? t.size() : end + 1;
      } else if (t.substr(at, 2) == "/*") {
        const size_t end = t.find("*/", at + 2);
        at = end == std::string_view::npos ? t.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // The keyword `w` (any case) next: taken when it is there.
  bool word(std::string_view w) {
    skip();
    const size_t n = w.size();
    if (t.size() - at < n || (t.size() - at > n && identChar(t[at + n]))) return false;
    for (size_t k = 0; k < n; ++k)
      if (std::toupper(static_cast<unsigned char>(t[at + k])) != w[k]) return false;
    at += n;
    return true;
  }
  bool punct(char c) {
    skip();
    if (at >= t.size() || t[at] != c) return false;
    ++at;
    return true;
  }
  // A name, bare or quoted ("x", `x`, [x], and 'x', which SQLite takes
  // for a name here too): its text without quotes.
  bool name(std::string* out) {
    skip();
    if (at >= t.size()) return false;
    const char c = t[at];
    if (c == '"' || c == '`' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      out->clear();
      for (size_t k = at + 1; k < t.size(); ++k) {
        if (t[k] != close) {
          *out += t[k];
        } else if (close != ']' && k + 1 < t.size() && t[k + 1] == close) {
          *out += close;
          ++k;
        } else {
          at = k + 1;
          return true;
        }
      }
      return false;
    }
    if (!identStart(c)) return false;
    const size_t from = at;
    while (at < t.size() && identChar(t[at])) ++at;
    *out = std::string(t.substr(from, at - from));
    return true;
  }
  // [schema.]table into `s`.
  bool tableName(TableStatement* s) {
    skip();
    const size_t from = at;
    std::string first;
    if (!name(&first)) return false;
    size_t end = at;
    if (punct('.')) {
      s->schema = first;
      if (!name(&s->table)) return false;
      end = at;
    } else {
      s->table = first;
    }
    s->target = std::string(t.substr(from, end - from));
    return true;
  }
};

bool prepared(sqlite3* db, const std::string& sql, Stmt* out) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  out->reset(raw);
  return rc == SQLITE_OK && raw != nullptr;
}

std::string columnText(sqlite3_stmt* s, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return t != nullptr ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

Failure failureOf(sqlite3* db, const char* what) {
  return Failure{"HY000", sqlite3_errcode(db), std::string(what) + ": " + sqlite3_errmsg(db)};
}

// The type a column an expression made is declared with, by the kinds of
// values it got.
struct Kinds {
  int64_t integers = 0, reals = 0, texts = 0, blobs = 0;
  int64_t beyondDouble = 0;  // whole numbers a double does not hold exactly
};
const char* typeByValues(const Kinds& k) {
  if (k.integers > 0 && k.reals == 0 && k.texts == 0 && k.blobs == 0) return "BIGINT";
  if (k.reals > 0 && k.texts == 0 && k.blobs == 0 && k.beyondDouble == 0) return "DOUBLE";
  // A DOUBLE would round a whole number beyond 2^53; a text column would
  // keep a double as a text of 15 digits. Whole numbers are kept whole as
  // text.
  if (k.texts > 0 && k.reals == 0 && k.blobs == 0) return "TEXT";
  if (k.blobs > 0 && k.integers == 0 && k.reals == 0 && k.texts == 0) return "BLOB";
  return "";
}

}  // namespace

TableStatement tableStatementOf(std::string_view sql) {
  TableStatement s;
  Reader r{sql};
  if (r.word("CREATE")) {
    s.temp = r.word("TEMP") || r.word("TEMPORARY");
    if (!r.word("TABLE")) return {};
    if (r.word("IF")) {
      if (!r.word("NOT") || !r.word("EXISTS")) return {};
      s.ifNotExists = true;
    }
    if (!r.tableName(&s)) return {};
    if (r.punct('(')) {
      s.kind = TableStatement::Kind::Table;
    } else if (r.word("AS")) {
      s.kind = TableStatement::Kind::TableAs;
      r.skip();
      s.query = std::string(sql.substr(r.at));
    } else {
      return {};
    }
    return s;
  }
  if (r.word("ALTER")) {
    if (!r.word("TABLE") || !r.tableName(&s) || !r.word("ADD")) return {};
    s.kind = TableStatement::Kind::AddColumn;
    return s;
  }
  return {};
}

bool tableExists(sqlite3* db, const std::string& schema, const std::string& name) {
  const std::string sql = "SELECT 1 FROM " + (schema.empty() ? std::string() : quotedName(schema) + ".") +
                          "sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE";
  Stmt q;
  if (!prepared(db, sql, &q)) return false;
  sqlite3_bind_text(q.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  return sqlite3_step(q.get()) == SQLITE_ROW;
}

bool madeTableText(sqlite3* db, const TableStatement& t, std::string* create, Failure* f) {
  const std::string rows = std::string("temp.") + quotedName(kMadeRows);
  // The names SQLite gave the columns (a name used twice made unique), and
  // the types it declared them with.
  std::vector<std::string> names, types;
  {
    Stmt q;
    if (!prepared(db, std::string("PRAGMA temp.table_info(") + quotedName(kMadeRows) + ")", &q)) {
      *f = failureOf(db, "the columns of the query");
      return false;
    }
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
      names.push_back(columnText(q.get(), 1));
      types.push_back(columnText(q.get(), 2));
    }
  }
  // The declared types of the query's columns: a table column's own
  // (none where it was declared without), an expression's none.
  std::vector<bool> expression(names.size(), false);
  {
    Stmt q;
    if (prepared(db, t.query, &q) && sqlite3_column_count(q.get()) == static_cast<int>(names.size())) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        const char* declared = sqlite3_column_decltype(q.get(), c);
        if (declared != nullptr) types[static_cast<size_t>(c)] = declared;
        else if (sqlite3_column_origin_name(q.get(), c) != nullptr) types[static_cast<size_t>(c)].clear();
        else expression[static_cast<size_t>(c)] = true;
      }
    }
  }
  // The kinds of values each expression's column got.
  std::string counts;
  for (size_t c = 0; c < names.size(); ++c) {
    if (!expression[c]) continue;
    const std::string v = quotedName(names[c]);
    counts += std::string(counts.empty() ? "" : ", ") + "count(CASE typeof(" + v + ") WHEN 'integer' THEN 1 END), " +
              "count(CASE typeof(" + v + ") WHEN 'real' THEN 1 END), " + "count(CASE typeof(" + v +
              ") WHEN 'text' THEN 1 END), " + "count(CASE typeof(" + v + ") WHEN 'blob' THEN 1 END), " +
              "count(CASE WHEN typeof(" + v + ") = 'integer' AND (" + v + " > 9007199254740992 OR " + v +
              " < -9007199254740992) THEN 1 END)";
  }
  if (!counts.empty()) {
    Stmt q;
    if (!prepared(db, "SELECT " + counts + " FROM " + rows, &q) || sqlite3_step(q.get()) != SQLITE_ROW) {
      *f = failureOf(db, "the values of the query");
      return false;
    }
    int at = 0;
    for (size_t c = 0; c < names.size(); ++c) {
      if (!expression[c]) continue;
      Kinds k;
      k.integers = sqlite3_column_int64(q.get(), at++);
      k.reals = sqlite3_column_int64(q.get(), at++);
      k.texts = sqlite3_column_int64(q.get(), at++);
      k.blobs = sqlite3_column_int64(q.get(), at++);
      k.beyondDouble = sqlite3_column_int64(q.get(), at++);
      types[c] = typeByValues(k);
    }
  }
  std::string columns;
  for (size_t c = 0; c < names.size(); ++c)
    columns += (c == 0 ? "" : ", ") + quotedName(names[c]) + (types[c].empty() ? "" : " " + types[c]);
  *create = std::string("CREATE ") + (t.temp ? "TEMP " : "") + "TABLE " + t.target + " (" + columns + ")";
  return true;
}

bool defaultsTaken(sqlite3* db, const TableStatement& t, Failure* f) {
  // The columns the statement declared: all of a new table's, the last
  // one of a table a column was added to.
  struct Column {
    std::string name, type, given;
  };
  std::vector<Column> columns;
  {
    const std::string schema = t.schemaMade();
    const std::string sql =
        "PRAGMA " + (schema.empty() ? std::string() : quotedName(schema) + ".") + "table_info(" + quotedName(t.table) + ")";
    Stmt q;
    if (!prepared(db, sql, &q)) {
      *f = failureOf(db, "the columns' defaults");
      return false;
    }
    std::vector<Column> all;
    while (sqlite3_step(q.get()) == SQLITE_ROW)
      all.push_back({columnText(q.get(), 1), columnText(q.get(), 2),
                     sqlite3_column_type(q.get(), 4) == SQLITE_NULL ? std::string() : columnText(q.get(), 4)});
    if (t.kind == TableStatement::Kind::AddColumn && all.size() > 1) all.erase(all.begin(), all.end() - 1);
    for (Column& c : all)
      if (!c.given.empty()) columns.push_back(std::move(c));
  }
  if (columns.empty()) return true;
  // Each default as an insert gives it to its column: made by a table of
  // the same column types, whose affinities turn it as the column's do.
  const std::string scratch = "temp.\"rdapeer_defaults\"";
  std::string declared;
  for (size_t c = 0; c < columns.size(); ++c)
    declared += (c == 0 ? "" : ", ") + std::string("c") + std::to_string(c) + " " + columns[c].type + " DEFAULT (" +
                columns[c].given + ")";
  (void)runPlain(db, ("DROP TABLE IF EXISTS " + scratch).c_str());
  if (const std::string failed = runPlain(db, ("CREATE TABLE " + scratch + " (" + declared + ")").c_str());
      !failed.empty()) {
    *f = Failure{"HY000", 0, "the columns' defaults: " + failed};
    return false;
  }
  bool taken = true;
  Stmt q;
  if (!runPlain(db, ("INSERT INTO " + scratch + " DEFAULT VALUES").c_str()).empty() ||
      !prepared(db, "SELECT * FROM " + scratch, &q) || sqlite3_step(q.get()) != SQLITE_ROW) {
    *f = failureOf(db, "the columns' defaults");
    taken = false;
  }
  for (size_t c = 0; taken && c < columns.size(); ++c) {
    sqlite3_value* v = sqlite3_value_dup(sqlite3_column_value(q.get(), static_cast<int>(c)));
    if (v == nullptr) {
      *f = Failure{};
      taken = false;
      break;
    }
    const std::string what = "the default of column " + columns[c].name + " of " + t.table + " (" + columns[c].type + ")";
    taken = columnTakes(columns[c].type.c_str(), v, what, columns[c].given, f);
    sqlite3_value_free(v);
  }
  q.reset();
  (void)runPlain(db, ("DROP TABLE IF EXISTS " + scratch).c_str());
  return taken;
}

}  // namespace peer
