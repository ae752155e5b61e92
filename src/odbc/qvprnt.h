// The ODBC call trace: one printer per traced ODBC function, named QVPrnt
// and the function's name. A printer takes the phase (1: the entry record,
// written before the call does anything; 2: the exit record, with the
// call's result), the result (0 at entry) and the function's own arguments
// in the order and at the widths of its ODBC signature, and writes level-32
// lines on htrODBC. Any other phase writes nothing.
//
// Wide text is the library's 4-byte wchar_t: the printers run inside the
// bodies, after input text was converted from the application's form and
// before output text is converted back, so a record reads the same under
// either driver manager.
//
// The callers run the printers while ODBCTrace is set (SQLExecDirect's
// caller always; the mask then keeps the lines out).
#pragma once

#include <cstdint>

#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcapi.h"

// Environment, connection and transaction functions.
void QVPrntSQLAllocEnv(int phase, SQLRETURN rc, SQLHENV* phenv);
// phdbc is written by the call, so at entry its target holds nothing from this call. Only the exit
// record, after SQL_SUCCESS or SQL_SUCCESS_WITH_INFO, can show the new connection handle.
void QVPrntSQLAllocConnect(int phase, SQLRETURN rc, SQLHENV henv, SQLHDBC* phdbc);
void QVPrntSQLAllocStmt(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLHSTMT* phstmt);
// handleType decides what input and *output are under ODBC. SQL_HANDLE_ENV takes the null handle
// as input, SQL_HANDLE_DBC takes an environment, and SQL_HANDLE_STMT or SQL_HANDLE_DESC take a
// connection. The allocated handle exists only at exit.
void QVPrntSQLAllocHandle(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output);
void QVPrntSQLFreeEnv(int phase, SQLRETURN rc, SQLHENV henv);
void QVPrntSQLFreeConnect(int phase, SQLRETURN rc, SQLHDBC hdbc);
// By the time the exit record follows SQL_SUCCESS, the call has already released handle. Its value
// still tells which handle was freed but no longer names a live object.
void QVPrntSQLFreeHandle(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// Each length belongs to the text before it and counts characters. SQL_NTS (-3) means the text
// runs to its terminator, so a negative length is a marker, not a count.
void QVPrntSQLConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* uid,
                       SQLSMALLINT uidLength, SQLWCHAR* authStr, SQLSMALLINT authStrLength);
// in and inLength are inputs. out and *outLength are filled by the call, so they carry the
// completed connection string only in the exit record. window may be null, and completion holds a
// value such as SQL_DRIVER_NOPROMPT.
void QVPrntSQLDriverConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLHWND window, SQLWCHAR* in,
                             SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                             SQLUSMALLINT completion);
// The exit rc is SQL_NEED_DATA while browsing is incomplete. out then lists the attributes still
// wanted, and a later call continues on the same hdbc.
void QVPrntSQLBrowseConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLWCHAR* in, SQLSMALLINT inLength,
                             SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength);
void QVPrntSQLDisconnect(int phase, SQLRETURN rc, SQLHDBC hdbc);
// This is the ODBC 2 form of SQLEndTran. With hdbc as SQL_NULL_HDBC the call works on every
// connection of henv, otherwise on hdbc alone. type is SQL_COMMIT or SQL_ROLLBACK.
void QVPrntSQLTransact(int phase, SQLRETURN rc, SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type);
void QVPrntSQLEndTran(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion);
void QVPrntSQLStartTransaction(int phase, SQLRETURN rc, SQLHDBC hdbc);
// value is read according to attribute. For integer attributes the pointer itself carries the
// number, for example SQL_OV_ODBC3 (3) for SQL_ATTR_ODBC_VERSION, and it is then not an address.
void QVPrntSQLSetEnvAttr(int phase, SQLRETURN rc, SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length);
// bufferLength and *length are byte counts. length is written by the call, so its value belongs to
// the exit record.
void QVPrntSQLGetEnvAttr(int phase, SQLRETURN rc, SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER* length);
void QVPrntSQLSetConnectAttr(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length);
void QVPrntSQLSetConnectAttrW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER length);
void QVPrntSQLGetConnectAttr(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER bufferLength, SQLINTEGER* length);
void QVPrntSQLGetConnectAttrW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* length);
// value is an SQLULEN holding either a number or, for a text option, an address cast to an
// integer. option decides which.
void QVPrntSQLSetConnectOption(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value);
// The value of a text option is 4-byte text here.
void QVPrntSQLSetConnectOptionW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value);
void QVPrntSQLGetConnectOption(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value);
void QVPrntSQLGetConnectOptionW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value);
// type picks the item, and value receives text or a fixed-size integer depending on it.
// bufferLength and *length count bytes. value and *length are meaningful only in the exit record.
void QVPrntSQLGetInfo(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                      SQLSMALLINT bufferLength, SQLSMALLINT* length);
void QVPrntSQLGetInfoW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                       SQLSMALLINT bufferLength, SQLSMALLINT* length);
// exists is filled by the call. It is one flag for a single function, an array of 100 flags for
// SQL_API_ALL_FUNCTIONS, or a bitmap of 250 words for SQL_API_ODBC3_ALL_FUNCTIONS.
void QVPrntSQLGetFunctions(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* exists);

