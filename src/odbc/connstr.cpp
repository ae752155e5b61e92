/*
 * Builds and reads a connection's ODBC connection string. A capped wide store in LmoDbc collects
 * the string through set, append and prepend calls. The driver's option suffix can be added to it,
 * and it is handed out as wide text or as a UTF-8 copy. LmoWideText is the bounded writer that
 * keeps every fixed caller buffer here terminated. lmo_parse and the key-value readers pull the
 * driver's own attributes out of a string, the custom-property walk checks the rest and copies
 * them on, and the browse-connect check lists what a string still lacks.
 */
#include "src/odbc/connstr.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "common/qvunicode.h"
#include "common/verinfo.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/runtime/connattr.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/qvinfo.h"

namespace {

constexpr const char* kSrc = "src/connstr";

// lmo_getKeyValueAsInt reads at most this many characters of a value.
constexpr size_t kIntValueChars = 143;

// Trims in place: the trailing spaces are cut by moving the terminator, and the leading ones by
// returning a pointer past them into the same buffer. So "  ab  " becomes "ab", starting two
// characters in. Only ' ' counts as blank, and null gives null.
template <class Ch>
Ch* blankStrip(Ch* text) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) ++n;
  while (n > 0 && text[n - 1] == Ch(' ')) --n;
  text[n] = 0;
  while (*text == Ch(' ')) ++text;
  return text;
}

// Counts characters up to the terminator but never past `max`, so text with no terminator within
// `max` is read no further; null counts as empty.
size_t boundedLength(const wchar_t* text, size_t max) {
  size_t n = 0;
  if (text != nullptr)
    while (n < max && text[n] != L'\0') ++n;
  return n;
}

}  // namespace

wchar_t* lmo_blank_strip(wchar_t* text) { return blankStrip(text); }
char* lmo_blank_stripA(char* text) { return blankStrip(text); }

// `capacity` includes the terminator. With `append` the text already in the buffer is kept,
// measured no further than capacity - 1, and a missing terminator is supplied; otherwise the
// buffer starts empty.
LmoWideText::LmoWideText(wchar_t* buffer, size_t capacity, bool append) : buf(buffer), max(capacity) {
  if (buf == nullptr || max == 0) return;
  len = append ? boundedLength(buf, max - 1) : 0;
  buf[len] = L'\0';
}

void LmoWideText::put(const wchar_t* text, size_t n) {
  if (buf == nullptr || max == 0 || text == nullptr) return;
  // Room left before the terminator's slot. With capacity 8 and 5 characters held, room is 2, so
  // putting "abc" keeps "ab".
  const size_t room = max - 1 - len;
  const size_t take = boundedLength(text, n < room ? n : room);
  std::wmemcpy(buf + len, text, take);
  len += take;
  buf[len] = L'\0';
}

// ---------------------------------------------------------------------------
// The store

namespace {

// Appends `n` characters of text (SIZE_MAX: up to its terminator) to the
// store, as far as it holds.
void putStored(std::wstring& store, const wchar_t* text, size_t n = SIZE_MAX) {
  // The cap kLmoConnectStrChars is in characters; once it is reached, further appends add nothing
  // rather than failing.
  const size_t room = store.size() < kLmoConnectStrChars ? kLmoConnectStrChars - store.size() : 0;
  store.append(text, boundedLength(text, n < room ? n : room));
}

// The options suffix: ";;SQL_ACCESS_MODE=...;CLIENT_VERSION=...;".
std::wstring optionsSuffix(const LmoDbc* dbc) {
  // A suffix longer than 511 characters is cut by snprintf.
  char options[512];
  // Numbers go out as long long for %lld whatever their field types; with no environment the ODBC
  // version shows as 3.
  std::snprintf(options, sizeof options,
                ";;SQL_ACCESS_MODE=%lld;SQL_LOGIN_TIMEOUT=%lld;SQL_TXN_ISOLATION=%lld;SQL_AUTOCOMMIT=%lld;"
                "SQL_CURRENT_QUALIFIER=%s;QV_PRODUCT_CODE=%d;ODBC_VER=%d;CLIENT_VERSION=%s;",
                static_cast<long long>(dbc->accessMode), static_cast<long long>(dbc->loginTimeOut),
                static_cast<long long>(dbc->txnIsolation), static_cast<long long>(dbc->autocommit),
                dbc->currentQualifier, static_cast<int>(QvGetProductType()),
                static_cast<int>(dbc->env != nullptr ? dbc->env->odbcVersion : 3), QvGetProductVersion());
  // Same element count as the narrow buffer, so the widened text fits character for character; the
  // returned string runs to its first terminator.
  wchar_t wide[sizeof options];
  QvWidenText(options, -3, wide, static_cast<int32_t>(sizeof options));
  return wide;
}

}  // namespace

