/* An ODBC 3 application that sends one text at execution through
 * SQLPutData, cut into pieces everywhere a piece can end, and prints what
 * each execution answered. The text is 'a' U+00E9 U+1F600 U+4E2D: one,
 * two, four and three octets of UTF-8; a surrogate pair in UTF-16.
 *
 *   odbc_pieces DSN UID PWD
 *
 * Table p(k INTEGER PRIMARY KEY, t TEXT, n NVARCHAR(100), v VARCHAR(100))
 * must exist. For each C type (SQL_C_CHAR with the UTF-8 octets, SQL_C_WCHAR
 * with the driver manager's wide form), each character SQL type (CHAR,
 * VARCHAR, LONGVARCHAR, WCHAR, WVARCHAR, WLONGVARCHAR) and each of the
 * columns t, n and v, one row: key k gets the text sent in two pieces cut
 * after octet CUT for every CUT from 0 to the text's length, then in pieces
 * of one unit (an octet; a wide character of the driver manager). Each row
 * prints a line
 *
 *   K CTYPE SQLTYPE COLUMN CUT RC STATES
 *
 * (CUT "unit" for the pieces of one unit; STATES every record's state joined
 * by ",", "-" for none). The exit status is 0 when the program could
 * connect. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static void states(SQLHSTMT stmt, char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  for (SQLSMALLINT i = 1; used + 7 < size; ++i) {
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text, sizeof text, &length))) break;
    used += (size_t)snprintf(out + used, size - used, "%s%s", used > 0 ? "," : "", (char*)state);
  }
  if (used == 0) snprintf(out, size, "-");
}

/* Sends `n` octets of `data` at execution as parameter 1 of `sql`, in
 * pieces: the first `cut` octets and the rest, or (cut < 0) pieces of
 * `unit` octets. The result of the last call. */
static SQLRETURN sendInPieces(SQLHSTMT stmt, const char* sql, SQLSMALLINT cType, SQLSMALLINT sqlType,
                              const unsigned char* data, SQLLEN n, SQLLEN cut, SQLLEN unit) {
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
  SQLRETURN rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, cType, sqlType, 100, 0, (SQLPOINTER)1, 0, &atExec);
  if (!SQL_SUCCEEDED(rc)) return rc;
  rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (rc != SQL_NEED_DATA) return rc;
  SQLPOINTER token = NULL;
  rc = SQLParamData(stmt, &token);
  if (rc != SQL_NEED_DATA) return rc;
  /* The pieces' lengths: two (either may be empty), or one unit each. */
  SQLLEN lengths[64];
  size_t count = 0;
  if (cut >= 0) {
    lengths[count++] = cut;
    lengths[count++] = n - cut;
  } else {
    for (SQLLEN at = 0; at < n && count < 64; at += unit) lengths[count++] = unit;
  }
  SQLLEN at = 0;
  for (size_t i = 0; i < count; ++i) {
    /* Each piece in a buffer of its own, so that nothing beyond it can be
     * read by mistake. */
    unsigned char* copy = malloc(lengths[i] > 0 ? (size_t)lengths[i] : 1);
    if (copy == NULL) return SQL_ERROR;
    memcpy(copy, data + at, (size_t)lengths[i]);
    rc = SQLPutData(stmt, copy, lengths[i]);
    free(copy);
    if (!SQL_SUCCEEDED(rc)) return rc;
    at += lengths[i];
  }
  return SQLParamData(stmt, &token);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: odbc_pieces DSN UID PWD\n");
    return 2;
  }
  static const unsigned char utf8[] = {0x61, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xE4, 0xB8, 0xAD};
  static const unsigned int chars[] = {0x61, 0xE9, 0x1F600, 0x4E2D};
  /* The text in the driver manager's wide form, as octets. */
  unsigned char wide[32];
  size_t wideLength = 0;
  for (size_t i = 0; i < sizeof chars / sizeof chars[0]; ++i) {
    SQLWCHAR units[2];
    size_t count = 1;
    if (sizeof(SQLWCHAR) == 2 && chars[i] > 0xFFFF) {
      units[0] = (SQLWCHAR)(0xD800 + ((chars[i] - 0x10000) >> 10));
      units[1] = (SQLWCHAR)(0xDC00 + ((chars[i] - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = (SQLWCHAR)chars[i];
    }
    memcpy(wide + wideLength, units, count * sizeof(SQLWCHAR));
    wideLength += count * sizeof(SQLWCHAR);
  }

  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS, (SQLCHAR*)argv[3],
                                SQL_NTS))) {
    printf("connect failed\n");
    return 1;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

  static const SQLSMALLINT cTypes[] = {SQL_C_CHAR, SQL_C_WCHAR};
  static const SQLSMALLINT sqlTypes[] = {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR,
                                         SQL_WLONGVARCHAR};
  static const char* const columns[] = {"t", "n", "v"};
  int k = 0;
  for (size_t c = 0; c < 2; ++c) {
    const unsigned char* data = cTypes[c] == SQL_C_CHAR ? utf8 : wide;
    const SQLLEN n = cTypes[c] == SQL_C_CHAR ? (SQLLEN)sizeof utf8 : (SQLLEN)wideLength;
    const SQLLEN unit = cTypes[c] == SQL_C_CHAR ? 1 : (SQLLEN)sizeof(SQLWCHAR);
    for (size_t s = 0; s < sizeof sqlTypes / sizeof sqlTypes[0]; ++s) {
      for (size_t col = 0; col < 3; ++col) {
        for (SQLLEN cut = 0; cut <= n + 1; ++cut) {
          const SQLLEN how = cut <= n ? cut : -1;
          char sql[128];
          snprintf(sql, sizeof sql, "INSERT INTO p(k, %s) VALUES (%d, ?)", columns[col], k);
          SQLFreeStmt(stmt, SQL_CLOSE);
          SQLFreeStmt(stmt, SQL_RESET_PARAMS);
          const SQLRETURN rc = sendInPieces(stmt, sql, cTypes[c], sqlTypes[s], data, n, how, unit);
          char seen[256];
          states(stmt, seen, sizeof seen);
          char cutText[16];
          if (how < 0) snprintf(cutText, sizeof cutText, "unit");
          else snprintf(cutText, sizeof cutText, "%ld", (long)how);
          printf("%d %d %d %s %s %d %s\n", k, cTypes[c], sqlTypes[s], columns[col], cutText, (int)rc, seen);
          ++k;
        }
      }
    }
  }
  fflush(stdout);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