// Statement functions.
void QVPrntSQLPrepare(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
// length counts characters of text or is SQL_NTS. With the 4-byte form, 12 characters occupy 48
// bytes.
void QVPrntSQLPrepareW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length);
void QVPrntSQLExecDirect(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
void QVPrntSQLExecDirectW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length);
void QVPrntSQLExecute(int phase, SQLRETURN rc, SQLHSTMT stmt);
void QVPrntSQLCancel(int phase, SQLRETURN rc, SQLHSTMT stmt);
void QVPrntSQLCloseCursor(int phase, SQLRETURN rc, SQLHSTMT stmt);
// Only the statement is passed. Bound columns are filled through addresses given earlier to
// SQLBindCol, and the exit rc is SQL_NO_DATA (100) after the last row.
void QVPrntSQLFetch(int phase, SQLRETURN rc, SQLHSTMT stmt);
void QVPrntSQLMoreResults(int phase, SQLRETURN rc, SQLHSTMT stmt);
// rowCount and rowStatus are written by the call. rowStatus, when not null, has one entry per row
// of the rowset.
void QVPrntSQLExtendedFetch(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT fetchType, SQLLEN row,
                            SQLULEN* rowCount, SQLUSMALLINT* rowStatus);
// offset matters only for orientations that use it, such as SQL_FETCH_ABSOLUTE or
// SQL_FETCH_RELATIVE. For SQL_FETCH_NEXT the call ignores it.
void QVPrntSQLFetchScroll(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset);
// With option SQL_DROP the call frees the statement, so the exit record's stmt value no longer
// names a live statement. SQL_CLOSE, SQL_UNBIND and SQL_RESET_PARAMS keep it.
void QVPrntSQLFreeStmt(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option);
void QVPrntSQLSetStmtAttr(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER length);
void QVPrntSQLSetStmtAttrW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER length);
void QVPrntSQLGetStmtAttr(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* length);
void QVPrntSQLGetStmtAttrW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER* length);
void QVPrntSQLSetStmtOption(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value);
void QVPrntSQLGetStmtOption(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value);
void QVPrntSQLSetCursorName(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length);
void QVPrntSQLSetCursorNameW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length);
// name and *nameLength are outputs that only the exit phase sees filled. bufferLength is the size
// the application gave for name.
void QVPrntSQLGetCursorName(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength);
void QVPrntSQLGetCursorNameW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLength);
void QVPrntSQLNumResultCols(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT* columns);
void QVPrntSQLRowCount(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLLEN* rows);
void QVPrntSQLNumParams(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT* count);
void QVPrntSQLGetTypeInfo(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT sqlType);
void QVPrntSQLGetTypeInfoW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT sqlType);

// Column, parameter and data functions.
void QVPrntSQLBindCol(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                      SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator);
// value and *indicator are filled by the call. After a truncated part rc is SQL_SUCCESS_WITH_INFO
// and a later call returns the rest, and SQL_NO_DATA follows the last part. An indicator of
// SQL_NULL_DATA (-1) marks a null column.
void QVPrntSQLGetData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                      SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator);
// length is the byte count of data, or a marker such as SQL_NULL_DATA or SQL_NTS, so it is not
// always a size.
void QVPrntSQLPutData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLPOINTER data, SQLLEN length);
// When the exit rc is SQL_NEED_DATA, *value holds the token the application bound for the
// parameter or column that needs data next.
void QVPrntSQLParamData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLPOINTER* value);
// Only the binding is recorded here. value and indicator are addresses read later, at execute
// time, so their contents at this call are not the data sent.
void QVPrntSQLBindParameter(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                            SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                            SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator);
// bufferLength counts characters of name. The other pointers are outputs, so the exit record is
// the one with the column's description.
void QVPrntSQLDescribeCol(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                          SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
void QVPrntSQLDescribeColW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                           SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
void QVPrntSQLDescribeParam(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* sqlType,
                            SQLULEN* size, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
// attribute decides whether the result goes to text, with bufferLength and *textLength, or to
// *number.
void QVPrntSQLColAttributes(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                            SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
// Byte counts, as the W function has them.
void QVPrntSQLColAttributesW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                             SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
void QVPrntSQLColAttribute(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                           SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
void QVPrntSQLColAttributeW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                            SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
void QVPrntSQLParamAttributes(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT descType,
                              SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);

// Catalog functions.
void QVPrntSQLTables(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                     SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                     SQLCHAR* tableType, SQLSMALLINT tableTypeLength);
// Each text argument is a pattern or name paired with its length in characters. A null pointer
// leaves that argument out of the search.
void QVPrntSQLTablesW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                      SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                      SQLWCHAR* tableType, SQLSMALLINT tableTypeLength);
void QVPrntSQLColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                      SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                      SQLCHAR* column, SQLSMALLINT columnLength);
void QVPrntSQLColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                       SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                       SQLWCHAR* column, SQLSMALLINT columnLength);
// unique is SQL_INDEX_UNIQUE or SQL_INDEX_ALL, and accuracy is SQL_ENSURE or SQL_QUICK.
void QVPrntSQLStatistics(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                         SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                         SQLUSMALLINT unique, SQLUSMALLINT accuracy);
void QVPrntSQLStatisticsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                          SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                          SQLUSMALLINT unique, SQLUSMALLINT accuracy);
// colType is SQL_BEST_ROWID or SQL_ROWVER. scope and nullable narrow the columns the call returns.
void QVPrntSQLSpecialColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT colType, SQLCHAR* catalog,
                             SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                             SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
void QVPrntSQLSpecialColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT colType, SQLWCHAR* catalog,
                              SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                              SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
void QVPrntSQLPrimaryKeys(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                          SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength);
void QVPrntSQLPrimaryKeysW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                           SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
// There are two name groups. The pk arguments name the table with the primary key, and the fk
// arguments name the table with the foreign keys. Either group may be left null.
void QVPrntSQLForeignKeys(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                          SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable, SQLSMALLINT pkTableLength,
                          SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                          SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength);
void QVPrntSQLForeignKeysW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                           SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                           SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog, SQLSMALLINT fkCatalogLength,
                           SQLWCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                           SQLSMALLINT fkTableLength);
void QVPrntSQLProcedures(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                         SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure, SQLSMALLINT procedureLength);
void QVPrntSQLProceduresW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                          SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                          SQLSMALLINT procedureLength);
void QVPrntSQLProcedureColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                               SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure,
                               SQLSMALLINT procedureLength, SQLCHAR* column, SQLSMALLINT columnLength);
void QVPrntSQLProcedureColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* catalog,
                                SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                SQLWCHAR* procedure, SQLSMALLINT procedureLength, SQLWCHAR* column,
                                SQLSMALLINT columnLength);

// Diagnostic functions.
void QVPrntSQLGetDiagRec(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                         SQLCHAR* sqlState, SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageSize,
                         SQLSMALLINT* messageLength);
// sqlState receives five characters and a terminator, so it needs room for 6 wide characters.
// messageSize and *messageLength count characters, and a record number past the last gives
// SQL_NO_DATA.
void QVPrntSQLGetDiagRecW(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                          SQLWCHAR* sqlState, SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageSize,
                          SQLSMALLINT* messageLength);
// identifier decides whether info gets text or a number. bufferLength and *stringLength count
// bytes, and record 0 addresses the header fields.
void QVPrntSQLGetDiagField(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                           SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength);
void QVPrntSQLGetDiagFieldW(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                            SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength);
// This is the ODBC 2 form. The call looks at stmt if it is not null, then dbc, then env, and it
// reports no data once the diagnostics of that handle are used up.
void QVPrntSQLErrorW(int phase, SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState,
                     SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength);

// The records of a call the numbered dispatch runs: its entry (phase 1) or
// exit record from the call's argument words, on the connection's records
// (where the client's diagnostics of the call are found).
void QvTraceDispatched(int phase, int32_t number, int16_t rc, const uint64_t* words);

// Runs `body` between the entry and exit records of its printer.
template <class Printer, class Body, class... A>
SQLRETURN qvTraced(Printer printer, Body body, A... args) {
  // SQL_SUCCESS is 0 in ODBC, so the entry record gets a zero result. args are the copies the
  // caller passed by value, and the same copies go to both records. A pointer argument therefore
  // shows at exit what body wrote through it.
  if (ODBCTrace != 0) printer(1, SQL_SUCCESS, args...);
  // body takes no arguments and captures whatever it needs. It runs exactly once whether or not
  // tracing is on, and if it throws, the exit record is not written.
  const SQLRETURN rc = body();
  // ODBCTrace is read again here rather than kept from the entry check, so a change while body
  // runs decides this record on its own.
  if (ODBCTrace != 0) printer(2, rc, args...);
  // rc is passed back unchanged, and the printers return nothing, so tracing cannot alter the
  // call's result. Example: with ODBCTrace set and body returning SQL_NO_DATA (100), the printer
  // runs as (1, 0, args), then as (2, 100, args), and 100 is returned.
  return rc;
}
