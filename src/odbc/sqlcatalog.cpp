// Exports of the catalog area.
#include "src/odbc/exports.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/qvprnt.h"

namespace {

// Implements the ODBC catalog calls in narrow and wide forms, all of which end in one wide
// dispatcher. Each exported SQL* entry runs its body through qvExportOn for the statement handle.
// A narrow export goes to an lmoSQL* function, which traces the call, widens every name with Name
// into a local buffer, calls the matching lmoSQL*W with kNts lengths, and then traces the result.
// A wide export first converts each name with WName and returns SQL_ERROR if any conversion
// failed; otherwise it calls lmoSQL*W with the converted texts and lengths. Every lmoSQL*W passes
// its arguments as pointers to qvOnStmt under a QV_FN_* code.
constexpr int32_t kNameChars = 129;


// A narrow catalog name widened into a frame buffer; NULL for a name that is
// NULL or empty. Its length is always -3.
class Name {
 public:
  // `keepEmpty`: an empty name stays an empty text.
  Name(SQLCHAR* text, SQLSMALLINT length, bool keepEmpty = false) {
    // A NULL text leaves ptr_ null whatever keepEmpty says, so a NULL argument always reaches the
    // wide call as a null pointer.
    if (text == nullptr) return;
    // A zero length skips conversion entirely and leaves buf_ all zeros. Any other length is
    // handed unchanged to the converter, together with buf_ and its capacity of kNameChars
    // characters.
    if (length != 0) QvSQLCnvrtMultiBytesToWideChar(buf_, kNameChars, reinterpret_cast<const char*>(text), length);
    // The first converted character decides the result. For example, length 0 leaves buf_[0] at 0,
    // which gives a null pointer, or a pointer to the empty buf_ when keepEmpty is set.
    if (buf_[0] != L'\0' || keepEmpty) ptr_ = buf_;
  }
  // Points into this object's own buffer, so the pointer is usable only while this Name lives.
  // That is why every caller keeps its Names as locals until the wide call has returned.
  SQLWCHAR* get() { return ptr_; }

 private:
  // Zero-initialised, so the buf_[0] test in the constructor is defined even when no conversion
  // ran.
  SQLWCHAR buf_[kNameChars] = {0};
  // Stays null unless the constructor's first-character test, or keepEmpty, selects buf_.
  SQLWCHAR* ptr_ = nullptr;
};

// An application's wide catalog name in 4-byte form.
class WName {
 public:
  // Conversion happens here, at construction, so each WName has already done its work before
  // failed() is asked.
  WName(SQLWCHAR* text, SQLSMALLINT length) : in_(text, length) {}
  // When any WName of a call reports failure, the wide export returns SQL_ERROR and lmoSQL*W is
  // never reached.
  bool failed() const { return in_.failed(); }
  SQLWCHAR* get() const { return in_.text(); }
  // The converted length is passed through qvClamp16 to produce the SQLSMALLINT the wide calls
  // take. It is this value, not the application's own length, that gets forwarded.
  SQLSMALLINT length() const { return qvClamp16(in_.length()); }

 private:
  // Owns the converted text that get() points into, so the WName has to outlive the lmoSQL*W call
  // that uses it.
  WideIn in_;
};

// A typed SQL_NTS passed as every length on the narrow path after widening, since Name keeps no
// length of its own.
constexpr SQLSMALLINT kNts = SQL_NTS;

}  // namespace

// Forwards to qvOnStmt under QV_FN_COLUMNS. stmt is given twice: once as the handle qvOnStmt works
// on and once as the first forwarded argument. Each length goes by the address of this function's
// own parameter, which is valid only until this call returns.
SQLRETURN lmoSQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                         SQLSMALLINT columnLength) {
  return qvOnStmt(stmt, QV_FN_COLUMNS, stmt, catalog, &catalogLength, schema, &schemaLength, table, &tableLength,
                  column, &columnLength);
}

