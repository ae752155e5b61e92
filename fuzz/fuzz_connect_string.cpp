// Connection strings as SQLDriverConnect, SQLBrowseConnect and the JNI
// connect hand them to the driver: the attributes the driver reads out of
// them, the custom properties it passes on, keyword values, the browse
// check, the connection's store with its options suffix and UTF-8 copy,
// and the masking of user names and passwords before a string is traced
// (the wide form of the call trace, the 8-bit form of the R-Initialize user
// data). Every output must stay in its buffer and end with a terminator;
// the check of the custom properties and their copy must agree; and every
// user name and password that the driver itself would read, and every
// value the server-entry lookup reads for UID, User Id, Password or PWD,
// must come out masked.
//
// Input: octet 0 picks the size of the caller's buffers (0-255
// characters); octet 1 holds switches: bit 0 the C locale (else
// C.UTF-8), bits 1-2 the browse step (1-4), bit 3 the text is taken as
// 4-byte characters as they stand (else as 8-bit text widened through the
// locale); the rest is the connection string.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/qvunicode.h"
#include "fuzz/fuzz_support.h"
#include "src/odbc/connstr.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoerr.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/qvprntval.h"
#include "src/runtime/qvinfo.h"

namespace {

constexpr wchar_t kWideGuard = 0x5A5A5A5A;

std::unique_ptr<LmoDbc> gDbc;

// A buffer of exactly `chars` units between two guards.
template <class Ch>
struct Guarded {
  std::vector<Ch> units;
  Ch guard;
  Guarded(size_t chars, Ch g) : units(chars + 2, g), guard(g) {}
  Ch* data() { return units.data() + 1; }
  size_t size() const { return units.size() - 2; }
  void check() const {
    if (units.front() != guard || units.back() != guard) __builtin_trap();
  }
  // Checked, and when it has room, terminated inside.
  void checkTerminated() const {
    check();
    if (size() == 0) return;
    for (size_t i = 1; i <= size(); ++i)
      if (units[i] == 0) return;
    __builtin_trap();
  }
};

// A value that was read out of `text` shows in `masked` as stars somewhere
// it stands as a whole value (followed by ';' or the end). Blanks and '='
// that begin it may stay: the driver reads the value of "PWD =x" from the
// blank on, the masking from the '=' on.
template <class Ch>
bool maskedSomewhere(const std::basic_string<Ch>& text, const std::basic_string<Ch>& masked,
                     const std::basic_string<Ch>& value) {
  if (value.empty()) return true;
  for (size_t at = text.find(value); at != std::basic_string<Ch>::npos; at = text.find(value, at + 1)) {
    const size_t end = at + value.size();
    if (end != text.size() && text[end] != Ch(';')) continue;
    size_t k = 0;
    while (k < value.size() && (value[k] == Ch(' ') || value[k] == Ch('='))) ++k;
    bool hidden = true;
    for (; k < value.size() && hidden; ++k) hidden = masked[at + k] == Ch('*');
    if (hidden) return true;
  }
  return false;
}

// The masking changes nothing but what it turns into stars.
template <class Ch>
void onlyStars(const std::basic_string<Ch>& text, const std::basic_string<Ch>& masked) {
  if (masked.size() != text.size()) __builtin_trap();
  for (size_t i = 0; i < text.size(); ++i)
    if (masked[i] != text[i] && masked[i] != Ch('*')) __builtin_trap();
}

std::string utf8Of(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    char one[8];
    const int32_t n = unix_wcstoutf8(&c, 1, one, sizeof one);
    if (n > 0) out.append(one, static_cast<size_t>(n));
    else out.push_back('?');
  }
  return out;
}

// What the driver reads out of the string, and what it hides of it.
void parseAndMask(const std::wstring& text) {
  std::vector<wchar_t> dsn(kLmoAttrChars), uid(kLmoCredentialChars), pwd(kLmoCredentialChars),
      database(kLmoAttrChars), ext(kLmoAttrChars), driver(text.size() + 1);
  const char* tooLong = nullptr;
  const int32_t r = lmo_parse(text.c_str(), dsn.data(), uid.data(), pwd.data(), driver.data(), database.data(),
                              ext.data(), &tooLong);
  if (r != 1 && r != -1) __builtin_trap();
  if (r == -1 && tooLong == nullptr) __builtin_trap();

  std::wstring masked = text;
  HideAuthenticationDataForTracingW(masked.data());
  onlyStars(text, masked);
  for (const wchar_t* value : {uid.data(), pwd.data()})
    if (!maskedSomewhere(text, masked, std::wstring(value))) __builtin_trap();

  // The connect string travels as UTF-8 in the R-Initialize user data,
  // masked by the 8-bit form; the server-entry lookup reads it too.
  const std::string narrow = utf8Of(text);
  std::string maskedNarrow = narrow;
  HideAuthenticationDataForTracing(maskedNarrow.data());
  onlyStars(narrow, maskedNarrow);
  for (const wchar_t* value : {uid.data(), pwd.data()})
    if (!maskedSomewhere(narrow, maskedNarrow, utf8Of(value))) __builtin_trap();
  for (const char* keyword : {"UID", "User Id", "Password", "PWD"}) {
    std::vector<char> value(narrow.size() + 1);
    const int32_t n = ReadKeywordFromUsrConnectString(keyword, nullptr, value.data(),
                                                      static_cast<int32_t>(value.size()), narrow.c_str());
    if (n < 0 || static_cast<size_t>(n) > narrow.size()) __builtin_trap();
    if (!maskedSomewhere(narrow, maskedNarrow, std::string(value.data(), static_cast<size_t>(n)))) __builtin_trap();
  }

  // The call trace's copy: at most 1023 characters, masked.
  _QVGetWStrValue("szConnStrIn", text.c_str(), nullptr, static_cast<int64_t>(text.size()), kQvLenValue);
  _QVGetWStrValue("szConnStrIn", text.c_str(), nullptr, -3, kQvLenValue);
}