void QvSetConnectStr(LmoDbc* dbc, const wchar_t* text) {
  if (dbc == nullptr) return;
  dbc->connectStr.clear();
  putStored(dbc->connectStr, text);
  // A null text leaves the store empty and drops the UTF-8 copy too. Any other text keeps the old
  // UTF-8 copy until QvGetUtf8ConnectStr rebuilds it.
  if (text == nullptr) dbc->utf8ConnectStr.clear();
}

void QvAppendConnectStr(LmoDbc* dbc, const wchar_t* text) {
  if (dbc == nullptr || text == nullptr) return;
  // The separator and the text are capped separately, so near the cap the ';' can fit while the
  // text is cut or lost.
  putStored(dbc->connectStr, L";");
  putStored(dbc->connectStr, text);
}

void QvAppendConnectStrAtStart(LmoDbc* dbc, const wchar_t* text) {
  if (dbc == nullptr || text == nullptr) return;
  // Moving out leaves connectStr in an unspecified state, hence the clear before rebuilding. The
  // new text goes first, so when the cap is hit it is the old content's tail that is lost.
  const std::wstring rest = std::move(dbc->connectStr);
  dbc->connectStr.clear();
  putStored(dbc->connectStr, text);
  putStored(dbc->connectStr, L";");
  putStored(dbc->connectStr, rest.c_str(), rest.size());
}

wchar_t* QvGetConnectStr(LmoDbc* dbc, int32_t withOptions) {
  if (dbc == nullptr) return nullptr;
  // Each call with withOptions set appends another options suffix to the stored string itself, not
  // to a copy.
  if (withOptions != 0) QvAppendConnectOptions(dbc);
  // The pointer is into the store and holds only until the store next changes.
  return dbc->connectStr.data();
}

char* QvGetUtf8ConnectStr(LmoDbc* dbc, int32_t withOptions) {
  if (dbc == nullptr) return nullptr;
  const wchar_t* text = QvGetConnectStr(dbc, withOptions);
  // At most four bytes a character, and never more than the copy may hold.
  const size_t most = dbc->connectStr.size() * 4 + 1;
  // Example: 10 stored characters give a 41-byte zero-filled buffer, unless
  // kLmoUtf8ConnectStrBytes is smaller.
  dbc->utf8ConnectStr.assign(most < kLmoUtf8ConnectStrBytes ? most : kLmoUtf8ConnectStrBytes, '\0');
  QvToUtf8(text, dbc->utf8ConnectStr.data(), static_cast<int32_t>(dbc->utf8ConnectStr.size()));
  // Trims the buffer to what QvToUtf8 wrote, so the string's size matches its text.
  dbc->utf8ConnectStr.resize(std::strlen(dbc->utf8ConnectStr.c_str()));
  return dbc->utf8ConnectStr.data();
}

void QvGetConnectOptions(const LmoDbc* dbc, wchar_t* text, size_t textChars) {
  if (dbc == nullptr || text == nullptr || textChars == 0) return;
  // Appends after whatever the caller's buffer already holds, cut to textChars - 1 characters.
  LmoWideText(text, textChars, true).put(optionsSuffix(dbc).c_str());
}

void QvAppendConnectOptions(LmoDbc* dbc) {
  if (dbc != nullptr) putStored(dbc->connectStr, optionsSuffix(dbc).c_str());
}

// ---------------------------------------------------------------------------
// The attributes the driver reads

