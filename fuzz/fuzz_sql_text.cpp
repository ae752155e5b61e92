// Application SQL text through the driver's scan of it: the driver-command
// prefix "_QV_" and the information type such a command names, the
// parameter markers (outside quotes, names and comments), the query test,
// a text that ends inside a comment (never prepared), leading blanks,
// counted and terminated lengths (a count that runs past the text too),
// the texts composed around it for the server (PREPARE,
// the cursor declarations, EXECUTE IMMEDIATE) in UTF-8, the quoting of
// catalog arguments, all through the statement calls of the ODBC layer on a
// connection whose server is a script of answers (fuzz_driver.h).
//
// Input: octet 0 picks the size of the buffers an answer is decoded from
// (1-64); octet 1 holds switches: bit 0 the text is taken as 4-byte
// characters as they stand (else as 8-bit text widened through the locale,
// C.UTF-8 or, with bit 1, C), bits 2-3 the length given (terminated, its
// count, a count short of it or past its end by octet 2), bit 4 a silent
// server once the script has run out, bit 5 optimisation level 0, bit 6 the
// server's statement options, bit 7 its row limit; octet 2 see bits 2-3;
// octet 3: bits 0-1 how many parameters are bound, bits 2-4 the catalog
// call; octets 4-5 the text's length (big-endian), then the text, then the
// script.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/qvunicode.h"
#include "fuzz/fuzz_driver.h"
#include "src/odbc/cores.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_sqlkind.h"

namespace {

constexpr int32_t kNts = -3;

uint32_t markerCharacters(const std::wstring& text) {
  uint32_t n = 0;
  for (wchar_t c : text) n += c == L'?' || c == L':' ? 1 : 0;
  return n;
}

// Parameters bound as an application binds them: 8-bit text values.
void bindParameters(LmoStmt* s, uint32_t count) {
  static char value[] = "v";
  static int64_t length = kNts;
  for (uint16_t n = 1; n <= count; ++n)
    (void)QVSQLBindParameter(s, n, 1, 1, 12, 10, 0, value, sizeof value, &length);
}

void catalog(uint32_t which, std::wstring& text, int16_t length) {
  LmoStmt* s = nullptr;
  if (QVSQLAllocStmt(gFuzzDbc.get(), &s) != 0 || s == nullptr) return;
  wchar_t* t = text.data();
  switch (which) {
    case 0: (void)QVSQLTablesW(s, nullptr, 0, t, length, t, length, t, length); break;
    case 1: (void)QVSQLColumnsW(s, nullptr, 0, t, length, t, length, t, length); break;
    case 2: (void)QVSQLProceduresW(s, nullptr, 0, t, length, t, length); break;
    case 3: (void)QVSQLPrimaryKeysW(s, nullptr, 0, t, length, t, length); break;
    case 4: (void)QVSQLStatisticsW(s, nullptr, 0, t, length, t, length, 0, 0); break;
    case 5: (void)QVSQLSpecialColumnsW(s, 1, nullptr, 0, t, length, t, length, 0, 1); break;
    default: break;
  }
  QVSQLFreeStmt(s, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzStartDriverConnection();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t piece = 1 + data[0] % 64;
  const uint8_t flags = data[1];
  const size_t delta = data[2];
  const uint32_t params = data[3] & 3;
  const uint32_t catalogCall = (data[3] >> 2) & 7;
  size_t textBytes = static_cast<size_t>(data[4]) << 8 | data[5];
  data += 6;
  size -= 6;
  if (textBytes > size) textBytes = size;
  std::setlocale(LC_ALL, (flags & 2) != 0 ? "C" : "C.UTF-8");

  std::wstring text;
  if ((flags & 1) != 0) {
    for (size_t at = 0; at + sizeof(wchar_t) <= textBytes; at += sizeof(wchar_t)) {
      wchar_t c;
      std::memcpy(&c, data + at, sizeof c);
      text.push_back(c);
    }
  } else {
    wchar_t* wide = QvMbsToWcs(reinterpret_cast<const char*>(data), static_cast<int64_t>(textBytes));
    if (wide == nullptr) std::abort();
    text = wide;
    QvReleaseWstr(wide);
  }
  text = text.c_str();
  // The length given: the text's count may be short of it or run past it,
  // into characters that are there (the buffer is longer than the text).
  const size_t chars = text.size();
  int32_t length = kNts;
  switch ((flags >> 2) & 3) {
    case 1: length = static_cast<int32_t>(chars); break;
    case 2: length = static_cast<int32_t>(chars > delta ? chars - delta : 0); break;
    case 3: length = static_cast<int32_t>(chars + delta); break;
    default: break;
  }
  std::wstring buffer = text;
  buffer.append(delta + 1, L'\0');

  fuzzServerScript(data + textBytes, size - textBytes, piece, (flags & 16) != 0);
  fuzzResetDriverConnection();
  gFuzzConn.optLevel = (flags & 32) != 0 ? 0 : 1;
  gFuzzConn.stmtOptionsSupport = (flags & 64) != 0 ? 1 : 0;
  gFuzzConn.maxRowsSupport = (flags & 128) != 0 ? 1 : 0;

  // The scan alone. A text read as ending inside a comment holds one.
  if (RDAutil_getParamCount(text.c_str()) > markerCharacters(text)) __builtin_trap();
  (void)RDA_cliCheckSelectStmtW(text.c_str());
  const bool openComment = RDA_cliReadSql(buffer.data(), length == kNts ? -1 : length).openComment;
  if (openComment && text.find(L"/*") == std::wstring::npos) __builtin_trap();

  // Prepared, described, executed.
  LmoStmt* s = nullptr;
  if (QVSQLAllocStmt(gFuzzDbc.get(), &s) == 0 && s != nullptr) {
    bindParameters(s, params);
    // A text that ends inside a comment is never prepared.
    const int16_t prepared = QVSQLPrepareW(s, buffer.data(), length);
    if (openComment && prepared != -1) __builtin_trap();
    if (prepared == 0) {
      int16_t count = -1;
      if (QVSQLNumParams(s, &count) == 0 && (count < 0 || static_cast<uint32_t>(count) > markerCharacters(text)))
        __builtin_trap();
      int16_t columns = 0;
      (void)QVSQLNumResultCols(s, &columns);
      (void)QVSQLExecute(s);
      (void)QVSQLFetch(s);
    }
    (void)QVSQLFreeStmt(s, 0);
    // Run at once, in both forms.
    (void)QVSQLExecDirectW(s, buffer.data(), length);
    (void)QVSQLFreeStmt(s, 0);
    std::string narrow(reinterpret_cast<const char*>(data), textBytes);
    (void)QVSQLExecDirect(s, narrow.data(), static_cast<int32_t>(narrow.size()));
    (void)QVSQLFreeStmt(s, 1);
  }
  const auto catalogLength = static_cast<int16_t>(chars > 200 ? 200 : chars);
  catalog(catalogCall, text, catalogLength);
  fuzzEndDriverInput();
  return 0;
}
