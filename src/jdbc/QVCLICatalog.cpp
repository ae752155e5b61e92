// The DatabaseMetaData natives that answer with a result set: each opens an
// ODBC catalog function on the statement object's handle (allocated when
// there is none), whose rows the Java side then reads with next and the
// getters. Each returns the catalog call's return code.
#include <cwchar>
#include <initializer_list>

#include "src/jdbc/QVCLIStmtImpl.h"
#include "src/jdbc/qvjni.h"
#include "src/jdbc/qvnatives.h"
#include "src/jdbc/qvprint.h"
#include "src/odbc/lmocatalog.h"
#include "src/odbc/lmoinit.h"

namespace {

// Characters of a catalog argument.
constexpr size_t kNameChars = 128;

// One string argument: NULL stays a NULL pointer.
struct Name {
  wchar_t text[kNameChars + 1];
  // False when the Java argument was null, so the driver receives a null pointer rather than an
  // empty string, which ODBC catalog functions treat differently.
  bool given = false;
  // Writable pointer for the lmo catalog calls, which are given SQL_NTS as the length and so read
  // up to the terminator.
  SQLWCHAR* get() { return given ? text : nullptr; }
  // Read-only view for the trace printers, which therefore see nullptr for a null argument rather
  // than an empty string.
  const wchar_t* shown() const { return given ? text : nullptr; }
};

// Copies the arguments; false after an exception was set pending.
bool take(JNIEnv* env, const char* method, std::initializer_list<std::pair<jstring, Name*>> args) {
  // Arguments are copied in list order, and the first that fails stops the loop. Later Names stay
  // unprocessed, and every caller then returns SQL_ERROR without reading any of them.
  for (const auto& [j, n] : args) {
    n->given = j != nullptr;
    // The text is cleared before the null check, so a null argument, whose text is never filled,
    // still holds an empty string.
    n->text[0] = L'\0';
    // kNameChars is passed as the copy limit, one less than the buffer, which keeps the last slot
    // for the terminator.
    if (j != nullptr && !QvjTakeString(env, j, n->text, kNameChars, method, "catalog argument")) return false;
  }
  return true;
}

// Steps 3 to 5 of every catalog native: the statement, the call, the
// return code.
template <class Call>
jint run(JNIEnv* env, jobject obj, const char* name, Call&& call) {
  // A handle already on obj is reused for the catalog call; only a null handle leads to
  // allocation.
  SQLHSTMT hstmt = QvjStmtHandle(env, obj);
  if (hstmt == nullptr) {
    SQLRETURN rc = SQL_SUCCESS;
    // If allocation fails, the native returns at once with the code QvjAllocStmt left in rc, and
    // the catalog call is never made.
    if (!QvjAllocStmt(env, obj, name, &hstmt, &rc)) return rc;
  }
  // The result carries DatabaseMetaData's column names.
  const LmoJdbcCatalogScope jdbcNames;
  // call receives the resolved handle and runs inside QvjCall while jdbcNames is still in scope.
  // Its SQLRETURN becomes rc.
  const SQLRETURN rc = QvjCall([&] { return call(hstmt); });
  // Every return code, success or not, goes through QvCheckResultStmt with the native's name
  // before it reaches Java.
  QvCheckResultStmt(env, obj, rc, name);
  // The SQLRETURN widens to jint unchanged, so callers can cast it back for QvjSucceeded without
  // loss.
  return rc;
}

}  // namespace

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getTables(JNIEnv* env, jobject obj, jstring jcatalog,
                                                             jstring jschema, jstring jtable, jstring jtypes) {
  // QvjGuard is given SQL_ERROR as its fallback value. The explicit jint return type gives every
  // return in the body, including the bare SQL_ERROR ones, the same type.
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getTables";
    // The entry trace comes before the arguments are copied, so it passes null for all four
    // strings.
    if (JDBCTrace != 0) QVPrntgetTables(kQvPrntEntry, 0, nullptr, nullptr, nullptr, nullptr);
    Name c, s, t, ty;
    // A failed copy returns before run, so no statement handle is allocated for a call that cannot
    // start.
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jtable, &t}, {jtypes, &ty}})) return SQL_ERROR;
    // The second trace shows the copied strings, with null arguments still shown as null.
    if (JDBCTrace != 0) QVPrntgetTables(kQvPrntStrings, 0, c.shown(), s.shown(), t.shown(), ty.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // Each argument goes either as a terminated string with SQL_NTS or as a null pointer. The
      // table types travel as one string, handed whole to the driver.
      return lmoSQLTablesW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS, ty.get(), SQL_NTS);
    });
    // The exit trace follows only a call QvjSucceeded accepts; a failed call is traced only at
    // entry and with its arguments.
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetTables(kQvPrntExit, rc, c.shown(), s.shown(), t.shown(), ty.shown());
    return rc;
  });
}