int32_t lmo_parse(const wchar_t* text, wchar_t* dsn, wchar_t* uid, wchar_t* pwd, wchar_t* driver,
                  wchar_t* database, wchar_t* extendedFunctions, const char** tooLong) {
  if (text == nullptr || dsn == nullptr || uid == nullptr || pwd == nullptr || driver == nullptr ||
      database == nullptr || extendedFunctions == nullptr)
    return 0;
  const size_t textLength = std::wcslen(text);
  struct Field {
    const char* keyword;
    wchar_t* out;
    size_t chars;  // with the terminator
  };
  // Capacities count the terminator. Driver gets the whole input's length, so it can never be too
  // long.
  Field fields[] = {
      {"DSN", dsn, kLmoAttrChars},
      {"Driver", driver, textLength + 1},
      {"Database", database, kLmoAttrChars},
      {"UID", uid, kLmoCredentialChars},
      {"PWD", pwd, kLmoCredentialChars},
      {"ExtendedFunctions", extendedFunctions, kLmoAttrChars},
  };
  Field& dsnField = fields[0];
  Field& driverField = fields[1];
  Field& databaseField = fields[2];
  // Every output starts empty, so a keyword absent from the text reads as an empty value.
  for (Field& f : fields) f.out[0] = L'\0';
  // The first occurrence of a keyword counts: a later one is passed over.
  bool seen[std::size(fields)] = {};

  bool seenDsn = false;
  bool seenDriver = false;
  QvConnAttrReader<wchar_t> reader(text, textLength);
  QvConnAttr<wchar_t> a;
  while (reader.next(&a)) {
    Field* field = nullptr;
    for (Field& f : fields)
      if (reader.is(a, f.keyword)) field = &f;
    if (field == nullptr) continue;
    bool& taken = seen[field - fields];
    if (taken) continue;
    taken = true;
    // DSN and Driver exclude each other and DSN excludes Database, but only by order.
    // "DSN=a;Driver=b;Database=c" gives an empty driver and database, while "Database=c;DSN=a"
    // keeps both. An excluded keyword still counts as seen.
    const bool excluded = (field == &dsnField && seenDriver) || (field == &driverField && seenDsn) ||
                          (field == &databaseField && seenDsn);
    // Set after the check, so a keyword never excludes itself.
    if (field == &dsnField) seenDsn = true;
    if (field == &driverField) seenDriver = true;
    const size_t n = excluded ? 0 : a.valueLength;
    // One value too long voids the whole parse: every output is emptied again and the keyword is
    // reported.
    if (n + 1 > field->chars) {
      for (Field& f : fields) f.out[0] = L'\0';
      if (tooLong != nullptr) *tooLong = field->keyword;
      return -1;
    }
    std::wmemcpy(field->out, text + a.value, n);
    field->out[n] = L'\0';
  }
  return 1;
}

namespace {

constexpr const char* kDriverKeywords[] = {"DSN", "Driver", "Database", "Server", "UID", "PWD", "ExtendedFunctions"};

// Walks the attributes of `length` characters of text: every attribute is
// checked, and the custom ones are put into `out` when one is given.
int32_t walkCustomProperties(LmoDbc* dbc, const wchar_t* text, size_t length, LmoWideText* out) {
  // Without a dbc the error goes to no list, but the walk still fails.
  LmoErrorList* errors = dbc != nullptr ? &dbc->errors : nullptr;
  QvConnAttrReader<wchar_t> reader(text, length);
  QvConnAttr<wchar_t> a;
  while (reader.next(&a)) {
    // The limit applies to the whole keyword=value span, not the value alone.
    if (a.end - a.begin > static_cast<size_t>(kLmoCustomAttrMax)) {
      lmoAddError(errors, kLmoErrBadLength, 0, "Connection string attribute exceeds maximum limit");
      // The walk stops at the first bad attribute; anything copied before it stays in `out`.
      return -1;
    }
    if (!a.hasValue) {
      lmoAddError(errors, kLmoErrBadLength, 0, "Connection string attribute not in the keyword=value format");
      return -1;
    }
    bool own = false;
    // The driver's own keywords, Server among them, are checked but never copied on.
    for (const char* k : kDriverKeywords) own = own || reader.is(a, k);
    if (!own && out != nullptr) {
      out->put(text + a.begin, a.end - a.begin);
      out->put(L";");
    }
  }
  return 0;
}

}  // namespace

int32_t lmo_append_custom_property(LmoDbc* dbc, const wchar_t* text, int64_t length, wchar_t* out,
                                   int64_t outMax) {
  if (out == nullptr) return -1;
  // A null text empties `out`, while a non-positive length leaves it as it was; both count as
  // success.
  if (text == nullptr) {
    if (outMax > 0) out[0] = L'\0';
    return 0;
  }
  if (length <= 0) return 0;
  // Appends to what `out` already holds; with no room the attributes are still checked.
  LmoWideText target(out, outMax > 0 ? static_cast<size_t>(outMax) : 0, true);
  return walkCustomProperties(dbc, text, boundedLength(text, static_cast<size_t>(length)), &target);
}

int32_t lmoCheckCustomProperties(LmoDbc* dbc, const wchar_t* text, int64_t length) {
  if (text == nullptr || length <= 0) return 0;
  return walkCustomProperties(dbc, text, boundedLength(text, static_cast<size_t>(length)), nullptr);
}

