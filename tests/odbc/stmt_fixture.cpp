/*
 * Reads ODBC diagnostics through SQLErrorW and turns them into text. It also sets up a Session,
 * which opens an ODBC 2 environment and one connection to "rdatest" with the credentials u/p.
 * Statements, the test class, moves the driver's temporary configuration directory into the
 * sandbox for each test. Its start launches the peer on the test's SQLite file and writes the
 * client configuration that MIRODEL_INI names. executes and query read back what the peer recorded
 * and what the file holds.
 */
#include "stmt_fixture.h"


#include <cstdlib>
#include <fstream>

#include "src/odbc/lmoinit.h"
#include "src/runtime/gutrace.h"
#include "src/session/tp0tcp.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace fs = std::filesystem;

const std::wstring kMessagePrefix = L"[Quenlow][Varenta JDBC]";

std::string narrowText(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

// Casts away const for ODBC's SQLCHAR* parameters, so `s` must outlive the call.
SQLCHAR* sqlText(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

Diag nextError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  Diag d;
  SQLWCHAR state[6] = {0};
  SQLINTEGER native = -1;
  SQLWCHAR message[2200] = {0};
  SQLSMALLINT length = -1;
  d.rc = SQLErrorW(env, dbc, stmt, state, &native, message, 2200, &length);
  d.state = state;
  d.native = native;
  d.message = message;
  // The length is checked only on SQL_SUCCESS, since with truncation or no data it need not match
  // the text read back.
  if (d.rc == SQL_SUCCESS) {
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(d.message.size()));
  }
  return d;
}

std::string allErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  std::string out;
  // Each SQLErrorW call takes one record off the handle, and the loop ends at the first result
  // other than SQL_SUCCESS. Twenty is the most it reads.
  for (int i = 0; i < 20; ++i) {
    const Diag d = nextError(env, dbc, stmt);
    if (d.rc != SQL_SUCCESS) break;
    out += narrowText(d.state) + ":" + narrowText(d.message) + "\n";
  }
  return out;
}

Session::Session(bool autocommit) {
  giQuietMode = 1;
  EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  // An ODBC 2 application: the SQLSTATEs stay in their ODBC 2 form.
  EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  // Autocommit has to be set before SQLConnect to apply to the new connection.
  if (!autocommit) {
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  }
  const SQLRETURN rc = SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS);
  EXPECT_EQ(rc, SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
}

Session::~Session() {
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
}

SQLHSTMT Session::newStatement() const {
  SQLHSTMT stmt = nullptr;
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
  return stmt;
}

SQLRETURN Session::exec(const std::string& text, std::string* errors) const {
  SQLHSTMT stmt = newStatement();
  const SQLRETURN rc = SQLExecDirect(stmt, sqlText(text), SQL_NTS);
  // Read before SQLFreeStmt drops the statement and its diagnostics.
  const std::string e = allErrors(nullptr, nullptr, stmt);
  // With `errors` given, the caller judges the result. Without it, any result but SQL_SUCCESS,
  // SQL_SUCCESS_WITH_INFO included, fails the test.
  if (errors != nullptr) *errors = e;
  else if (rc != SQL_SUCCESS) ADD_FAILURE() << text << ": " << rc << "\n" << e;
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  return rc;
}

void Statements::SetUp() {
  // tmp_ owns the text, so the c_str pointer kept in the driver's global stays valid until
  // TearDown.
  tmp_ = (sandbox_.dir() / "shared").string();
  gpcQvTmpConfigDir = tmp_.c_str();
}

void Statements::TearDown() { gpcQvTmpConfigDir = "/tmp"; }

void Statements::start(std::vector<std::string> options, const std::string& common) {
  // The credentials match Session's u/p, and the record path is the one executes reads.
  options.insert(options.end(), {"--user", "u:p", "--db", database().string(), "--record",
                                 (sandbox_.dir() / "record").string()});
  peer_ = std::make_unique<PeerProcess>(sandbox_.dir() / "peer", options);
  // In a void function a failing ASSERT returns at once, leaving no configuration written.
  ASSERT_GT(peer_->port(), 0);
  StackConfig c;
  c.serverPort = peer_->port();
  c.extraCommon = common;
  const std::string ini = writeStackConfig(sandbox_.dir() / "client", c);
  setenv("MIRODEL_INI", ini.c_str(), 1);
}

std::vector<PeerRecordLine> Statements::executes() const {
  std::vector<PeerRecordLine> lines;
  for (PeerRecordLine& l : readPeerRecord(sandbox_.dir() / "record"))
    if (l.kind == "R-ExecuteDBL") lines.push_back(l);
  return lines;
}

std::vector<std::string> Statements::query(const std::string& sql) const { return sqliteRows(database(), sql); }
