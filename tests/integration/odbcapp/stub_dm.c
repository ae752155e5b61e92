/* A library named as unixODBC's (libodbc.so) that is neither of the driver
 * managers the tests load: it has none of unixODBC's statistics functions
 * (uodbc_get_stats), as a unixODBC built without them, or, built with
 * STUB_IODBC, it exports iODBC's version as iODBC's library does under
 * unixODBC's name. Its two functions refuse: an application linked with it
 * (odbc_loader) opens the driver itself. */
#include <sql.h>

#ifdef STUB_IODBC
const char iodbc_version[] = "3.52.15";
#endif

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  (void)type;
  (void)input;
  if (output != 0) *output = SQL_NULL_HANDLE;
  return SQL_ERROR;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  (void)type;
  (void)handle;
  return SQL_INVALID_HANDLE;
}
