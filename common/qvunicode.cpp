/*
 * Implements the wide-character helpers and the text conversions declared in the header. Most qv*
 * wrappers call the C library directly. Case and class queries leave values outside
 * U+0000..U+10FFFF alone, and comparisons clamp or sign their results. The narrow-text readers
 * decode one character per call. The `ascii` flag, which the caller asks qvLocaleIsAscii() for
 * once, chooses between the locale's mbrtowc and a built-in UTF-8 decoder, and the mbs/wcs
 * conversions loop over those readers. The UTF-8 and UTF-16 converters share the tables below and
 * run as a sizing pass when they get no destination.
 */
#include "common/qvunicode.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <memory>

#include "src/runtime/tm.h"

namespace {

// Continuation bytes that follow a lead byte, indexed by lead byte - 0x80.
// 0x80-0xBF (stray continuation bytes), 0xFE and 0xFF start no sequence.
constexpr auto makeLengthTable() {
  // Wrapping the array in a struct lets the constexpr function return it by value.
  struct Table {
    uint8_t v[128];
  } t{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    uint8_t n = 0;
    if (b >= 0xC0 && b <= 0xDF) n = 1;
    else if (b >= 0xE0 && b <= 0xEF) n = 2;
    else if (b >= 0xF0 && b <= 0xF7) n = 3;
    else if (b >= 0xF8 && b <= 0xFB) n = 4;
    else if (b >= 0xFC && b <= 0xFD) n = 5;
    // Example: lead byte 0xE2 goes to index 0x62 and gets 2, because it opens a three-byte
    // sequence.
    t.v[b - 0x80] = n;
  }
  return t;
}
// Built at compile time; lookups subtract 0x80 from the byte, so callers must keep bytes below
// 0x80 away from it.
constexpr auto utf8_length_array = makeLengthTable();
// Payload bits of the lead byte, by continuation count.
constexpr uint32_t utf8_mask_array[6] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
// Smallest value a sequence of that length may carry; less is overlong.
constexpr uint32_t utf8_minval_array[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// Stored for a byte that starts no sequence; it takes one character.
constexpr wchar_t kReplacementChar = 0xFFFD;
constexpr wchar_t kMaxCodePoint = 0x10FFFF;

constexpr const char* kSrcFile = "common/qvunicode";

// Example: 0xA9 & 0xC0 is 0x80, so it is a continuation byte; 0xC3 & 0xC0 is 0xC0, so it is not.
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The C library's wide class and case tables are meant for characters; a
// value outside the code space (a negative one in particular) is left as it
// is rather than handed to them.
bool inCodeSpace(wchar_t c) { return c >= 0 && c <= kMaxCodePoint; }

// Used by qvwcsnicmp, where the difference of two 32-bit wide characters can leave int range, e.g.
// 0x7FFFFFFF minus -1.
int clampDiff(int64_t d) {
  if (d > INT_MAX) return INT_MAX;
  if (d < INT_MIN) return INT_MIN;
  return static_cast<int>(d);
}

// strlen / wcslen + 1 for the NUL-terminated convention; -1 when it does
// not fit the length type.
template <class Ch>
int32_t terminatedLength(const Ch* s) {
  // Example: L"ab" stops at s[2] with n = 2 and returns 3, because the terminator is counted.
  size_t n = 0;
  while (s[n] != 0) {
    if (n >= static_cast<size_t>(INT32_MAX) - 1) return -1;
    ++n;
  }
  return static_cast<int32_t>(n + 1);
}

// Lets unique_ptr release the calloc'd buffers from qvwcsdup and calloc with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using WideBuffer = std::unique_ptr<wchar_t, FreeDeleter>;

}  // namespace

// ---- Wrappers ----

wchar_t* qvwcscpy(wchar_t* dst, const wchar_t* src) { return std::wcscpy(dst, src); }
wchar_t* qvwcsncpy(wchar_t* dst, const wchar_t* src, size_t n) { return std::wcsncpy(dst, src, n); }
wchar_t* qvwcscat(wchar_t* dst, const wchar_t* src) { return std::wcscat(dst, src); }
wchar_t* qvwcsncat(wchar_t* dst, const wchar_t* src, size_t n) { return std::wcsncat(dst, src, n); }

wchar_t* qvwcsdup(const wchar_t* s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::wcslen(s);
  // Only n characters are copied; the zero fill of calloc supplies the terminator at d[n].
  auto* d = static_cast<wchar_t*>(std::calloc(n + 1, sizeof(wchar_t)));
  if (d == nullptr) return nullptr;
  std::wmemcpy(d, s, n);
  return d;
}

wchar_t* QvAllocateWstr(int64_t chars) {
  // A negative count, or one whose byte size would overflow size_t, gives NULL before calloc runs.
  // A count of 0 still allocates one zeroed character, an empty string that can be released.
  if (chars < 0 || static_cast<uint64_t>(chars) > SIZE_MAX / sizeof(wchar_t)) return nullptr;
  return static_cast<wchar_t*>(std::calloc(chars > 0 ? static_cast<size_t>(chars) : 1, sizeof(wchar_t)));
}

void QvReleaseWstr(wchar_t* s) { std::free(s); }

// wcscoll orders by the locale's collation, so the result can differ from wcscmp's code-point
// order.
int qvwcscmp(const wchar_t* a, const wchar_t* b) { return std::wcscoll(a, b); }
int qvwcsncmp(const wchar_t* a, const wchar_t* b, size_t n) { return std::wcsncmp(a, b, n); }

int qvwcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) {
  // Stops at the first pair that differs after lowering, or when `a` ends. If `b` ends first, its
  // 0 differs from `a`'s character, so that ends the loop too. Example: "Ab" against "aC" matches
  // 'a', then returns 'b' - 'c' = -1.
  for (; n > 0; --n, ++a, ++b) {
    const wchar_t ca = qvtowlower(*a);
    const wchar_t cb = qvtowlower(*b);
    if (ca != cb || *a == 0) return clampDiff(static_cast<int64_t>(ca) - cb);
  }
  return 0;
}

