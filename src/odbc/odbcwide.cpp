/*
 * Finds which ODBC driver manager is loaded into the process and, from it, the size of a wide
 * character at the ODBC interface: 2-byte UTF-16 units under unixODBC, else the 4-byte wchar_t. It
 * also converts text between the locale's multibyte form, wchar_t, UTF-8 and the application's
 * wide units. Both findings are cached in atomics that a compare-exchange sets once. QvUnderIodbc
 * stays false and the unit size stays 4 until QvDetectWideUnit has run. Narrowing measures first
 * and writes second, so the buffers it allocates hold the whole text.
 */
#include "src/odbc/odbcwide.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/qvunicode.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/odbcwide";

// 0 = not looked yet; else 2 or 4. Follows the driver manager found unless
// a test fixed it.
std::atomic<int32_t> gWideUnit{0};

// Which driver manager is loaded: iODBC's library is libiodbc.so*, and a
// libodbc.so* that exports iODBC's version is iODBC's under unixODBC's name;
// any other libodbc.so* is unixODBC's (whether or not it was built with its
// statistics, uodbc_get_stats). Where both are loaded, unixODBC's answers.
// The driver manager may have been loaded RTLD_LOCAL (python3-pyodbc does),
// so a global lookup would miss it: each loaded object is opened by name
// without loading.
struct Managers {
  bool unixOdbc = false;
  bool iodbc = false;
};
// Called by dl_iterate_phdr for each loaded object; returning 0 keeps the walk going. Only the
// base name is compared, so "/usr/lib/libodbc.so.2" matches as "libodbc.so.2".
int findDriverManagers(dl_phdr_info* info, size_t, void* data) {
  const char* name = info->dlpi_name;
  // Entries without a name cannot be matched or opened by name, so they are skipped.
  if (name == nullptr || name[0] == '\0') return 0;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  auto* found = static_cast<Managers*>(data);
  if (std::strncmp(base, "libiodbc.so", 11) == 0) {
    found->iodbc = true;
    return 0;
  }
  if (std::strncmp(base, "libodbc.so", 10) != 0) return 0;
  bool iodbc = false;
  // RTLD_NOLOAD opens only an object that is already loaded, and the reference it adds is dropped
  // by the dlclose.
  if (void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
    iodbc = dlsym(h, "iodbc_version") != nullptr;
    dlclose(h);
  }
  (iodbc ? found->iodbc : found->unixOdbc) = true;
  return 0;
}

// unixODBC wins over iODBC when both are found.
QvDriverManager scanDriverManagers() {
  Managers found;
  dl_iterate_phdr(findDriverManagers, &found);
  if (found.unixOdbc) return QvDriverManager::UnixOdbc;
  return found.iodbc ? QvDriverManager::Iodbc : QvDriverManager::None;
}

// -3 marks a NUL-terminated text.
bool terminated(int64_t len) { return len == -3; }