// Narrow form: the trace sees the caller's original bytes and lengths, while the wide call sees
// only the widened names, each with kNts.
SQLRETURN lmoSQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                        SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                        SQLSMALLINT columnLength) {
  // Phase 1 is logged before any conversion, with SQL_SUCCESS as its result argument. Phase 2
  // repeats the same arguments with the real rc.
  if (ODBCTrace != 0)
    QVPrntSQLColumns(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                     columnLength);
  // A NULL name and an empty one both become a null pointer here, so the wide call cannot tell
  // them apart.
  Name c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength), col(column, columnLength);
  // Calls the internal wide function directly rather than SQLColumnsW, so no WName conversion and
  // no second qvExportOn pass take place.
  const SQLRETURN rc = lmoSQLColumnsW(stmt, c.get(), kNts, s.get(), kNts, t.get(), kNts, col.get(), kNts);
  // ODBCTrace is read again at this point, so phase 2 follows the flag's current value, not its
  // value at phase 1.
  if (ODBCTrace != 0)
    QVPrntSQLColumns(2, rc, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                     columnLength);
  return rc;
}

// Same shape as lmoSQLColumnsW, under QV_FN_TABLES, with tableType and its length's address as the
// fourth pair.
SQLRETURN lmoSQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                        SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType,
                        SQLSMALLINT tableTypeLength) {
  return qvOnStmt(stmt, QV_FN_TABLES, stmt, catalog, &catalogLength, schema, &schemaLength, table, &tableLength,
                  tableType, &tableTypeLength);
}

// Unlike the other narrow catalog calls, it passes keepEmpty for every name, so only a NULL text
// becomes a null pointer.
SQLRETURN lmoSQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                       SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* tableType,
                       SQLSMALLINT tableTypeLength) {
  if (ODBCTrace != 0)
    QVPrntSQLTables(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                    tableType, tableTypeLength);
  // An empty name stays empty, as in SQLTablesW: "" matches the empty names
  // only, and "%" beside empty names asks for the lists of catalogs,
  // schemas and table types.
  Name c(catalog, catalogLength, true), s(schema, schemaLength, true), t(table, tableLength, true),
      ty(tableType, tableTypeLength, true);
  // A name given with length 0 reaches the wide call as an empty text with kNts, not as null.
  const SQLRETURN rc = lmoSQLTablesW(stmt, c.get(), kNts, s.get(), kNts, t.get(), kNts, ty.get(), kNts);
  if (ODBCTrace != 0)
    QVPrntSQLTables(2, rc, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, tableType,
                    tableTypeLength);
  return rc;
}

// unique and reserved travel by address like the lengths, under QV_FN_STATISTICS.
SQLRETURN lmoSQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                            SQLUSMALLINT reserved) {
  return qvOnStmt(stmt, QV_FN_STATISTICS, stmt, catalog, &catalogLength, schema, &schemaLength, table, &tableLength,
                  &unique, &reserved);
}

// Only the three names are widened. unique and reserved pass unchanged to the wide call and to
// both trace phases.
SQLRETURN lmoSQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                           SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved) {
  if (ODBCTrace != 0)
    QVPrntSQLStatistics(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                        unique, reserved);
  // Empty names become null here, unlike in lmoSQLTables.
  Name c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
  const SQLRETURN rc = lmoSQLStatisticsW(stmt, c.get(), kNts, s.get(), kNts, t.get(), kNts, unique, reserved);
  if (ODBCTrace != 0)
    QVPrntSQLStatistics(2, rc, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, unique,
                        reserved);
  return rc;
}

// identifierType is forwarded before the catalog, in parameter order, under QV_FN_SPECIALCOLUMNS,
// with scope and nullable last.
SQLRETURN lmoSQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  return qvOnStmt(stmt, QV_FN_SPECIALCOLUMNS, stmt, &identifierType, catalog, &catalogLength, schema, &schemaLength,
                  table, &tableLength, &scope, &nullable);
}

SQLRETURN lmoSQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                               SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                               SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  if (ODBCTrace != 0)
    QVPrntSQLSpecialColumns(1, SQL_SUCCESS, stmt, identifierType, catalog, catalogLength, schema, schemaLength,
                            table, tableLength, scope, nullable);
  // identifierType, scope and nullable need no conversion and go to the wide call as given.
  Name c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
  const SQLRETURN rc =
      lmoSQLSpecialColumnsW(stmt, identifierType, c.get(), kNts, s.get(), kNts, t.get(), kNts, scope, nullable);
  if (ODBCTrace != 0)
    QVPrntSQLSpecialColumns(2, rc, stmt, identifierType, catalog, catalogLength, schema, schemaLength, table,
                            tableLength, scope, nullable);
  return rc;
}

