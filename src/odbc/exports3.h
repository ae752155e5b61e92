// The bodies of the ODBC 3.51 exports: thin translations of handle types,
// attributes, descriptor fields and SQLSTATEs onto the ODBC 2 bodies of
// exports.h. Wide text is 4-byte wchar_t with byte lengths of 4 per
// character; the exports convert where the application's form differs.
#pragma once

#include "src/odbc/odbcapi.h"

SQLRETURN lmoSQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out);
SQLRETURN lmoSQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN lmoSQLCloseCursor(SQLHSTMT stmt);
SQLRETURN lmoSQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN lmoSQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset);

// Record `record` (from 1) of the handle, left in place.
SQLRETURN lmoSQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
SQLRETURN lmoSQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                            SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength,
                            SQLSMALLINT* textLength);

// Room for a whole diagnostic record's message, its prefix included.
inline constexpr SQLSMALLINT kWholeMessageChars = 4096;

// One diagnostic record of a handle (`record` from 1), read whole in the
// library's wide form into `whole` (kWholeMessageChars) and left in place,
// so that it can be read again (its length first, say); its SQLSTATE (6
// characters) in the form of the environment's ODBC version. The results of
// SQLGetDiagRec: SQL_NO_DATA past the last record, -1 for a handle type
// without records, -2 for a handle that is no live record.
SQLRETURN qvWholeDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, wchar_t* state, SQLINTEGER* native,
                         wchar_t* whole, SQLSMALLINT* wholeLength);

// One field of a handle's diagnostics area: the header's (SQL_DIAG_NUMBER,
// SQL_DIAG_RETURNCODE, SQL_DIAG_ROW_COUNT ...) or record `record`'s (as
// SQLGetDiagRec reads it, left in place). Text fields narrow, or 4-byte wide
// with byte lengths.
SQLRETURN lmoSQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                             SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
SQLRETURN lmoSQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                              SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);

SQLRETURN lmoSQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN lmoSQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthOut);

SQLRETURN lmoSQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN lmoSQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                               SQLINTEGER* lengthOut);
SQLRETURN lmoSQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN lmoSQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* lengthOut);

// The statement attributes have no text: one body serves both forms.
SQLRETURN lmoSQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN lmoSQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* lengthOut);

SQLRETURN lmoSQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                             SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
SQLRETURN lmoSQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