namespace {

// getSchemas, getCatalogs and getTableTypes: SQLTables with the ODBC
// conventions for listing schemas, catalogs and table types.
jint enumeration(JNIEnv* env, jobject obj, const char* name, void (*print)(int, long), const wchar_t* catalog,
                 const wchar_t* schema, const wchar_t* table, const wchar_t* types) {
  // These natives take no Java strings, so the trace has only entry and exit steps.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0);
  // Two characters are enough because every caller passes either an empty string or the single
  // character "%".
  wchar_t c[2], s[2], t[2], ty[2];
  std::wcscpy(c, catalog);
  std::wcscpy(s, schema);
  std::wcscpy(t, table);
  // ty is filled only when types is given. Otherwise it is never read, because the call passes
  // nullptr with length 0 in its place.
  if (types != nullptr) std::wcscpy(ty, types);
  const jint rc = run(env, obj, name, [&](SQLHSTMT h) {
    return lmoSQLTablesW(h, c, SQL_NTS, s, SQL_NTS, t, SQL_NTS, types != nullptr ? ty : nullptr,
                         types != nullptr ? SQL_NTS : 0);
  });
  if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0) print(kQvPrntExit, rc);
  return rc;
}

}  // namespace

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getSchemas(JNIEnv* env, jobject obj) {
  // Schema "%" with an empty catalog and empty table, and no types, is the ODBC form that lists
  // schemas only.
  return QvjGuard(env, jint{SQL_ERROR},
                  [&] { return enumeration(env, obj, "getSchemas", QVPrntgetSchemas, L"", L"%", L"", nullptr); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getCatalogs(JNIEnv* env, jobject obj) {
  // Catalog "%" with an empty schema and empty table is the ODBC form that lists catalogs only.
  return QvjGuard(env, jint{SQL_ERROR},
                  [&] { return enumeration(env, obj, "getCatalogs", QVPrntgetCatalogs, L"%", L"", L"", nullptr); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getTableTypes(JNIEnv* env, jobject obj) {
  // Table type "%" with an empty catalog, schema and table lists the table types. This is the only
  // one of the three to pass a types string.
  return QvjGuard(env, jint{SQL_ERROR},
                  [&] { return enumeration(env, obj, "getTableTypes", QVPrntgetTableTypes, L"", L"", L"", L"%"); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getColumns(JNIEnv* env, jobject obj, jstring jcatalog,
                                                              jstring jschema, jstring jtable, jstring jcolumn) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getColumns";
    if (JDBCTrace != 0) QVPrntgetColumns(kQvPrntEntry, 0, nullptr, nullptr, nullptr, nullptr);
    Name c, s, t, col;
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jtable, &t}, {jcolumn, &col}})) return SQL_ERROR;
    if (JDBCTrace != 0) QVPrntgetColumns(kQvPrntStrings, 0, c.shown(), s.shown(), t.shown(), col.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // Same order and null handling as getTables, with the fourth argument a column name instead
      // of table types.
      return lmoSQLColumnsW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS, col.get(), SQL_NTS);
    });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetColumns(kQvPrntExit, rc, c.shown(), s.shown(), t.shown(), col.shown());
    return rc;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getProcedures(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                 jstring jschema, jstring jprocedure) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getProcedures";
    if (JDBCTrace != 0) QVPrntgetProcedures(kQvPrntEntry, 0, nullptr, nullptr, nullptr);
    Name c, s, p;
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jprocedure, &p}})) return SQL_ERROR;
    if (JDBCTrace != 0) QVPrntgetProcedures(kQvPrntStrings, 0, c.shown(), s.shown(), p.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // Three arguments only: catalog, schema and procedure name, each null or terminated.
      return lmoSQLProceduresW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, p.get(), SQL_NTS);
    });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetProcedures(kQvPrntExit, rc, c.shown(), s.shown(), p.shown());
    return rc;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getProcedureColumns(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                       jstring jschema, jstring jprocedure,
                                                                       jstring jcolumn) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getProcedureColumns";
    if (JDBCTrace != 0) QVPrntgetProcedureColumns(kQvPrntEntry, 0, nullptr, nullptr, nullptr, nullptr);
    Name c, s, p, col;
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jprocedure, &p}, {jcolumn, &col}})) return SQL_ERROR;
    if (JDBCTrace != 0) QVPrntgetProcedureColumns(kQvPrntStrings, 0, c.shown(), s.shown(), p.shown(), col.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // Procedure columns add a column name as a fourth argument to the getProcedures three.
      return lmoSQLProcedureColumnsW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, p.get(), SQL_NTS, col.get(), SQL_NTS);
    });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetProcedureColumns(kQvPrntExit, rc, c.shown(), s.shown(), p.shown(), col.shown());
    return rc;
  });
}