SQLRETURN lmoSQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                             SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength) {
  // Three names, each followed by its length's address, under QV_FN_PRIMARYKEYS.
  return qvOnStmt(stmt, QV_FN_PRIMARYKEYS, stmt, catalog, &catalogLength, schema, &schemaLength, table, &tableLength);
}

SQLRETURN lmoSQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                            SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength) {
  if (ODBCTrace != 0)
    QVPrntSQLPrimaryKeys(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
  Name c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
  // Each widened name goes with kNts; for example, a NULL schema arrives as a null pointer with
  // length kNts.
  const SQLRETURN rc = lmoSQLPrimaryKeysW(stmt, c.get(), kNts, s.get(), kNts, t.get(), kNts);
  if (ODBCTrace != 0)
    QVPrntSQLPrimaryKeys(2, rc, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
  return rc;
}

// Forwards two name triples, the primary-key side first and then the foreign-key side, under
// QV_FN_FOREIGNKEYS.
SQLRETURN lmoSQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
                             SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength,
                             SQLWCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                             SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable, SQLSMALLINT fkTableLength) {
  return qvOnStmt(stmt, QV_FN_FOREIGNKEYS, stmt, pkCatalog, &pkCatalogLength, pkSchema, &pkSchemaLength, pkTable,
                  &pkTableLength, fkCatalog, &fkCatalogLength, fkSchema, &fkSchemaLength, fkTable, &fkTableLength);
}

SQLRETURN lmoSQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLCHAR* pkSchema,
                            SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable, SQLSMALLINT pkTableLength,
                            SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                            SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength) {
  if (ODBCTrace != 0)
    QVPrntSQLForeignKeys(1, SQL_SUCCESS, stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable,
                         pkTableLength, fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
  // Six Name objects, each with its own buffer of kNameChars wide characters, are live together on
  // the frame until the wide call returns.
  Name pc(pkCatalog, pkCatalogLength), ps(pkSchema, pkSchemaLength), pt(pkTable, pkTableLength);
  Name fc(fkCatalog, fkCatalogLength), fs(fkSchema, fkSchemaLength), ft(fkTable, fkTableLength);
  // The order of the six pointers must match lmoSQLForeignKeysW's parameters, pk triple then fk
  // triple.
  const SQLRETURN rc = lmoSQLForeignKeysW(stmt, pc.get(), kNts, ps.get(), kNts, pt.get(), kNts, fc.get(), kNts,
                                          fs.get(), kNts, ft.get(), kNts);
  if (ODBCTrace != 0)
    QVPrntSQLForeignKeys(2, rc, stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                         fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
  return rc;
}

SQLRETURN lmoSQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength) {
  // The procedure name takes the table's place in the catalog, schema, name triple, under
  // QV_FN_PROCEDURES.
  return qvOnStmt(stmt, QV_FN_PROCEDURES, stmt, catalog, &catalogLength, schema, &schemaLength, procedure,
                  &procedureLength);
}

SQLRETURN lmoSQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                           SQLSMALLINT schemaLength, SQLCHAR* procedure, SQLSMALLINT procedureLength) {
  if (ODBCTrace != 0)
    QVPrntSQLProcedures(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, procedure,
                        procedureLength);
  // An empty procedure name becomes null, like every name outside lmoSQLTables.
  Name c(catalog, catalogLength), s(schema, schemaLength), p(procedure, procedureLength);
  const SQLRETURN rc = lmoSQLProceduresW(stmt, c.get(), kNts, s.get(), kNts, p.get(), kNts);
  if (ODBCTrace != 0)
    QVPrntSQLProcedures(2, rc, stmt, catalog, catalogLength, schema, schemaLength, procedure, procedureLength);
  return rc;
}