// Counts units up to the first zero, so the text must be terminated.
template <class Ch>
int64_t measure(const Ch* s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

// Holds the scan's result plus one, so that 0 still means no scan yet.
std::atomic<int32_t> gQvLoadedManager{0};

QvDriverManager QvScanLoadedDriverManager() {
  // Two threads that scan at once find the same; the first answer stays.
  int32_t expected = 0;
  // Every call scans, but only the first value stored is kept and returned.
  const int32_t scanned = static_cast<int32_t>(scanDriverManagers()) + 1;
  const int32_t m =
      gQvLoadedManager.compare_exchange_strong(expected, scanned, std::memory_order_acq_rel) ? scanned : expected;
  return static_cast<QvDriverManager>(m - 1);
}

// Once the unit is set, later calls return at once, and only the thread whose exchange wins writes
// the trace.
void QvDetectWideUnit() {
  if (gWideUnit.load(std::memory_order_acquire) != 0) return;
  const bool utf16 = QvLoadedDriverManager() == QvDriverManager::UnixOdbc;
  int32_t expected = 0;
  if (gWideUnit.compare_exchange_strong(expected, utf16 ? 2 : 4, std::memory_order_acq_rel)) {
    if (utf16)
      TR_TRACE(kSrc, htrODBC, 16, "Wide characters at the ODBC interface: UTF-16 (unixODBC driver manager)");
    else
      TR_TRACE(kSrc, htrODBC, 16, "Wide characters at the ODBC interface: 4-byte wchar_t");
  }
}

// False until the unit has been detected or set by a test.
bool QvUnderIodbc() {
  return gWideUnit.load(std::memory_order_acquire) != 0 && QvLoadedDriverManager() == QvDriverManager::Iodbc;
}

int32_t QvWideUnitSize() {
  const int32_t u = gWideUnit.load(std::memory_order_acquire);
  // An undetected unit (0) reports 4.
  return u == 2 ? 2 : 4;
}

void QvSetWideUnitForTest(int32_t unit) {
  // Any other value resets the unit to 0, so the next QvDetectWideUnit detects it again.
  gWideUnit.store(unit == 2 || unit == 4 ? unit : 0, std::memory_order_release);
}

// ---------------------------------------------------------------------------

int32_t QvWidenText(const char* src, int64_t len, wchar_t* dst, int32_t dstChars, bool toSend) {
  // With no room at all, dst is left untouched.
  if (dst == nullptr || dstChars <= 0) return 0;
  if (src == nullptr) {
    dst[0] = L'\0';
    return 0;
  }
  const int64_t n = terminated(len) || len < 0 ? static_cast<int64_t>(std::strlen(src)) : len;
  // ASCII is one character a byte in every code set (qvmbrtowc): taken as
  // it stands up to the first other byte, which asks the locale.
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  // The fast path is bounded by the room left after the terminator.
  const int64_t ascii7 = n < dstChars - 1 ? n : dstChars - 1;
  int64_t i = 0;
  // bytes[i] - 1u takes bytes 1..0x7F; a 0 wraps to a large value and stops the loop.
  for (; i < ascii7 && bytes[i] - 1u < 0x7Fu; ++i) dst[i] = static_cast<wchar_t>(bytes[i]);
  auto out = static_cast<int32_t>(i);
  // For "abc" with 10 characters of room, all 3 bytes are copied here and 3 is returned. A
  // non-ASCII byte at index 1 instead sends the rest, from that byte, through the locale's
  // converter with a fresh state.
  if (i == ascii7 || bytes[i] == 0) {
    dst[out] = L'\0';
    return out;
  }
  const bool ascii = qvLocaleIsAscii();
  std::mbstate_t state{};
  while (i < n && out < dstChars - 1) {
    wchar_t c = 0;
    const size_t r = toSend ? qvmbrtowcToSend(&c, src + i, static_cast<size_t>(n - i), &state, ascii)
                            : qvmbrtowc(&c, src + i, static_cast<size_t>(n - i), &state, ascii);
    if (r == 0) break;  // an embedded NUL ends the text
    i += static_cast<int64_t>(r);
    dst[out++] = c;
  }
  dst[out] = L'\0';
  return out;
}

namespace {

// The bytes of one character: its bytes in the locale's code set (UTF-8 in
// the ASCII one); else its value up to U+00FF, '?' above.
size_t narrowOne(wchar_t c, char* buf, bool ascii) {
  std::mbstate_t state{};
  const size_t r = qvwcrtomb(buf, c, &state, ascii);
  if (r != static_cast<size_t>(-1)) return r;
  buf[0] = c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?';
  return 1;
}

}  // namespace

int32_t QvNarrowText(const wchar_t* src, int64_t len, char* dst, int32_t dstBytes) {
  if (dst == nullptr || dstBytes <= 0) return 0;
  int32_t out = 0;
  if (src != nullptr) {
    const int64_t n = terminated(len) || len < 0 ? measure(src) : len;
    const bool ascii = qvLocaleIsAscii();
    char buf[MB_LEN_MAX];
    for (int64_t i = 0; i < n && src[i] != L'\0'; ++i) {
      const size_t r = narrowOne(src[i], buf, ascii);
      // A character whose bytes do not all fit in front of the terminator ends the text, so no
      // multibyte character is split.
      if (static_cast<int64_t>(out) + static_cast<int64_t>(r) > dstBytes - 1) break;
      std::memcpy(dst + out, buf, r);
      out += static_cast<int32_t>(r);
    }
  }
  dst[out] = '\0';
  return out;
}

// Counts the bytes, without a terminator, by the same rules as QvNarrowText, so that a buffer of
// this size plus one holds the whole text.
int64_t QvNarrowLength(const wchar_t* src, int64_t len) {
  if (src == nullptr) return 0;
  const int64_t n = terminated(len) || len < 0 ? measure(src) : len;
  int64_t total = 0;
  const bool ascii = qvLocaleIsAscii();
  char buf[MB_LEN_MAX];
  for (int64_t i = 0; i < n && src[i] != L'\0'; ++i) total += static_cast<int64_t>(narrowOne(src[i], buf, ascii));
  return total;
}

void QvToUtf8(const wchar_t* src, char* dst, int32_t dstBytes) {
  if (dst == nullptr || dstBytes <= 0) return;
  int32_t out = 0;
  if (src != nullptr) {
    // Converted one character at a time; any character for which unix_wcstoutf8 returns no bytes
    // is dropped.
    for (const wchar_t* p = src; *p != L'\0'; ++p) {
      char buf[4];
      const int32_t r = unix_wcstoutf8(p, 1, buf, sizeof buf);
      if (r <= 0) continue;
      if (out + r > dstBytes - 1) break;
      std::memcpy(dst + out, buf, static_cast<size_t>(r));
      out += r;
    }
  }
  dst[out] = '\0';
}

wchar_t* QvMbsToWcs(const char* text, int64_t length, bool toSend) {
  if (text == nullptr) return QvAllocateWstr(1);
  const int64_t n = terminated(length) || length < 0 ? static_cast<int64_t>(std::strlen(text)) : length;
  if (n >= INT32_MAX) return nullptr;
  // Each character takes at least one byte, so n + 1 characters always suffice.
  wchar_t* w = QvAllocateWstr(n + 1);
  if (w == nullptr) return nullptr;
  QvWidenText(text, n, w, static_cast<int32_t>(n + 1), toSend);
  return w;
}

char* QvWcsToMbs(const wchar_t* text, int64_t length) {
  if (text == nullptr) return nullptr;
  const int64_t bytes = QvNarrowLength(text, length);
  if (bytes >= INT32_MAX) return nullptr;
  // Allocated with malloc: the caller frees it with free.
  auto* s = static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + 1));
  if (s == nullptr) return nullptr;
  QvNarrowText(text, length, s, static_cast<int32_t>(bytes + 1));
  return s;
}