namespace {

// getPrimaryKeys, getImportedKeys, getExportedKeys and getVersionColumns:
// catalog, schema and table.
template <class Call>
jint threeNames(JNIEnv* env, jobject obj, const char* name, jstring jcatalog, jstring jschema, jstring jtable,
                void (*print)(int, long, const wchar_t*, const wchar_t*, const wchar_t*), Call&& call) {
  // Same sequence as getTables: entry trace, copy, string trace, run, exit trace. call receives
  // the three Names by reference and decides where each one goes in its ODBC call.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, nullptr, nullptr, nullptr);
  Name c, s, t;
  if (!take(env, name, {{jcatalog, &c}, {jschema, &s}, {jtable, &t}})) return SQL_ERROR;
  if (JDBCTrace != 0) print(kQvPrntStrings, 0, c.shown(), s.shown(), t.shown());
  const jint rc = run(env, obj, name, [&](SQLHSTMT h) { return call(h, c, s, t); });
  if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0) print(kQvPrntExit, rc, c.shown(), s.shown(), t.shown());
  return rc;
}

}  // namespace

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getPrimaryKeys(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                  jstring jschema, jstring jtable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&] {
    return threeNames(env, obj, "getPrimaryKeys", jcatalog, jschema, jtable, QVPrntgetPrimaryKeys,
                      [](SQLHSTMT h, Name& c, Name& s, Name& t) {
                        // The three names go straight to SQLPrimaryKeys in catalog, schema, table
                        // order.
                        return lmoSQLPrimaryKeysW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS);
                      });
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getImportedKeys(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                   jstring jschema, jstring jtable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&] {
    return threeNames(env, obj, "getImportedKeys", jcatalog, jschema, jtable, QVPrntgetImportedKeys,
                      [](SQLHSTMT h, Name& c, Name& s, Name& t) {
                        // Only the foreign-key triple is filled, and the primary-key triple is
                        // null with length 0. For that table, ODBC then returns the primary keys
                        // its foreign keys refer to.
                        return lmoSQLForeignKeysW(h, nullptr, 0, nullptr, 0, nullptr, 0, c.get(), SQL_NTS, s.get(),
                                                  SQL_NTS, t.get(), SQL_NTS);
                      });
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getExportedKeys(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                   jstring jschema, jstring jtable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&] {
    return threeNames(env, obj, "getExportedKeys", jcatalog, jschema, jtable, QVPrntgetExportedKeys,
                      [](SQLHSTMT h, Name& c, Name& s, Name& t) {
                        // The given table fills the primary-key triple instead, so ODBC returns
                        // the foreign keys in other tables that refer to its primary key.
                        return lmoSQLForeignKeysW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS, nullptr, 0,
                                                  nullptr, 0, nullptr, 0);
                      });
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getVersionColumns(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                     jstring jschema, jstring jtable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&] {
    return threeNames(env, obj, "getVersionColumns", jcatalog, jschema, jtable, QVPrntgetVersionColumns,
                      [](SQLHSTMT h, Name& c, Name& s, Name& t) {
                        // SQL_ROWVER asks for columns the data source updates automatically when
                        // any value in the row changes. Scope and nullability are fixed here at
                        // session and SQL_NULLABLE.
                        return lmoSQLSpecialColumnsW(h, SQL_ROWVER, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(),
                                                     SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
                      });
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getCrossReference(JNIEnv* env, jobject obj, jstring jpkCatalog,
                                                                     jstring jpkSchema, jstring jpkTable,
                                                                     jstring jfkCatalog, jstring jfkSchema,
                                                                     jstring jfkTable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getCrossReference";
    // The entry trace carries six nulls, one for each key name not yet copied.
    if (JDBCTrace != 0) QVPrntgetCrossReference(kQvPrntEntry, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Name pc, ps, pt, fc, fs, ft;
    if (!take(env, kName,
              {{jpkCatalog, &pc}, {jpkSchema, &ps}, {jpkTable, &pt}, {jfkCatalog, &fc}, {jfkSchema, &fs},
               {jfkTable, &ft}}))
      return SQL_ERROR;
    if (JDBCTrace != 0)
      QVPrntgetCrossReference(kQvPrntStrings, 0, pc.shown(), ps.shown(), pt.shown(), fc.shown(), fs.shown(),
                              ft.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // Both triples are filled, primary-key table first and foreign-key table second. ODBC then
      // returns the foreign keys in the second table that refer to the first table's primary key.
      return lmoSQLForeignKeysW(h, pc.get(), SQL_NTS, ps.get(), SQL_NTS, pt.get(), SQL_NTS, fc.get(), SQL_NTS,
                                fs.get(), SQL_NTS, ft.get(), SQL_NTS);
    });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetCrossReference(kQvPrntExit, rc, pc.shown(), ps.shown(), pt.shown(), fc.shown(), fs.shown(),
                              ft.shown());
    return rc;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getTypeInfo(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    if (JDBCTrace != 0) QVPrntgetTypeInfo(kQvPrntEntry, 0);
    // SQL_ALL_TYPES asks for every data type the source supports. With no string arguments, there
    // is no argument copy and no string trace.
    const jint rc = run(env, obj, "getTypeInfo", [](SQLHSTMT h) { return lmoSQLGetTypeInfoW(h, SQL_ALL_TYPES); });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0) QVPrntgetTypeInfo(kQvPrntExit, rc);
    return rc;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getIndexInfo(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                jstring jschema, jstring jtable, jboolean unique,
                                                                jboolean approximate) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getIndexInfo";
    // The jboolean is folded to 0 or 1 in a long for the trace and the call. For example, unique
    // true gives 1 and then SQL_INDEX_UNIQUE, while false gives 0 and SQL_INDEX_ALL.
    const long u = unique != JNI_FALSE ? 1 : 0;
    const long a = approximate != JNI_FALSE ? 1 : 0;
    if (JDBCTrace != 0) QVPrntgetIndexInfo(kQvPrntEntry, 0, u, a, nullptr, nullptr, nullptr);
    Name c, s, t;
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jtable, &t}})) return SQL_ERROR;
    if (JDBCTrace != 0) QVPrntgetIndexInfo(kQvPrntStrings, 0, u, a, c.shown(), s.shown(), t.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // approximate true gives SQL_QUICK, which lets the driver return cardinality and page counts
      // only if readily available. false gives SQL_ENSURE, which asks for them unconditionally.
      return lmoSQLStatisticsW(h, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS,
                               u != 0 ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL, a != 0 ? SQL_QUICK : SQL_ENSURE);
    });
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetIndexInfo(kQvPrntExit, rc, u, a, c.shown(), s.shown(), t.shown());
    return rc;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getBestRowIdentifier(JNIEnv* env, jobject obj, jstring jcatalog,
                                                                        jstring jschema, jstring jtable, jint scope,
                                                                        jboolean nullable) {
  return QvjGuard(env, jint{SQL_ERROR}, [&]() -> jint {
    constexpr const char* kName = "getBestRowIdentifier";
    // nullable is folded to 0 or 1 the same way as unique and approximate in getIndexInfo.
    const long n = nullable != JNI_FALSE ? 1 : 0;
    if (JDBCTrace != 0) QVPrntgetBestRowIdentifier(kQvPrntEntry, 0, scope, n, nullptr, nullptr, nullptr);
    Name c, s, t;
    if (!take(env, kName, {{jcatalog, &c}, {jschema, &s}, {jtable, &t}})) return SQL_ERROR;
    if (JDBCTrace != 0) QVPrntgetBestRowIdentifier(kQvPrntStrings, 0, scope, n, c.shown(), s.shown(), t.shown());
    const jint rc = run(env, obj, kName, [&](SQLHSTMT h) {
      // scope passes through as a number. JDBC's bestRowTemporary, bestRowTransaction and
      // bestRowSession are 0, 1 and 2, as are ODBC's SQL_SCOPE_CURROW, SQL_SCOPE_TRANSACTION and
      // SQL_SCOPE_SESSION. nullable false maps to SQL_NO_NULLS, which excludes columns that can
      // hold null.
      return lmoSQLSpecialColumnsW(h, SQL_BEST_ROWID, c.get(), SQL_NTS, s.get(), SQL_NTS, t.get(), SQL_NTS,
                                   static_cast<SQLUSMALLINT>(scope), n != 0 ? SQL_NULLABLE : SQL_NO_NULLS);
    });
    // As in the other natives, the exit trace repeats the flags and names only after a successful
    // call.
    if (QvjSucceeded(static_cast<SQLRETURN>(rc)) && JDBCTrace != 0)
      QVPrntgetBestRowIdentifier(kQvPrntExit, rc, scope, n, c.shown(), s.shown(), t.shown());
    return rc;
  });
}