SQLRETURN lmoSQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                  SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength,
                                  SQLWCHAR* column, SQLSMALLINT columnLength) {
  // Four names, each with its length's address, under QV_FN_PROCEDURECOLUMNS.
  return qvOnStmt(stmt, QV_FN_PROCEDURECOLUMNS, stmt, catalog, &catalogLength, schema, &schemaLength, procedure,
                  &procedureLength, column, &columnLength);
}

SQLRETURN lmoSQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                 SQLSMALLINT schemaLength, SQLCHAR* procedure, SQLSMALLINT procedureLength,
                                 SQLCHAR* column, SQLSMALLINT columnLength) {
  if (ODBCTrace != 0)
    QVPrntSQLProcedureColumns(1, SQL_SUCCESS, stmt, catalog, catalogLength, schema, schemaLength, procedure,
                              procedureLength, column, columnLength);
  // Four independent conversions; for example, a NULL column with a non-NULL procedure yields one
  // null pointer and three buffer pointers.
  Name c(catalog, catalogLength), s(schema, schemaLength), p(procedure, procedureLength), col(column, columnLength);
  const SQLRETURN rc = lmoSQLProcedureColumnsW(stmt, c.get(), kNts, s.get(), kNts, p.get(), kNts, col.get(), kNts);
  if (ODBCTrace != 0)
    QVPrntSQLProcedureColumns(2, rc, stmt, catalog, catalogLength, schema, schemaLength, procedure, procedureLength,
                              column, columnLength);
  return rc;
}

// The only catalog call with no names to convert: sqlType alone goes by address under
// QV_FN_GETTYPEINFO.
SQLRETURN lmoSQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT sqlType) {
  return qvOnStmt(stmt, QV_FN_GETTYPEINFO, stmt, &sqlType);
}

// With nothing to widen, this differs from the wide form only by its two trace phases around the
// call.
SQLRETURN lmoSQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT sqlType) {
  if (ODBCTrace != 0) QVPrntSQLGetTypeInfo(1, SQL_SUCCESS, stmt, sqlType);
  const SQLRETURN rc = lmoSQLGetTypeInfoW(stmt, sqlType);
  if (ODBCTrace != 0) QVPrntSQLGetTypeInfo(2, rc, stmt, sqlType);
  return rc;
}