// Returns 1 when the keyword is absent, with `out` left empty, and 0 when it is found, with the
// value cut to outChars - 1 characters.
int32_t lmo_getKeyValue(const wchar_t* text, const char* keyword, wchar_t* out, size_t outChars) {
  if (out != nullptr && outChars > 0) out[0] = L'\0';
  QvConnAttr<wchar_t> a;
  if (text == nullptr || keyword == nullptr || *keyword == '\0' || !qvConnAttrFind(text, SIZE_MAX, keyword, &a))
    return 1;
  LmoWideText target(out, out != nullptr ? outChars : 0);
  target.put(text + a.value, a.valueLength);
  return 0;
}

int32_t lmo_getKeyValueAsInt(const wchar_t* text, const char* keyword, int32_t* out) {
  wchar_t value[kIntValueChars + 1];
  const int32_t r = lmo_getKeyValue(text, keyword, value, kIntValueChars + 1);
  // Characters past the first 143 are not read. A missing keyword yields 0 with result 1; a value
  // wcstol cannot read also yields 0, but with result 0.
  if (out != nullptr) *out = r == 0 ? static_cast<int32_t>(std::wcstol(value, nullptr, 10)) : 0;
  return r;
}

// ---------------------------------------------------------------------------
// Browse connect

namespace {

// An attribute the dialogue asks for: its keyword, and what the answer
// lists for it (keyword ":" prompt).
struct BrowseAttr {
  const char* keyword;
  const wchar_t* prompt;
};

// Asked for only when the string names a Driver.
constexpr BrowseAttr kDriverAttrs[] = {
    {"Database", L"Database:Database Name"},
    {"TYPE", L"TYPE:IP Type"},
    {"CONNECT_STRING", L"CONNECT_STRING:Connection String"},
    {"SCHEMA_PATH", L"SCHEMA_PATH:Schema Path"},
    {"PORT", L"PORT:Server Port"},
    {"ADDRESS", L"ADDRESS:Server Network Address"},
};
// Asked for only at step 1, and listed with a leading '*'.
constexpr BrowseAttr kUserAttrs[] = {{"UID", L"UID:User Name"}, {"PWD", L"PWD:Password"}};

}  // namespace

int32_t QvCheckBrowseConnectStr(const wchar_t* text, wchar_t* out, int64_t outMax, int16_t* outLength,
                                int32_t step) {
  if (out != nullptr && outMax > 0) out[0] = L'\0';
  if (text == nullptr || *text == L'\0') {
    TR_TRACE(kSrc, htrODBC, 64, "Invalid input string");
    return -1;
  }
  std::wstring need;
  QvConnAttr<wchar_t> found;
  auto has = [&](const char* keyword) { return qvConnAttrFind(text, SIZE_MAX, keyword, &found); };
  // Each missing attribute adds mark, prompt and "?;". So "Driver=x" at step 1 yields
  // "Database:Database Name?;TYPE:IP Type?;...;*UID:User Name?;*PWD:Password?;".
  auto ask = [&](const BrowseAttr& a, const wchar_t* mark) {
    if (has(a.keyword)) return;
    need += mark;
    need += a.prompt;
    need += L"?;";
  };
  // A Driver string is checked against the driver attributes; a DSN-only string needs nothing
  // beyond the user attributes, so at other steps it is complete at once.
  const bool driverForm = has("Driver");
  if (!driverForm && !has("DSN")) {
    // The string goes to the trace with its user name and password masked.
    std::wstring masked = text;
    HideAuthenticationDataForTracingW(masked.data());
    TR_TRACEW(kSrc, htrODBC, 64, L"Driver or DSN keyword not found in input string %ls\n", masked.c_str());
    return -1;
  }
  if (driverForm)
    for (const BrowseAttr& a : kDriverAttrs) ask(a, L"");
  if (step == 1)
    for (const BrowseAttr& a : kUserAttrs) ask(a, L"*");
  if (!need.empty()) {
    // The reported length is the whole list's, capped at INT16_MAX, even when `out` holds only
    // part of it.
    if (outLength != nullptr) *outLength = static_cast<int16_t>(need.size() > INT16_MAX ? INT16_MAX : need.size());
    if (out == nullptr) TR_TRACE(kSrc, htrODBC, 64, "Output string is NULL");
    LmoWideText target(out, out != nullptr && outMax > 0 ? static_cast<size_t>(outMax) : 0);
    target.put(need.c_str());
    TR_TRACEW(kSrc, htrODBC, 64, L"Need data for output string = %ls\n", need.c_str());
    return 1;
  }
  // Masking a copy leaves the caller's text unchanged.
  std::wstring masked = text;
  HideAuthenticationDataForTracingW(masked.data());
  TR_TRACEW(kSrc, htrODBC, 64, L"Complete browse connect string %ls\n", masked.c_str());
  TR_TRACE(kSrc, htrODBC, 64, "Complete browse connect after %d Levels", static_cast<int>(step));
  return 0;
}