char* QvSQLCnvrtWideCharToMultiBytes(const wchar_t* wide, int64_t wideLength, char* out, int64_t outSize,
                                     int32_t* spill) {
  if (spill != nullptr) *spill = 0;
  if (out != nullptr && outSize > 0) out[0] = '\0';
  if (wide == nullptr) return nullptr;
  if (wideLength == 65533) wideLength = -3;  // -3 as a 16-bit length
  const int64_t needed = QvNarrowLength(wide, wideLength);
  // The text fits when its bytes are fewer than outSize, leaving room for the terminator: 10 bytes
  // into an outSize of 10 do not fit. Without a spill pointer it is cut to fit into out.
  if (needed < outSize || spill == nullptr) {
    if (out != nullptr && outSize > 0)
      QvNarrowText(wide, wideLength, out, static_cast<int32_t>(outSize > INT32_MAX ? INT32_MAX : outSize));
    return out;
  }
  // A whole copy is allocated, and *spill = 1 tells the caller to free it. If the allocation
  // fails, out, already emptied, is returned.
  char* whole = QvWcsToMbs(wide, wideLength);
  if (whole == nullptr) return out;
  *spill = 1;
  return whole;
}

void QvSQLCnvrtMultiBytesToWideChar(wchar_t* out, int64_t outSize, const char* text, int64_t length) {
  if (out == nullptr || text == nullptr || outSize <= 0) return;
  QvWidenText(text, length, out, static_cast<int32_t>(outSize > INT32_MAX ? INT32_MAX : outSize));
}