// SIZE_MAX makes the count unbounded, so only a terminator or a difference stops the comparison.
int qvwcsicmp(const wchar_t* a, const wchar_t* b) { return qvwcsnicmp(a, b, SIZE_MAX); }

// The C++ overloads of wcschr and its kin return const pointers for const input; the cast gives
// back the C signature's mutable pointer.
wchar_t* qvwcschr(const wchar_t* s, wchar_t c) { return const_cast<wchar_t*>(std::wcschr(s, c)); }
wchar_t* qvwcsrchr(const wchar_t* s, wchar_t c) { return const_cast<wchar_t*>(std::wcsrchr(s, c)); }
size_t qvwcscspn(const wchar_t* s, const wchar_t* reject) { return std::wcscspn(s, reject); }
wchar_t* qvwcspbrk(const wchar_t* s, const wchar_t* accept) { return const_cast<wchar_t*>(std::wcspbrk(s, accept)); }
size_t qvwcsspn(const wchar_t* s, const wchar_t* accept) { return std::wcsspn(s, accept); }
wchar_t* qvwcsstr(const wchar_t* haystack, const wchar_t* needle) {
  return const_cast<wchar_t*>(std::wcsstr(haystack, needle));
}
wchar_t* qvwcstok(wchar_t* s, const wchar_t* delim, wchar_t** state) { return std::wcstok(s, delim, state); }

// Values that are negative or above U+10FFFF come back unchanged.
wchar_t qvtowlower(wchar_t c) { return inCodeSpace(c) ? static_cast<wchar_t>(std::towlower(c)) : c; }
wchar_t qvtowupper(wchar_t c) { return inCodeSpace(c) ? static_cast<wchar_t>(std::towupper(c)) : c; }

wchar_t* qvwcslwr(wchar_t* s) {
  // NULL is accepted and returned; each character is lowered in place until the terminator.
  if (s != nullptr)
    for (wchar_t* p = s; *p != 0; ++p) *p = qvtowlower(*p);
  return s;
}

wchar_t* qvwcsupr(wchar_t* s) {
  if (s != nullptr)
    for (wchar_t* p = s; *p != 0; ++p) *p = qvtowupper(*p);
  return s;
}

