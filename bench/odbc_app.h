// What the ODBC benchmark programs share: a call's success, a text as ODBC
// takes it, and the records of a failed call as one line.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

inline bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
inline SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

inline std::string errorsOf(SQLHDBC dbc, SQLHSTMT stmt) {
  std::string out;
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR msg[600];
  SQLSMALLINT length = 0;
  while (SQLError(SQL_NULL_HENV, dbc, stmt, state, &native, msg, sizeof msg, &length) == SQL_SUCCESS)
    out += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg) + "; ";
  return out.empty() ? "failed without a diagnostic" : out;
}
