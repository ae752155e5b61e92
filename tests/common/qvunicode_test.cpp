/*
 * Tests the wide-character layer: conversions between UTF-8, UTF-16 and wchar_t, the wide string
 * helpers, and the locale-dependent narrow conversions. Each conversion returns the units written,
 * or only counted when the destination is null or has room 0. The terminator is included only when
 * the length is QV_NTS. Most malformed or non-fitting input makes the whole call return 0. Guard
 * values past the given room prove nothing is written beyond it. LocaleGuard pins the locale:
 * Utf8Locale holds C.UTF-8, while the NarrowText tests switch to C, POSIX or Latin-1 to check that
 * ASCII locales read and write UTF-8 and others keep their own code set.
 */
#include "common/qvunicode.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>
#include "support/locale.h"

namespace {

// Pins a UTF-8 locale for the locale-dependent calls and restores the old one.
class Utf8Locale : public ::testing::Test {
 protected:
  // Fails at once when C.UTF-8 cannot be set, instead of running the case checks in whatever
  // locale is active.
  void SetUp() override { ASSERT_TRUE(locale_.ok()); }
  // As a member it sets the locale when the fixture is built, before SetUp, and restores the old
  // one when the fixture is destroyed.
  LocaleGuard locale_{"C.UTF-8"};
};

constexpr wchar_t kGuard = 0x5A5A5A5A;

struct Utf8Case {
  const char* what;
  std::string bytes;
  int32_t len;  // explicit, or QV_NTS / -1
  int32_t result;
  // Only the first chars.size() slots are compared; an empty list with result 0 means the call
  // failed.
  std::vector<wchar_t> chars;  // what the destination holds
};

TEST(Utf8ToWide, DecodesUpToTheLastCodePointAndRefusesTheRest) {
  // Overlong forms, values above U+10FFFF, five-byte forms and bad continuations fail the whole
  // call with 0. A stray continuation byte or 0xFE/0xFF instead takes a slot of its own as U+FFFD.
  // A sequence cut by the end is dropped, while the characters before it still count.
  const std::vector<Utf8Case> cases = {
      {"euro sign", "\xE2\x82\xAC", 3, 1, {0x20AC}},
      {"mixed widths", "A\xC3\xA9\xDF\xBF\xEF\xBF\xBF", 8, 4, {0x41, 0xE9, 0x7FF, 0xFFFF}},
      {"terminated, -3", "abc", QV_NTS, 4, {'a', 'b', 'c', 0}},
      {"terminated, -1", "abc", -1, 4, {'a', 'b', 'c', 0}},
      {"overlong NUL", "\xC0\x80", 2, 0, {}},
      {"overlong three-byte", "\xE0\x9F\xBF", 3, 0, {}},
      {"four-byte form", "\xF0\x9F\x98\x80", 4, 1, {0x1F600}},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 1, {0x10FFFF}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 4, 0, {}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 4, 0, {}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", 5, 0, {}},
      {"bad continuation", "\xC3\x41", 2, 0, {}},
      {"cut by the end", "\xE2\x82", 2, 0, {}},
      {"cut after a character", "A\xE2\x82", 3, 1, {0x41}},
      {"stray continuation takes a slot", "a\x80z", 3, 3, {'a', 0xFFFD, 'z'}},
      {"0xFE and 0xFF take a slot each", "\xFE\xFF", 2, 2, {0xFFFD, 0xFFFD}},
      {"empty", "", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight slots but room 7 passed, so dst[7] keeping kGuard proves nothing was written past the
    // room.
    std::vector<wchar_t> dst(8, kGuard);
    EXPECT_EQ(utf8towcs(c.bytes.c_str(), c.len, dst.data(), 7), c.result);
    for (size_t i = 0; i < c.chars.size(); ++i) EXPECT_EQ(dst[i], c.chars[i]) << "at " << i;
    EXPECT_EQ(dst[7], kGuard);
  }
}

TEST(Utf8ToWide, FailsWhenTheDestinationFillsFirst) {
  wchar_t dst[3] = {kGuard, kGuard, kGuard};
  // Room 2 for three characters fails with 0, and slot 2, past the room, stays untouched.
  EXPECT_EQ(utf8towcs("abc", 3, dst, 2), 0);
  EXPECT_EQ(dst[2], kGuard);
  EXPECT_EQ(utf8towcs("abc", QV_NTS, dst, 3), 0);  // the terminator does not fit
  // Exactly room for three: a counted length adds no terminator, so it fits.
  EXPECT_EQ(utf8towcs("abc", 3, dst, 3), 3);
}

TEST(Utf8ToWide, SizingCountsCharactersAndBoundsTheConversion) {
  const struct {
    std::string bytes;
    int32_t len;
    int32_t count;
  } cases[] = {
      {"\xE2\x82\xAC", 3, 1},
      {"abc", QV_NTS, 4},
      {"A\xE2\x82", 3, 1},          // a sequence cut by the end is not counted
      {"\xE2\x41", 2, 2},           // ended early: counted, scan resumes at 'A'
      {"\x80\xFE\xFF", 3, 3},       // stray bytes count one each
      {"\xF0\x9F\x98\x80", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A null destination and a room of 0 both size, returning what a full conversion would need.
    EXPECT_EQ(utf8towcs(c.bytes.c_str(), c.len, nullptr, 0), c.count);
    wchar_t dummy[1];
    EXPECT_EQ(utf8towcs(c.bytes.c_str(), c.len, dummy, 0), c.count);
  }
}

TEST(Utf8ToWide, RejectsBadArguments) {
  wchar_t dst[4];
  // Null source, a length of -2 (neither -1 nor QV_NTS, which is -3) and negative room all give 0.
  EXPECT_EQ(utf8towcs(nullptr, 3, dst, 4), 0);
  EXPECT_EQ(utf8towcs(nullptr, QV_NTS, nullptr, 0), 0);
  EXPECT_EQ(utf8towcs("abc", -2, dst, 4), 0);
  EXPECT_EQ(utf8towcs("abc", 3, dst, -1), 0);
}

struct WideCase {
  const char* what;
  std::vector<wchar_t> chars;
  int32_t len;
  std::string bytes;  // expected output; empty with result 0 = failure
  int32_t result;
};

TEST(WideToUtf8, EncodesAsStandardUtf8) {
  // Widths follow the code point: up to 0x7F one byte, up to 0x7FF two, up to 0xFFFF three, above
  // that four. "every width" sums 1+2+2+3+3 = 11 bytes. Surrogates, negatives and values above
  // 0x10FFFF fail the whole call.
  const std::vector<WideCase> cases = {
      {"euro sign", {0x20AC}, 1, "\xE2\x82\xAC", 3},
      {"every width", {0x41, 0xE9, 0x7FF, 0x800, 0xFFFF}, 5, "A\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 11},
      {"supplementary plane", {0x1F600}, 1, "\xF0\x9F\x98\x80", 4},
      {"last code point", {0x10FFFF}, 1, "\xF4\x8F\xBF\xBF", 4},
      {"terminated", {'a', 'b', 0}, QV_NTS, std::string("ab\0", 3), 3},
      {"beyond the code space", {0x41, 0x110000}, 2, "", 0},
      {"a lone high surrogate", {0x41, 0xD800}, 2, "", 0},
      {"a lone low surrogate", {0xDFFF, 0x41}, 2, "", 0},
      {"negative", {0x41, -1}, 2, "", 0},
      {"empty", {}, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sixteen bytes with room 15, so dst[15] keeps 0x5A unless something is written past the room.
    std::string dst(16, '\x5A');
    EXPECT_EQ(wcstoutf8(c.chars.data(), c.len, dst.data(), 15), c.result);
    // The sizing pass must agree with the conversion, including 0 for the invalid cases.
    EXPECT_EQ(wcstoutf8(c.chars.data(), c.len, nullptr, 0), c.result) << "sizing pass";
    EXPECT_EQ(dst.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(dst[15], '\x5A');
  }
}

TEST(WideToUtf8, FailsWhenTheCharacterDoesNotFit) {
  const wchar_t euro[] = {0x20AC, 0};
  char dst[4] = {'x', 'x', 'x', 'x'};
  // The euro sign needs three bytes; with room 2 no part of it is written, so dst[2] stays 'x'.
  EXPECT_EQ(wcstoutf8(euro, 1, dst, 2), 0);
  EXPECT_EQ(dst[2], 'x');
  EXPECT_EQ(wcstoutf8(euro, 1, dst, 0), 3);
  EXPECT_EQ(wcstoutf8(euro, -1, nullptr, 0), 4);  // terminator included
  EXPECT_EQ(wcstoutf8(nullptr, 1, dst, 4), 0);
}

TEST(WideToUtf8, EveryCharacterRoundTrips) {
  std::vector<wchar_t> all;
  // Every value from 1 up to 0x10FFFF, with the surrogate range 0xD800 to 0xDFFF skipped.
  for (wchar_t c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  const auto n = static_cast<int32_t>(all.size());
  const int32_t bytes = wcstoutf8(all.data(), n, nullptr, 0);
  // 127 one-byte values (1 to 0x7F), 0x780 two-byte ones, 0xF800 less the 0x800 surrogates
  // three-byte ones, and 0x100000 four-byte ones, each count times its width.
  ASSERT_EQ(bytes, 127 + 2 * (0x800 - 0x80) + 3 * (0x10000 - 0x800 - 0x800) + 4 * (0x110000 - 0x10000));
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ASSERT_EQ(wcstoutf8(all.data(), n, utf8.data(), bytes), bytes);
  ASSERT_EQ(utf8towcs(utf8.data(), bytes, nullptr, 0), n);
  std::vector<wchar_t> back(all.size());
  // Room is exactly n, so a single extra character would make the call fail.
  ASSERT_EQ(utf8towcs(utf8.data(), bytes, back.data(), n), n);
  EXPECT_EQ(back, all);
}

TEST(Utf16, SurrogatePairsJoinAndOtherUnitsAreZeroExtended) {
  const uint16_t pair[] = {0x0041, 0xD83D, 0xDE00, 0};
  wchar_t dst[4] = {kGuard, kGuard, kGuard, kGuard};
  // Three units, with the pair joined to 0x1F600, give two characters; a counted length adds no
  // terminator, so dst[2] keeps its guard.
  EXPECT_EQ(utf16towcs(pair, 3, dst, 4), 2);
  EXPECT_EQ(dst[0], 0x41);
  EXPECT_EQ(dst[1], 0x1F600);
  EXPECT_EQ(dst[2], kGuard);
  EXPECT_EQ(utf16towcs(pair, QV_NTS, dst, 4), 3);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(utf16towcs(pair, QV_NTS, nullptr, 0), 3);
  // Room 0 sizes even when a destination is given.
  EXPECT_EQ(utf16towcs(pair, 3, dst, 0), 2);
  EXPECT_EQ(utf16towcs(pair, 3, dst, 1), 0);  // source not wholly copied
  EXPECT_EQ(utf16towcs(pair, 2, dst, 4), 2);  // the pair cut by the length
  // With the length cutting the pair, the high half stays a character of its own.
  EXPECT_EQ(dst[1], 0xD83D);
  EXPECT_EQ(utf16towcs(pair, -1, dst, 4), 0);  // only -3 means terminated
  EXPECT_EQ(utf16towcs(nullptr, 2, dst, 4), 0);

  // Surrogates without a partner stay characters of their own.
  const uint16_t unpaired[] = {0xDE00, 0xD83D, 0x0041, 0xD83D, 0xD83D, 0xDE00};
  wchar_t got[6] = {};
  // Six units give five characters: a lone low surrogate, a high one before a non-low, 'A', a high
  // one before another high, and a joined pair.
  ASSERT_EQ(utf16towcs(unpaired, 6, got, 6), 5);
  const wchar_t want[] = {0xDE00, 0xD83D, 0x41, 0xD83D, 0x1F600};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << "at " << i;
}

TEST(Utf16, EveryCharacterRoundTrips) {
  std::vector<wchar_t> all;
  for (wchar_t c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  const auto n = static_cast<int32_t>(all.size());
  const int32_t units = wcstoutf16(all.data(), n, nullptr, 0);
  // One unit per character, plus one more for each of the 0x100000 supplementary characters, which
  // become pairs.
  ASSERT_EQ(units, n + (0x110000 - 0x10000));
  std::vector<uint16_t> utf16(static_cast<size_t>(units));
  ASSERT_EQ(wcstoutf16(all.data(), n, utf16.data(), units), units);
  ASSERT_EQ(utf16towcs(utf16.data(), units, nullptr, 0), n);
  std::vector<wchar_t> back(all.size());
  ASSERT_EQ(utf16towcs(utf16.data(), units, back.data(), n), n);
  EXPECT_EQ(back, all);
}

TEST(Utf16, WideCharactersBecomeUnitsOrSurrogatePairs) {
  const wchar_t text[] = {0x41, 0xFFFF, 0x1F600, 0};
  uint16_t dst[6] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
  // 'A', 0xFFFF and the terminator take one unit each and 0x1F600 takes two: 5.
  EXPECT_EQ(wcstoutf16(text, QV_NTS, nullptr, 0), 5);
  EXPECT_EQ(wcstoutf16(text, QV_NTS, dst, 5), 5);
  const uint16_t want[] = {0x0041, 0xFFFF, 0xD83D, 0xDE00, 0x0000, 0x5A5A};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], want[i]) << "at " << i;
  EXPECT_EQ(wcstoutf16(text, 2, dst, 2), 2);
  EXPECT_EQ(wcstoutf16(text, 3, dst, 3), 0);  // the pair does not fit
  const wchar_t bad[] = {0x41, -23};
  // A negative value fails both the conversion and the sizing pass.
  EXPECT_EQ(wcstoutf16(bad, 2, dst, 6), 0);
  EXPECT_EQ(wcstoutf16(bad, 2, nullptr, 0), 0);
}

TEST(WideHelpers, MemoryCompareIsSigned) {
  // Where wchar_t is a signed 32-bit type, the cast makes this element negative, so a sorts before
  // b.
  const wchar_t a[] = {1, static_cast<wchar_t>(0x80000000)};
  const wchar_t b[] = {1, 5};
  EXPECT_EQ(qvwmemcmp(a, b, 2), -1);
  EXPECT_EQ(qvwmemcmp(b, a, 2), 1);
  EXPECT_EQ(qvwmemcmp(a, b, 1), 0);
  EXPECT_EQ(qvwmemcmp(a, b, 0), 0);
}

TEST(WideHelpers, MemsetIgnoresCountsBelowOne) {
  wchar_t buf[3] = {1, 2, 3};
  // Counts of 0 and below write nothing; a count of 2 fills only the first two slots.
  qvwmemset(buf, 9, 0);
  qvwmemset(buf, 9, -4);
  EXPECT_EQ(buf[0], 1);
  qvwmemset(buf, 9, 2);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(buf[2], 3);
}

TEST_F(Utf8Locale, CaseInsensitiveCompare) {
  // Equal once case is folded, including É against é in the UTF-8 locale.
  EXPECT_EQ(qvwcsicmp(L"\u00C9cole", L"\u00E9COLE"), 0);
  EXPECT_LT(qvwcsicmp(L"abc", L"ABD"), 0);
  // A prefix sorts first: "abc" is above "AB" and "ab" is below "ABC".
  EXPECT_GT(qvwcsicmp(L"abc", L"AB"), 0);
  EXPECT_LT(qvwcsicmp(L"ab", L"ABC"), 0);
  EXPECT_EQ(qvwcsnicmp(L"abcX", L"ABCy", 3), 0);
  EXPECT_NE(qvwcsnicmp(L"abcX", L"ABCy", 4), 0);
  EXPECT_EQ(qvwcsnicmp(L"x", L"y", 0), 0);
  // Values outside the code space compare as they are, and a difference
  // beyond the range of int keeps its sign.
  const wchar_t big[] = {0x7FFFFFFF, 0};
  const wchar_t neg[] = {-1, 0};
  // 0x7FFFFFFF minus -1 does not fit in int, yet the sign of the result stays positive.
  EXPECT_GT(qvwcsicmp(big, neg), 0);
  EXPECT_LT(qvwcsicmp(neg, big), 0);
}

TEST_F(Utf8Locale, CaseChangesAndClassTestsLeaveNonCharactersAlone) {
  wchar_t s[] = L"\u00C9cole 1";
  // Changes the string in place and returns the same pointer.
  EXPECT_EQ(qvwcsupr(s), s);
  EXPECT_STREQ(s, L"\u00C9COLE 1");
  EXPECT_STREQ(qvwcslwr(s), L"\u00E9cole 1");
  EXPECT_EQ(qvtowupper(L'a'), L'A');
  // Negative and out-of-range values come back unchanged, and class tests on them answer no.
  EXPECT_EQ(qvtowlower(-23), -23);
  EXPECT_EQ(qvtowupper(0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(qviswupper(-1), 0);
  EXPECT_NE(qviswalpha(0xE9), 0);
  EXPECT_EQ(qviswascii(-5), 1);  // taken as signed
  EXPECT_EQ(qviswascii(127), 1);
  EXPECT_EQ(qviswascii(128), 0);
}

TEST_F(Utf8Locale, CaseInsensitiveSearch) {
  const wchar_t* text = L"select * from t";
  EXPECT_EQ(qvwcsistr(text, L"SELECT"), text);  // the lower-cased needle
  EXPECT_EQ(qvwcsistr(text, L"* FROM"), text + 7);
  const wchar_t* mixed = L"SeLeCt x";
  EXPECT_EQ(qvwcsistr(mixed, L"select"), mixed);  // only on the upper-cased copy
  EXPECT_EQ(qvwcsistr(mixed, L"where"), nullptr);
  EXPECT_EQ(qvwcsistr(nullptr, L"x"), nullptr);
  EXPECT_EQ(qvwcsistr(mixed, nullptr), nullptr);
  // A needle longer than any fixed buffer is searched whole.
  std::wstring longText(300, L'a');
  longText += L"TaIl";
  std::wstring needle(200, L'A');
  needle += L"tail";
  // The needle's 200 'A's match the last 200 of the 300 'a's, and "tail" matches "TaIl": the match
  // starts at 300 - 200 = 100.
  EXPECT_EQ(qvwcsistr(longText.c_str(), needle.c_str()), longText.c_str() + 100);
}

TEST_F(Utf8Locale, LocaleConversionsEmptyTheDestinationOnError) {
  wchar_t w[8] = {L'x', L'x'};
  // 0xFF is no UTF-8 byte, so the call fails with (size_t)-1 and leaves w empty rather than
  // holding the 'a' before it.
  EXPECT_EQ(qvmbstowcs(w, "a\xFF", 8), static_cast<size_t>(-1));
  EXPECT_EQ(w[0], 0);
  // A null destination counts: 'h' and é, 2 characters.
  EXPECT_EQ(qvmbstowcs(nullptr, "h\xC3\xA9", 0), 2u);
  EXPECT_EQ(qvmbstowcs(w, nullptr, 8), static_cast<size_t>(-1));

  wchar_t t[4] = {kGuard, kGuard, kGuard, kGuard};
  EXPECT_EQ(_qvmbstowcs(t, "abcdef", 3), 3u);  // at most 3, then the terminator
  EXPECT_EQ(t[2], L'c');
  EXPECT_EQ(t[3], 0);

  char narrow[8] = "zzzzzzz";
  // 'h' takes one byte and é two: 3 bytes, terminated.
  EXPECT_EQ(_qvwcstombs(narrow, L"h\u00E9", 7), 3u);
  EXPECT_STREQ(narrow, "h\xC3\xA9");
  const wchar_t lone[] = {L'a', 0xD800, 0};
  // The lone surrogate has no UTF-8 form, so the whole call fails.
  EXPECT_EQ(qvwcstombs(narrow, lone, 7), static_cast<size_t>(-1));

  char scratch[8];
  // Converts the 3 counted bytes when a scratch buffer is given; the same call without one returns
  // 0.
  EXPECT_EQ(qvmbstowcs_l(w, 8, "abcdef", 3, scratch), 3u);
  EXPECT_STREQ(w, L"abc");
  EXPECT_EQ(qvmbstowcs_l(w, 8, "abcdef", 3, nullptr), 0u);

  // A destination size of 0 gives -1; otherwise the result is the byte count without the
  // terminator.
  EXPECT_EQ(qvWideCharToMultipByteFixUp(L"abc", 3, narrow, 0), -1);
  EXPECT_EQ(qvWideCharToMultipByteFixUp(L"h\u00E9", 2, narrow, 8), 3);
  EXPECT_STREQ(narrow, "h\xC3\xA9");
}

TEST_F(Utf8Locale, MultibyteBufferLength) {
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(L"h\u00E9llo", QV_NTS), 7);  // 6 bytes + terminator
  // A counted length of 2 covers 'h' and é: 3 bytes, with no terminator added.
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(L"h\u00E9llo", 2), 3);
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(L"abc", 0), 0);
  const wchar_t lone[] = {L'a', 0xD800, 0};
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(lone, QV_NTS), -1);
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(lone, 2), -1);
  // Length 1 stops before the lone surrogate, so only 'a' is counted.
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(lone, 1), 1);
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(nullptr, 1), -1);
  EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(L"abc", -2), -1);
}