wchar_t* qvwmemcpy(wchar_t* dst, const wchar_t* src, size_t n) { return std::wmemcpy(dst, src, n); }
wchar_t* qvwmemmove(wchar_t* dst, const wchar_t* src, size_t n) { return std::wmemmove(dst, src, n); }

wchar_t* qvwmemset(wchar_t* dst, wchar_t c, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = c;
  return dst;
}

int qvwmemcmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t ca = a[i];
    const int32_t cb = b[i];
    if (ca != cb) return ca > cb ? 1 : -1;
  }
  return 0;
}

double qvwcstod(const wchar_t* s, wchar_t** end) { return std::wcstod(s, end); }
long qvwcstol(const wchar_t* s, wchar_t** end, int base) { return std::wcstol(s, end, base); }
unsigned long qvwcstoul(const wchar_t* s, wchar_t** end, int base) { return std::wcstoul(s, end, base); }
size_t qvwcsftime(wchar_t*, size_t, const wchar_t*, const struct tm*) { return 0; }

// Outside the code space every class query answers 0 without consulting the library tables.
int qviswalnum(wchar_t c) { return inCodeSpace(c) ? std::iswalnum(c) : 0; }
int qviswalpha(wchar_t c) { return inCodeSpace(c) ? std::iswalpha(c) : 0; }
int qviswdigit(wchar_t c) { return inCodeSpace(c) ? std::iswdigit(c) : 0; }
int qviswlower(wchar_t c) { return inCodeSpace(c) ? std::iswlower(c) : 0; }
int qviswupper(wchar_t c) { return inCodeSpace(c) ? std::iswupper(c) : 0; }
int qviswpunct(wchar_t c) { return inCodeSpace(c) ? std::iswpunct(c) : 0; }
int qviswspace(wchar_t c) { return inCodeSpace(c) ? std::iswspace(c) : 0; }
int qviswascii(wchar_t c) { return static_cast<int32_t>(c) < 128 ? 1 : 0; }

size_t qvwcslen(const wchar_t* s) { return std::wcslen(s); }
char* qvsetlocale(int category, const char* locale) { return std::setlocale(category, locale); }
size_t qvmbstrlen(const char* s) { return std::strlen(s); }

// ---- Narrow text of the application ----