// ---------------------------------------------------------------------------

WideIn::WideIn(const void* text, int64_t length) {
  // Without UTF-16, or with no text, the caller's text is used as it stands: nothing is copied and
  // the length is kept.
  if (!QvWideIsUtf16() || text == nullptr) {
    text_ = static_cast<wchar_t*>(const_cast<void*>(text));
    length_ = length;
    return;
  }
  const auto* units = static_cast<const uint16_t*>(text);
  int64_t n = 0;
  // Any length other than -3 or a positive one gives an empty text.
  if (length == -3) n = measure(units);
  else if (length > 0) n = length;
  if (n >= INT32_MAX) {
    failed_ = true;
    return;
  }
  // A character takes at least one unit: n + 1 characters always suffice.
  text_ = QvAllocateWstr(n + 1);
  if (text_ == nullptr) {
    failed_ = true;
    return;
  }
  owned_ = true;
  const int32_t chars = n > 0 ? utf16towcs(units, static_cast<int32_t>(n), text_, static_cast<int32_t>(n + 1)) : 0;
  text_[chars] = L'\0';
  // A surrogate pair becomes one character, so the count can fall below the number of units: 3
  // units holding one pair give 2. The lengths -3 and other negatives are kept as they are.
  length_ = length == -3 ? -3 : length < 0 ? length : chars;
}

WideIn::~WideIn() {
  // Only a copy made by the constructor is freed.
  if (owned_) QvReleaseWstr(text_);
}

namespace {

template <class Unit>
WideOut putUnits(const wchar_t* text, int64_t chars, Unit* dst, int64_t dstUnits) {
  // A negative count measures the text up to its NUL.
  const int64_t n = text == nullptr ? 0 : chars < 0 ? measure(text) : chars;
  int64_t total = 0;
  int64_t written = 0;
  bool full = false;
  for (int64_t i = 0; i < n; ++i) {
    wchar_t c = text[i];
    // UTF-16 has no form for what lies outside Unicode.
    if (sizeof(Unit) == 2 && (c < 0 || c > 0x10FFFF)) c = 0xFFFD;
    // U+1F600 takes two units: v = 0xF600, giving 0xD83D and then 0xDE00.
    const int64_t w = sizeof(Unit) == 2 && c > 0xFFFF ? 2 : 1;
    total += w;
    // The total keeps counting after the buffer is full or when dst is NULL, so the caller learns
    // the whole length in units.
    if (dst == nullptr || full) continue;
    // A pair is never split, and one unit is always left for the terminator.
    if (written + w > dstUnits - 1) {
      full = true;
      continue;
    }
    if (w == 2) {
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      dst[written++] = static_cast<Unit>(0xD800 | (v >> 10));
      dst[written++] = static_cast<Unit>(0xDC00 | (v & 0x3FF));
    } else {
      dst[written++] = static_cast<Unit>(c);
    }
  }
  if (dst != nullptr && dstUnits > 0) dst[written] = 0;
  // Returns the total units needed and whether dst was too small for them plus the terminator; a
  // dst with 0 units is always too small.
  return WideOut{total, dst != nullptr && total + 1 > dstUnits};
}

}  // namespace

WideOut QvPutAppWide(const wchar_t* text, int64_t chars, void* dst, int64_t dstUnits) {
  // The application's units are 16-bit under UTF-16, and wchar_t otherwise.
  if (QvWideIsUtf16()) return putUnits(text, chars, static_cast<uint16_t*>(dst), dstUnits);
  return putUnits(text, chars, static_cast<wchar_t*>(dst), dstUnits);
}

WideOut QvPutWide(const wchar_t* text, int64_t chars, wchar_t* dst, int64_t dstChars) {
  return putUnits(text, chars, dst, dstChars);
}