void customProperties(const std::wstring& text, size_t chars) {
  const auto length = static_cast<int64_t>(text.size());
  const int32_t checked = lmoCheckCustomProperties(gDbc.get(), text.c_str(), length);
  Guarded<wchar_t> out(chars, kWideGuard);
  if (chars > 0) out.data()[0] = L'\0';
  const int32_t copied =
      lmo_append_custom_property(gDbc.get(), text.c_str(), length, out.data(), static_cast<int64_t>(chars));
  out.checkTerminated();
  if (checked != copied) __builtin_trap();
  lmoClearErrorList(&gDbc->errors);
}

void keywordValues(const std::wstring& text, size_t chars) {
  // The first attribute's keyword (its characters beyond ASCII as '?'),
  // and the keywords the driver asks for.
  std::string first;
  for (const wchar_t c : text.substr(0, text.find_first_of(L"=;")))
    first.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
  for (const char* keyword : {first.c_str(), "QVTraceOptions", "QVCLITraceOptions", "DefaultQueryTimeout"}) {
    Guarded<wchar_t> out(chars, kWideGuard);
    const int32_t r = lmo_getKeyValue(text.c_str(), keyword, out.data(), chars);
    if (r != 0 && r != 1) __builtin_trap();
    out.checkTerminated();
    int32_t n = 0;
    (void)lmo_getKeyValueAsInt(text.c_str(), keyword, &n);
  }
}

void browse(const std::wstring& text, size_t chars, int32_t step) {
  Guarded<wchar_t> out(chars, kWideGuard);
  int16_t length = -7;
  const int32_t r = QvCheckBrowseConnectStr(text.c_str(), out.data(), static_cast<int64_t>(chars), &length, step);
  if (r < -1 || r > 1) __builtin_trap();
  out.checkTerminated();
  if (r == 1 && length < 0) __builtin_trap();
  (void)QvCheckBrowseConnectStr(text.c_str(), nullptr, 0, &length, step);
}

// The store: set, appended at both ends, the options suffix, the UTF-8
// copy.
void store(const std::wstring& text) {
  LmoDbc* d = gDbc.get();
  QvSetConnectStr(d, text.c_str());
  QvAppendConnectStr(d, text.c_str());
  QvAppendConnectStrAtStart(d, text.c_str());
  const wchar_t* wide = QvGetConnectStr(d, 1);
  if (wmemchr(wide, L'\0', kLmoConnectStrChars + 1) == nullptr) __builtin_trap();
  const char* utf8 = QvGetUtf8ConnectStr(d, 0);
  if (std::memchr(utf8, '\0', kLmoUtf8ConnectStrBytes) == nullptr) __builtin_trap();
  // The copy is whole UTF-8: it reads back.
  const size_t bytes = std::strlen(utf8);
  if (bytes > 0 && utf8towcs(utf8, static_cast<int32_t>(bytes), nullptr, 0) <= 0) __builtin_trap();
  Guarded<wchar_t> options(256, kWideGuard);
  options.data()[0] = L'\0';
  QvGetConnectOptions(d, options.data(), options.size());
  options.checkTerminated();
  QvSetConnectStr(d, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzStartRecordSet();
  gDbc = std::make_unique<LmoDbc>();
  gDbc->self = gDbc.get();
  gDbc->loginTimeOut = 3200;
  gDbc->txnIsolation = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const size_t chars = data[0];
  const uint8_t flags = data[1];
  std::setlocale(LC_ALL, (flags & 1) != 0 ? "C" : "C.UTF-8");
  const int32_t step = 1 + ((flags >> 1) & 3);
  std::wstring text;
  if ((flags & 8) != 0) {
    for (size_t at = 2; at + sizeof(wchar_t) <= size; at += sizeof(wchar_t)) {
      wchar_t c;
      std::memcpy(&c, data + at, sizeof c);
      text.push_back(c);
    }
  } else {
    wchar_t* wide = QvMbsToWcs(reinterpret_cast<const char*>(data + 2), static_cast<int64_t>(size - 2));
    if (wide == nullptr) std::abort();
    text = wide;
    QvReleaseWstr(wide);
  }
  text = text.c_str();  // what a terminated text holds

  parseAndMask(text);
  customProperties(text, chars);
  keywordValues(text, chars);
  browse(text, chars, step);
  store(text);
  return 0;
}