namespace {

// The error value of mbrtowc and wcrtomb; the incomplete result (size_t)-2 is tested separately.
constexpr size_t kNoChar = static_cast<size_t>(-1);

// A valid UTF-8 sequence of two to four bytes at `s` (n bytes readable): its
// length, with the character in *c; 0 when there is none (ASCII, a stray or
// missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8Sequence(const uint8_t* s, size_t n, wchar_t* c) {
  const uint8_t b = s[0];
  size_t len = 0;
  uint32_t v = 0;
  // Lead bytes start at 0xC2 because 0xC0 and 0xC1 can only begin overlong two-byte forms. They
  // stop at 0xF4 because higher four-byte leads encode values above U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) len = 2, v = b & 0x1Fu;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, v = b & 0x0Fu;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, v = b & 0x07u;
  else return 0;
  // A sequence cut off by the `n` readable bytes gives 0, so the caller takes the lead byte on its
  // own.
  if (n < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!isContinuation(s[k])) return 0;
    v = (v << 6) | (s[k] & 0x3Fu);
  }
  // Examples: C3 A9 gives 0xE9 and length 2. E0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong. ED A0 80 decodes to 0xD800, a surrogate, and is refused.
  if (v < utf8_minval_array[len - 1] || v > static_cast<uint32_t>(kMaxCodePoint) || (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *c = static_cast<wchar_t>(v);
  return len;
}

// A Unicode scalar value: 0..0x10FFFF without the surrogates 0xD800..0xDFFF.
bool unicodeScalar(wchar_t c) { return inCodeSpace(c) && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

bool qvLocaleIsAscii() {
  // The code set of the thread's LC_CTYPE, as mbrtowc() sees it.
  const char* set = nl_langinfo(CODESET);
  // The three names under which the ASCII code set is reported; glibc reports the "C" locale as
  // ANSI_X3.4-1968.
  return set != nullptr && (std::strcmp(set, "ANSI_X3.4-1968") == 0 || std::strcmp(set, "ASCII") == 0 ||
                            std::strcmp(set, "US-ASCII") == 0);
}

bool qvLocaleNeedsRecoding() {
  // Asked for every text value read: the usual names told by their first
  // letter.
  const char* set = nl_langinfo(CODESET);
  if (set == nullptr) return false;
  // The first letter picks which names to compare: "UTF-8" gives false, and "ISO-8859-1" gives
  // true without any strcmp. A NULL code set gives false.
  if (set[0] == 'A') return std::strcmp(set, "ANSI_X3.4-1968") != 0 && std::strcmp(set, "ASCII") != 0;
  if (set[0] == 'U') return std::strcmp(set, "UTF-8") != 0 && std::strcmp(set, "US-ASCII") != 0;
  return true;
}

size_t qvmbrtowc(wchar_t* c, const char* s, size_t n, std::mbstate_t* state, bool ascii) {
  const auto* u = reinterpret_cast<const uint8_t*>(s);
  // NUL returns 0 without touching `state`, as mbrtowc does for the terminator.
  if (u[0] == 0) {
    *c = 0;
    return 0;
  }
  // Bytes below 0x80 stand for themselves in every locale, so mbrtowc is never called for them.
  if (u[0] < 0x80) {
    *c = u[0];
    return 1;
  }
  if (ascii) {
    const size_t len = utf8Sequence(u, n, c);
    if (len != 0) return len;
  } else {
    wchar_t w = 0;
    const size_t r = std::mbrtowc(&w, s, n, state);
    // Accepted only when mbrtowc consumed bytes (not the -1 invalid or the -2 incomplete result)
    // and produced a scalar value. On any other outcome the shift state is reset, because it is
    // unspecified after an error, and the byte fallback follows.
    if (r != 0 && r != kNoChar && r != static_cast<size_t>(-2) && unicodeScalar(w)) {
      *c = w;
      return r;
    }
    *state = std::mbstate_t{};
  }
  *c = u[0];
  // Fallback: the byte becomes the character of its value, e.g. 0xE9 becomes U+00E9. Only that
  // byte is consumed, so decoding resumes at the next one.
  return 1;
}

size_t qvmbrtowcToSend(wchar_t* c, const char* s, size_t n, std::mbstate_t* state, bool ascii) {
  const auto* u = reinterpret_cast<const uint8_t*>(s);
  // ASCII bytes, NUL and the ascii locale behave exactly as in qvmbrtowc; only a failed locale
  // decode differs.
  if (ascii || u[0] < 0x80) return qvmbrtowc(c, s, n, state, ascii);
  wchar_t w = 0;
  // On failure, byte 0x80..0xFF becomes U+DC80..U+DCFF, e.g. 0xE9 becomes U+DCE9. utf8Width gives
  // such a character 0, so wcstoutf8 refuses the text.
  const size_t r = std::mbrtowc(&w, s, n, state);
  if (r != 0 && r != kNoChar && r != static_cast<size_t>(-2) && unicodeScalar(w)) {
    *c = w;
    return r;
  }
  *state = std::mbstate_t{};
  *c = static_cast<wchar_t>(0xDC00 | u[0]);
  return 1;
}

size_t qvutf8rtowc(wchar_t* c, const char* s, size_t n, std::mbstate_t* state, bool ascii) {
  const auto* u = reinterpret_cast<const uint8_t*>(s);
  // UTF-8 is tried first for high bytes. ASCII, NUL and bytes that are not valid UTF-8 go on to
  // qvmbrtowc, which in a real locale may read them differently.
  if (u[0] >= 0x80) {
    const size_t len = utf8Sequence(u, n, c);
    if (len != 0) return len;
  }
  return qvmbrtowc(c, s, n, state, ascii);
}

size_t qvwcrtomb(char* buf, wchar_t c, std::mbstate_t* state, bool ascii) {
  // The locale path uses `state`; the UTF-8 path is stateless and ignores it.
  if (!ascii) return std::wcrtomb(buf, c, state);
  if (!unicodeScalar(c)) return kNoChar;
  // Four bytes of room cover the longest UTF-8 form, and the scalar check above makes the byte
  // count nonzero. Example: U+00E9 writes C3 A9 and returns 2.
  return static_cast<size_t>(unix_wcstoutf8(&c, 1, buf, 4));
}

// ---- Locale conversions ----

size_t qvmbstowcs(wchar_t* dst, const char* src, size_t n) {
  if (src == nullptr) return static_cast<size_t>(-1);
  if (!qvLocaleIsAscii()) {
    const size_t r = std::mbstowcs(dst, src, n);
    if (r == static_cast<size_t>(-1) && dst != nullptr && n > 0) dst[0] = 0;
    return r;
  }
  // As mbstowcs(): at most n characters, the terminator when it fits.
  const size_t len = std::strlen(src);
  std::mbstate_t state{};
  size_t i = 0;
  size_t out = 0;
  // With no destination there is no limit, and every character is counted. Each step advances at
  // least one byte, because src[i] is nonzero for i < len and qvmbrtowc returns 0 only for NUL.
  while (i < len && (dst == nullptr || out < n)) {
    wchar_t c = 0;
    // Passing len - i keeps qvmbrtowc from reading past the terminator.
    i += qvmbrtowc(&c, src + i, len - i, &state, true);
    if (dst != nullptr) dst[out] = c;
    ++out;
  }
  if (dst != nullptr && out < n) dst[out] = 0;
  // The count excludes the terminator. This path never returns (size_t)-1, because every byte maps
  // to some character.
  return out;
}

size_t qvmbstowcs_l(wchar_t* dst, size_t n, const char* src, int32_t srcBytes, char* scratch) {
  if (scratch == nullptr) return 0;
  if (src == nullptr || srcBytes < 0) return static_cast<size_t>(-1);
  // After the copy the bytes are terminated at scratch[srcBytes]. A NUL among them ends the
  // conversion early, because qvmbstowcs measures with strlen.
  std::memcpy(scratch, src, static_cast<size_t>(srcBytes));
  scratch[srcBytes] = '\0';
  return qvmbstowcs(dst, scratch, n);
}

size_t qvwcstombs(char* dst, const wchar_t* src, size_t n) {
  // Emptying the destination first means that even the NULL-source error leaves an empty string.
  if (dst != nullptr && n != 0) dst[0] = '\0';
  if (src == nullptr) return static_cast<size_t>(-1);
  if (!qvLocaleIsAscii()) return std::wcstombs(dst, src, n);
  // As wcstombs(): whole characters within n bytes, the terminator when it
  // fits; (size_t)-1 for a character without bytes.
  size_t out = 0;
  for (const wchar_t* p = src; *p != 0; ++p) {
    char buf[4];
    // A NULL state is enough, because the ascii path of qvwcrtomb does not read it.
    const size_t k = qvwcrtomb(buf, *p, nullptr, true);
    if (k == kNoChar) return kNoChar;
    if (dst != nullptr) {
      // Stops before a character that does not fit whole, without a terminator. Example: n = 2 and
      // L"aé" writes 'a' (out = 1); 'é' needs 2 more bytes and 1 + 2 > 2, so it returns 1.
      if (out + k > n) return out;
      std::memcpy(dst + out, buf, k);
    }
    out += k;
  }
  if (dst != nullptr && out < n) dst[out] = '\0';
  return out;
}

size_t _qvmbstowcs(wchar_t* dst, const char* src, size_t n) {
  const size_t r = qvmbstowcs(dst, src, n);
  // dst[r] is written with r up to n, which is why the destination must hold n + 1 units.
  if (dst != nullptr && r != static_cast<size_t>(-1)) dst[r] = 0;
  return r;
}

size_t _qvwcstombs(char* dst, const wchar_t* src, size_t n) {
  const size_t r = qvwcstombs(dst, src, n);
  if (dst != nullptr && r != static_cast<size_t>(-1)) dst[r] = '\0';
  return r;
}

int32_t qvWideCharToMultipByteFixUp(const wchar_t* src, int32_t, char* dst, int32_t dstLen) {
  // A zero, negative or NULL destination gives -1. Otherwise `src` is converted up to its own
  // terminator, and the second argument is not read. The result counts bytes without the
  // terminator.
  if (dstLen == 0) return -1;
  if (dst == nullptr || dstLen < 0) return -1;
  dst[0] = '\0';
  const size_t r = qvwcstombs(dst, src, static_cast<size_t>(dstLen));
  return r == static_cast<size_t>(-1) ? -1 : static_cast<int32_t>(r);
}

int32_t qvGetBufLenForWideCharToMultiByteFixup(const wchar_t* src, int32_t len) {
  if (src == nullptr) return -1;
  size_t r;
  // QV_NTS: a sizing call counts the bytes, and 1 is added for the terminator.
  if (len == QV_NTS) {
    r = qvwcstombs(nullptr, src, 0);
    if (r == static_cast<size_t>(-1)) return -1;
    ++r;  // the terminator
  } else {
    if (len < 0) return -1;
    // The zero-filled copy of len + 1 characters makes the conversion stop after `len` characters,
    // and no terminator is added to the count. Example: len 2 of L"aéz" in UTF-8 output gives 1 +
    // 2 = 3.
    WideBuffer tmp(static_cast<wchar_t*>(std::calloc(static_cast<size_t>(len) + 1, sizeof(wchar_t))));
    if (tmp == nullptr) return -1;
    std::wmemcpy(tmp.get(), src, static_cast<size_t>(len));
    r = qvwcstombs(nullptr, tmp.get(), 0);
    if (r == static_cast<size_t>(-1)) return -1;
  }
  return r > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(r);
}

// ---- Unicode conversions ----

int32_t unix_utf8towcslen(const char* src, int32_t srcLen) {
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  int32_t count = 0;
  int32_t i = 0;
  while (i < srcLen) {
    const uint8_t b = s[i];
    // Testing b < 0xC0 first covers ASCII, where b - 0x80 would index below the table, and the
    // stray continuation bytes.
    const int n = b < 0xC0 ? 0 : utf8_length_array.v[b - 0x80];
    if (n == 0) {  // ASCII, a stray continuation byte, 0xFE or 0xFF
      ++count;
      ++i;
      continue;
    }
    int k = 1;
    while (k <= n && i + k < srcLen && isContinuation(s[i + k])) ++k;
    // Example: "E2 82" with srcLen 2 reaches k = 2 at the end with k <= n, so nothing is counted.
    // "C3 41" stops at k = 1 on 0x41, counts the broken sequence once, then counts 'A'.
    if (k <= n && i + k >= srcLen) break;  // cut by the end: not counted
    ++count;  // complete, or ended early by a byte that starts anew
    i += k;
  }
  return count;
}

int32_t unix_utf8towcs(const char* src, int32_t srcLen, wchar_t* dst, int32_t dstLen) {
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  int32_t i = 0;
  int32_t out = 0;
  while (i < srcLen && out < dstLen) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      dst[out++] = b;
      ++i;
      continue;
    }
    // Here b >= 0x80, so the index is in range; n is 0 for stray continuation bytes and for 0xFE
    // and 0xFF.
    const int n = utf8_length_array.v[b - 0x80];
    if (n == 0) {
      dst[out++] = kReplacementChar;
      ++i;
      continue;
    }
    // Example: E2 82 AC gives n = 2, value 0x2 from the mask, then 0x82, then 0x20AC.
    uint32_t value = b & utf8_mask_array[n];
    for (int k = 1; k <= n; ++k) {
      // Returns the characters decoded so far, dropping the cut sequence; a bad continuation byte
      // fails the whole conversion with 0.
      if (i + k >= srcLen) return out;  // the source ends inside the sequence
      if (!isContinuation(s[i + k])) return 0;
      value = (value << 6) | (s[i + k] & 0x3F);
    }
    // utf8_minval_array[4] is 0x200000, above U+10FFFF, so every five- or six-byte form fails
    // here, as do values above U+10FFFF from F5..F7 leads.
    if (value < utf8_minval_array[n] || value > static_cast<uint32_t>(kMaxCodePoint)) return 0;
    dst[out++] = static_cast<wchar_t>(value);
    i += n + 1;
  }
  // A nonzero result means the whole source was consumed.
  return i < srcLen ? 0 : out;  // the destination filled before the source ended
}