// The "C" and "POSIX" locales read no byte above 0x7F: there the locale
// conversions take bytes that form UTF-8 as UTF-8 and others by value, and
// write UTF-8; a locale with a real code set keeps its own conversion.
TEST(NarrowText, AsciiLocalesReadAndWriteUtf8) {
  for (const char* name : {"C", "POSIX"}) {
    LocaleGuard locale(name);
    ASSERT_TRUE(locale.ok());
    EXPECT_TRUE(qvLocaleIsAscii()) << name;
    wchar_t w[16];
    // "café", a space and one supplementary character: six characters.
    EXPECT_EQ(qvmbstowcs(nullptr, "caf\xC3\xA9 \xF0\x9F\x98\x80", 0), 6u) << name;
    EXPECT_EQ(qvmbstowcs(w, "caf\xC3\xA9 \xF0\x9F\x98\x80", 16), 6u);
    EXPECT_STREQ(w, L"caf\u00E9 \U0001F600");
    EXPECT_EQ(qvmbstowcs(w, "\xE9t\xE9\xC3", 16), 4u) << "bytes that form no UTF-8 are their values";
    EXPECT_STREQ(w, L"\u00E9t\u00E9\u00C3");
    wchar_t cut[3] = {kGuard, kGuard, kGuard};
    EXPECT_EQ(qvmbstowcs(cut, "\xC3\xA9\xC3\xA9\xC3\xA9", 2), 2u) << "at most n, no room for the terminator";
    EXPECT_EQ(cut[1], 0xE9);
    EXPECT_EQ(cut[2], kGuard);

    char n[16] = "zzzzzzzzzzzzzzz";
    // 1+1+1+2+1+4 = 10 bytes.
    EXPECT_EQ(qvwcstombs(nullptr, L"caf\u00E9 \U0001F600", 0), 10u);
    EXPECT_EQ(_qvwcstombs(n, L"caf\u00E9 \U0001F600", 15), 10u);
    EXPECT_STREQ(n, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(qvwcstombs(n, L"a\u00E9", 2), 1u) << "a character that does not fit whole is not written";
    const wchar_t lone[] = {L'a', 0xD800, 0};
    EXPECT_EQ(qvwcstombs(n, lone, 8), static_cast<size_t>(-1));
    EXPECT_EQ(qvGetBufLenForWideCharToMultiByteFixup(L"\u00E9", QV_NTS), 3);

    std::mbstate_t state{};
    wchar_t c = 0;
    EXPECT_EQ(qvmbrtowc(&c, "\xE2\x82\xAC", 3, &state, true), 3u);
    EXPECT_EQ(c, 0x20AC);
    // Only two of three bytes: the first is taken alone, by its value.
    EXPECT_EQ(qvmbrtowc(&c, "\xE2\x82", 2, &state, true), 1u) << "a sequence cut short";
    EXPECT_EQ(c, 0xE2);
    EXPECT_EQ(qvmbrtowc(&c, "", 1, &state, true), 0u);
  }
  LocaleGuard utf8("C.UTF-8");
  // C.UTF-8 does not count as an ASCII locale.
  EXPECT_FALSE(qvLocaleIsAscii());
}

// Text to be sent: in a UTF-8 locale a sequence the locale does not read
// is no character (a lone surrogate of its first byte, which no
// conversion to UTF-8 takes); in the "C" locale bytes go by their value.
TEST_F(Utf8Locale, BytesTheLocaleDoesNotReadAreNoCharacterOfTextToSend) {
  const struct {
    const char* what;
    std::string bytes;
    size_t taken;
    wchar_t c;
  } cases[] = {
      {"valid UTF-8", "\xE2\x82\xAC", 3, 0x20AC},
      {"ASCII", "a", 1, 'a'},
      {"a surrogate's three bytes", "\xED\xA0\x80", 1, 0xDCED},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1, 0xDCF4},
      {"a stray continuation byte", "\x80", 1, 0xDC80},
      {"a sequence cut short", "\xE2\x82", 1, 0xDCE2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mbstate_t state{};
    wchar_t w = 0;
    // In C.UTF-8 an unreadable sequence takes one byte, and that byte becomes a low surrogate
    // carrying it, as 0xED becomes 0xDCED.
    EXPECT_EQ(qvmbrtowcToSend(&w, c.bytes.data(), c.bytes.size(), &state, false), c.taken);
    EXPECT_EQ(w, c.c);
    // qvUnicodeText refuses those surrogates, so only the valid and ASCII cases pass.
    EXPECT_EQ(qvUnicodeText(&w, 1), c.c < 0xD800 || c.c > 0xDFFF);
  }
  LocaleGuard ascii("C");
  ASSERT_TRUE(ascii.ok());
  std::mbstate_t state{};
  wchar_t w = 0;
  EXPECT_EQ(qvmbrtowcToSend(&w, "\xED\xA0\x80", 3, &state, true), 1u);
  EXPECT_EQ(w, 0xED) << "the C locale takes such bytes by their value";
  const wchar_t text[] = {L'a', 0x10FFFF, 0};
  EXPECT_TRUE(qvUnicodeText(text, QV_NTS));
  const wchar_t beyond[] = {L'a', 0x110000, 0};
  // 0x110000 is beyond the code space, so the terminated text fails; with length 1 only 'a' is
  // checked.
  EXPECT_FALSE(qvUnicodeText(beyond, QV_NTS));
  EXPECT_TRUE(qvUnicodeText(beyond, 1));
}

TEST(NarrowText, ALatin1LocaleKeepsItsConversion) {
  Latin1Locale latin1;
  // Skips rather than fails where no Latin-1 locale can be made.
  if (!latin1.ok()) GTEST_SKIP() << "no Latin-1 locale can be made here";
  const bool ascii = qvLocaleIsAscii();
  EXPECT_FALSE(ascii);
  wchar_t w[8];
  // In Latin-1 the single byte 0xE9 is é, so four bytes give four characters, and back.
  EXPECT_EQ(qvmbstowcs(w, "caf\xE9", 8), 4u);
  EXPECT_STREQ(w, L"caf\u00E9");
  char n[8];
  EXPECT_EQ(qvwcstombs(n, L"caf\u00E9", 8), 4u);
  EXPECT_STREQ(n, "caf\xE9");
  // U+1F600 has no Latin-1 form: (size_t)-1.
  EXPECT_EQ(qvwcstombs(n, L"\U0001F600", 8), static_cast<size_t>(-1));
  // Text the server returns: UTF-8 first, then the locale.
  std::mbstate_t state{};
  wchar_t c = 0;
  // UTF-8 is tried first, and the two bytes form é.
  EXPECT_EQ(qvutf8rtowc(&c, "\xC3\xA9", 2, &state, ascii), 2u);
  EXPECT_EQ(c, 0xE9);
  // 0xE9 before 't' is no UTF-8, so the locale reads that one byte as é.
  EXPECT_EQ(qvutf8rtowc(&c, "\xE9t", 2, &state, ascii), 1u);
  EXPECT_EQ(c, 0xE9);
}

TEST(WideHelpers, DuplicateAndFormatting) {
  wchar_t* d = qvwcsdup(L"abc");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, L"abc");
  std::free(d);
  EXPECT_EQ(qvwcsdup(nullptr), nullptr);
  wchar_t out[8] = {L'q', 0};
  // A null time structure yields 0 and leaves out untouched.
  EXPECT_EQ(qvwcsftime(out, 8, L"%Y", nullptr), 0u);
  EXPECT_EQ(out[0], L'q');
  wchar_t tok[] = L"a,b";
  wchar_t* state = nullptr;
  // state keeps the position between calls: a null text resumes from it, and after the last token
  // the call gives null.
  EXPECT_STREQ(qvwcstok(tok, L",", &state), L"a");
  EXPECT_STREQ(qvwcstok(nullptr, L",", &state), L"b");
  EXPECT_EQ(qvwcstok(nullptr, L",", &state), nullptr);
}

}  // namespace