QV_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                       SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                       SQLCHAR* column, SQLSMALLINT columnLength) {
  // The lambda captures the parameters by reference and runs inside qvExportOn for the statement
  // handle. Its result is what this export returns.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return lmoSQLColumns(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                        SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                        SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // All four WNames are built before any check, so every conversion runs even when the first one
    // fails.
    WName c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength), col(column, columnLength);
    // SQLRETURN{SQL_ERROR} gives this return the same type as the lmoSQLColumnsW call below, which
    // lambda return-type deduction requires.
    if (c.failed() || s.failed() || t.failed() || col.failed()) return SQLRETURN{SQL_ERROR};
    // The converted texts and clamped lengths are forwarded, not the application's own pointers
    // and lengths.
    return lmoSQLColumnsW(stmt, c.get(), c.length(), s.get(), s.length(), t.get(), t.length(), col.get(),
                          col.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                      SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                      SQLCHAR* tableType, SQLSMALLINT tableTypeLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // Goes through lmoSQLTables, so keepEmpty handling and tracing apply to the narrow table call.
    return lmoSQLTables(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, tableType,
                        tableTypeLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                       SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                       SQLWCHAR* tableType, SQLSMALLINT tableTypeLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // No Name step, and so no keepEmpty, applies on this path; whatever WName produces is
    // forwarded.
    WName c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength), ty(tableType, tableTypeLength);
    if (c.failed() || s.failed() || t.failed() || ty.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLTablesW(stmt, c.get(), c.length(), s.get(), s.length(), t.get(), t.length(), ty.get(), ty.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                          SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                          SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT reserved) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // unique and reserved need no conversion and pass straight through.
    return lmoSQLStatistics(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, unique, reserved);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                           SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                           SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT reserved) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
    // Any one of the three conversions failing returns SQL_ERROR before lmoSQLStatisticsW runs.
    if (c.failed() || s.failed() || t.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLStatisticsW(stmt, c.get(), c.length(), s.get(), s.length(), t.get(), t.length(), unique, reserved);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                                              SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength,
                                              SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                              SQLUSMALLINT nullable) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The narrow export adds nothing beyond qvExportOn; conversion and tracing happen in
    // lmoSQLSpecialColumns.
    return lmoSQLSpecialColumns(stmt, identifierType, catalog, catalogLength, schema, schemaLength, table,
                                tableLength, scope, nullable);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                               SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                               SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                               SQLUSMALLINT nullable) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
    // identifierType, scope and nullable are not checked here, only the three name conversions.
    if (c.failed() || s.failed() || t.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLSpecialColumnsW(stmt, identifierType, c.get(), c.length(), s.get(), s.length(), t.get(), t.length(),
                                 scope, nullable);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                           SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                           SQLSMALLINT tableLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // All widening and tracing for the narrow call happens in lmoSQLPrimaryKeys.
    return lmoSQLPrimaryKeys(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                            SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                            SQLSMALLINT tableLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName c(catalog, catalogLength), s(schema, schemaLength), t(table, tableLength);
    // A failed conversion of any of the three names rejects the call with SQL_ERROR.
    if (c.failed() || s.failed() || t.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLPrimaryKeysW(stmt, c.get(), c.length(), s.get(), s.length(), t.get(), t.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                           SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable,
                                           SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength,
                                           SQLCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable,
                                           SQLSMALLINT fkTableLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The thirteen arguments are forwarded in the same order to lmoSQLForeignKeys, which widens
    // the six names.
    return lmoSQLForeignKeys(stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                             fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                            SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                            SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                            SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                            SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable, SQLSMALLINT fkTableLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName pc(pkCatalog, pkCatalogLength), ps(pkSchema, pkSchemaLength), pt(pkTable, pkTableLength);
    WName fc(fkCatalog, fkCatalogLength), fs(fkSchema, fkSchemaLength), ft(fkTable, fkTableLength);
    // Six conversions; one failure among them rejects the whole call without dispatching.
    if (pc.failed() || ps.failed() || pt.failed() || fc.failed() || fs.failed() || ft.failed())
      return SQLRETURN{SQL_ERROR};
    return lmoSQLForeignKeysW(stmt, pc.get(), pc.length(), ps.get(), ps.length(), pt.get(), pt.length(), fc.get(),
                              fc.length(), fs.get(), fs.length(), ft.get(), ft.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                          SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure,
                                          SQLSMALLINT procedureLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // Widening of the three names and both trace phases happen in lmoSQLProcedures.
    return lmoSQLProcedures(stmt, catalog, catalogLength, schema, schemaLength, procedure, procedureLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                           SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                           SQLSMALLINT procedureLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName c(catalog, catalogLength), s(schema, schemaLength), p(procedure, procedureLength);
    // Returns SQL_ERROR if the catalog, schema or procedure name could not be converted.
    if (c.failed() || s.failed() || p.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLProceduresW(stmt, c.get(), c.length(), s.get(), s.length(), p.get(), p.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                                SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure,
                                                SQLSMALLINT procedureLength, SQLCHAR* column,
                                                SQLSMALLINT columnLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The narrow procedure-column call is widened and traced inside lmoSQLProcedureColumns.
    return lmoSQLProcedureColumns(stmt, catalog, catalogLength, schema, schemaLength, procedure, procedureLength,
                                  column, columnLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                                 SQLSMALLINT procedureLength, SQLWCHAR* column,
                                                 SQLSMALLINT columnLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    WName c(catalog, catalogLength), s(schema, schemaLength), p(procedure, procedureLength), col(column, columnLength);
    // Four conversions are checked together; any failure returns SQL_ERROR before
    // lmoSQLProcedureColumnsW.
    if (c.failed() || s.failed() || p.failed() || col.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLProcedureColumnsW(stmt, c.get(), c.length(), s.get(), s.length(), p.get(), p.length(), col.get(),
                                   col.length());
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT sqlType) {
  // No conversion or failure path; the narrow form still writes its trace lines through
  // lmoSQLGetTypeInfo.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLGetTypeInfo(stmt, sqlType); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT sqlType) {
  // Calls lmoSQLGetTypeInfoW directly, so this entry writes none of the QVPrntSQLGetTypeInfo trace
  // lines.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLGetTypeInfoW(stmt, sqlType); });
}