namespace {

// UTF-8 bytes of one character; 0 when it has no UTF-8 form (a surrogate,
// half of a UTF-16 pair, is no character: its three bytes would be no
// UTF-8).
int utf8Width(wchar_t c) {
  if (!unicodeScalar(c)) return 0;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

int32_t unix_wcstoutf8len(const wchar_t* src, int32_t srcLen) {
  // The sum is kept in 64 bits so that passing INT32_MAX can be detected. An empty source also
  // gives 0.
  int64_t total = 0;
  for (int32_t i = 0; i < srcLen; ++i) {
    const int w = utf8Width(src[i]);
    if (w == 0) return 0;
    total += w;
    if (total > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(total);
}

int32_t unix_wcstoutf8(const wchar_t* src, int32_t srcLen, char* dst, int32_t dstLen) {
  auto* d = reinterpret_cast<uint8_t*>(dst);
  int32_t out = 0;
  for (int32_t i = 0; i < srcLen; ++i) {
    const wchar_t c = src[i];
    const int w = utf8Width(c);
    // Room is checked before each character. On failure 0 is returned, but bytes already written
    // stay in dst.
    if (w == 0 || dstLen - out < w) return 0;
    const auto u = static_cast<uint32_t>(c);
    switch (w) {
      case 1:
        d[out] = static_cast<uint8_t>(u);
        break;
      case 2:
        d[out] = static_cast<uint8_t>(0xC0 | (u >> 6));
        d[out + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        break;
      case 3:
        // Example: U+20AC gives E2 82 AC.
        d[out] = static_cast<uint8_t>(0xE0 | (u >> 12));
        d[out + 1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
        d[out + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        break;
      default:
        // Example: U+1F600 gives F0 9F 98 80.
        d[out] = static_cast<uint8_t>(0xF0 | (u >> 18));
        d[out + 1] = static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F));
        d[out + 2] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
        d[out + 3] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        break;
    }
    out += w;
  }
  return out;
}

int32_t utf8towcs(const char* src, int32_t srcLen, wchar_t* dst, int32_t dstLen) {
  int32_t len = srcLen;
  // Both QV_NTS and -1 mean NUL-terminated. terminatedLength counts the terminator, so a converted
  // NUL character is part of the result.
  if (src != nullptr && (len == QV_NTS || len == -1)) len = terminatedLength(src);
  int32_t result = 0;
  if (src != nullptr && len >= 0 && dstLen >= 0) {
    result = (dst == nullptr || dstLen == 0) ? unix_utf8towcslen(src, len) : unix_utf8towcs(src, len, dst, dstLen);
  }
  // Only a nonempty source that yields 0 is traced; an empty source returns 0 silently.
  if (result == 0 && len != 0) {
    TM_TRACE(1, 64, kSrcFile, "utf8towcs conversion failed.\n");
    TM_TRACE(1, 64, kSrcFile,
             "utf8towcs called with szSqlStr = %p ,cbMultiByte= %d ,wszSqlStr = %p ,cchWideChar = %d)\n",
             static_cast<const void*>(src), srcLen, static_cast<void*>(dst), dstLen);
  }
  return result;
}

int32_t wcstoutf8(const wchar_t* src, int32_t srcLen, char* dst, int32_t dstLen) {
  int32_t len = srcLen;
  if (src != nullptr && (len == QV_NTS || len == -1)) len = terminatedLength(src);
  int32_t result = 0;
  if (src != nullptr && len >= 0 && dstLen >= 0) {
    // The same dispatch as utf8towcs: sizing when there is no destination or dstLen is 0; negative
    // lengths give 0.
    result = (dst == nullptr || dstLen == 0) ? unix_wcstoutf8len(src, len) : unix_wcstoutf8(src, len, dst, dstLen);
  }
  if (result == 0 && len != 0) {
    TM_TRACE(1, 64, kSrcFile, "wcstoutf8 conversion failed.\n");
    TM_TRACE(1, 64, kSrcFile,
             "wcstoutf8 called with wszSqlStr = %p, cchWideChar = %d, szSqlStr = %p , cbMultiByte = %d\n",
             static_cast<const void*>(src), srcLen, static_cast<void*>(dst), dstLen);
  }
  return result;
}

int32_t utf16towcs(const uint16_t* src, int32_t srcLen, wchar_t* dst, int32_t dstLen) {
  if (src == nullptr || dstLen < 0) return 0;
  const int32_t len = srcLen == QV_NTS ? terminatedLength(src) : srcLen;
  if (len < 0) return 0;
  const bool sizing = dst == nullptr || dstLen == 0;
  int32_t out = 0;
  // `out` grows once per decoded character, in the sizing pass as well.
  for (int32_t i = 0; i < len; ++out) {
    uint32_t c = src[i++];
    // A high surrogate followed by a low one is one character; a surrogate
    // without its partner stays a character of its own.
    if (c >= 0xD800 && c <= 0xDBFF && i < len && src[i] >= 0xDC00 && src[i] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i++] - 0xDC00u);
    if (sizing) continue;
    // Running out of destination gives 0, never a partial count.
    if (out == dstLen) return 0;  // the source does not fit
    dst[out] = static_cast<wchar_t>(c);
  }
  return out;
}

int32_t wcstoutf16(const wchar_t* src, int32_t srcLen, uint16_t* dst, int32_t dstLen) {
  if (src == nullptr || dstLen < 0) return 0;
  const int32_t len = srcLen == QV_NTS ? terminatedLength(src) : srcLen;
  if (len < 0) return 0;
  const bool sizing = dst == nullptr || dstLen == 0;
  int64_t out = 0;
  for (int32_t i = 0; i < len; ++i) {
    const wchar_t c = src[i];
    // Only negative values and values above U+10FFFF are refused; a surrogate passes through as a
    // single unit.
    if (!inCodeSpace(c)) return 0;
    const int w = c > 0xFFFF ? 2 : 1;
    if (sizing) {
      out += w;
      continue;
    }
    if (dstLen - out < w) return 0;
    if (w == 1) {
      dst[out++] = static_cast<uint16_t>(c);
    } else {
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      // Example: U+1F600 gives v = 0xF600, so D800 | 0x3D = D83D and DC00 | 0x200 = DE00.
      dst[out++] = static_cast<uint16_t>(0xD800 | (v >> 10));
      dst[out++] = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
    }
  }
  return out > INT32_MAX ? 0 : static_cast<int32_t>(out);
}

bool qvUnicodeText(const wchar_t* s, int64_t len) {
  if (s == nullptr) return true;
  const int64_t n = len == QV_NTS ? static_cast<int64_t>(std::wcslen(s)) : len;
  // Every SQL text is checked: one pass without branches, which the
  // compiler turns into vector instructions.
  bool bad = false;
  for (int64_t i = 0; i < n; ++i) {
    const auto u = static_cast<uint32_t>(s[i]);
    // The unsigned subtraction wraps values below 0xD800 to large numbers, so only 0xD800..0xDFFF
    // pass the < 0x800 test. A negative wchar_t becomes at least 0x80000000 and fails the range
    // test. NULL, or a negative length other than QV_NTS, reports true.
    bad |= (u - 0xD800u < 0x800u) | (u > static_cast<uint32_t>(kMaxCodePoint));
  }
  return !bad;
}

// ---- Case-insensitive search ----

wchar_t* qvwcsistr(const wchar_t* haystack, const wchar_t* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  // An exact match returns first; then the needle is tried all lower-case and all upper-case.
  if (wchar_t* hit = qvwcsstr(haystack, needle)) return hit;
  // The needle's copy is sized to the needle, whatever its length.
  WideBuffer n(qvwcsdup(needle));
  if (n == nullptr) return nullptr;
  if (wchar_t* hit = qvwcsstr(haystack, qvwcslwr(n.get()))) return hit;
  // qvwcsupr works in place, so `n` stays upper-case for the final search.
  if (wchar_t* hit = qvwcsstr(haystack, qvwcsupr(n.get()))) return hit;
  WideBuffer copy(qvwcsdup(haystack));
  if (copy == nullptr) return nullptr;
  // The last pass compares the upper-cased haystack copy with the upper-cased needle. Example:
  // "SeLeCt" and "lect" fail the first three tries, then "LECT" is found in "SELECT" at offset 2.
  const wchar_t* hit = qvwcsstr(qvwcsupr(copy.get()), n.get());
  // The offset found in the copy is mapped back onto the original haystack.
  return hit != nullptr ? const_cast<wchar_t*>(haystack) + (hit - copy.get()) : nullptr;
}
