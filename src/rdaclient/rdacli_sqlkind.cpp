#include "src/rdaclient/rdacli_sqlkind.h"

#include <array>

#include "common/qvunicode.h"

namespace {

// Classes of the ASCII characters, looked up once per character.
enum : uint8_t { kBlank = 1, kWordStart = 2, kWordPart = 4 };
constexpr auto kAscii = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c <= ' '; ++c) t[static_cast<size_t>(c)] = kBlank;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = kWordStart | kWordPart;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = kWordStart | kWordPart;
  t['_'] = kWordStart | kWordPart;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = kWordPart;
  t['$'] = kWordPart;
  t['#'] = kWordPart;
  return t;
}();

inline uint8_t classOf(wchar_t c) {
  if (c >= 0 && c < 0x80) return kAscii[static_cast<size_t>(c)];
  // Letters beyond ASCII begin and continue words.
  return c > 0x7F && qviswalpha(c) != 0 ? kWordStart | kWordPart : 0;
}
inline bool blank(wchar_t c) { return c >= 0 && c <= L' '; }
inline bool wordStart(wchar_t c) { return (classOf(c) & kWordStart) != 0; }
inline bool wordPart(wchar_t c) { return (classOf(c) & kWordPart) != 0; }
// ASCII letters in upper case; keywords are ASCII.
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Inside quotes, characters some dialects give a meaning of their own: an
// escape (a backslash), the end of a dollar-quoted string, a line break
// that ends a comment of '#'.
bool doubtfulInQuotes(wchar_t c) { return c == L'\\' || c == L'$' || c == L'\n' || c == L'\r'; }

// A word that makes a query other than a plain one: it locks rows or
// tables (FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE, table hints), writes
// (SELECT ... INTO, a data change inside it) or calls a procedure. Sorted
// by first letter: each word of every query is looked up.
bool notRead(const RdaSqlToken& t) {
  if (t.kind != RdaSqlToken::Word || t.length < 3 || t.length > 14) return false;
  switch (upper(t.text[0])) {
    case L'C': return t.is(L"CALL");
    case L'D': return t.is(L"DELETE");
    case L'E': return t.is(L"EXEC") || t.is(L"EXECUTE");
    case L'F': return t.is(L"FOR");
    case L'H': return t.is(L"HOLDLOCK");
    case L'I': return t.is(L"INTO") || t.is(L"INSERT");
    case L'L': return t.is(L"LOCK");
    case L'M': return t.is(L"MERGE");
    case L'P': return t.is(L"PAGLOCK");
    case L'R': return t.is(L"RETURNING") || t.is(L"ROWLOCK") || t.is(L"REPEATABLEREAD");
    case L'S': return t.is(L"SERIALIZABLE");
    case L'T': return t.is(L"TABLOCK") || t.is(L"TABLOCKX");
    case L'U': return t.is(L"UPDATE") || t.is(L"UPDLOCK");
    case L'X': return t.is(L"XLOCK");
    default: return false;
  }
}

// The first words of statements that change data or the schema.
constexpr const wchar_t* kWrites[] = {
    L"INSERT", L"UPDATE", L"DELETE", L"MERGE", L"REPLACE", L"CREATE", L"DROP", L"ALTER", L"TRUNCATE", L"GRANT",
    L"REVOKE",
};

// A word that makes such a statement return rows.
bool returnsRows(const RdaSqlToken& t) { return t.is(L"RETURNING") || t.is(L"OUTPUT"); }

template <size_t N>
bool isOneOf(const RdaSqlToken& t, const wchar_t* const (&words)[N]) {
  for (const wchar_t* w : words)
    if (t.is(w)) return true;
  return false;
}

}  // namespace

bool RdaSqlToken::is(const wchar_t* word) const {
  if (kind != Word) return false;
  size_t i = 0;
  for (; i < length; ++i)
    if (word[i] == L'\0' || upper(text[i]) != word[i]) return false;
  return word[i] == L'\0';
}

bool RdaSqlToken::beginsWith(const wchar_t* word) const {
  if (kind != Word) return false;
  for (size_t i = 0; word[i] != L'\0'; ++i)
    if (i >= length || upper(text[i]) != word[i]) return false;
  return true;
}

RdaSqlScanner::RdaSqlScanner(const wchar_t* text, int64_t length) : p_(text), end_(text) {
  if (text == nullptr) return;
  if (length < 0) end_ = text + std::wcslen(text);
  else end_ = text + length;
}

RdaSqlToken RdaSqlScanner::next() {
  for (;;) {
    while (p_ < end_ && blank(*p_)) ++p_;
    if (p_ >= end_) return RdaSqlToken{RdaSqlToken::End, p_, 0};
    const wchar_t* start = p_;
    const wchar_t c = *p_;
    if (c == L'-' && p_ + 1 < end_ && p_[1] == L'-') {
      while (p_ < end_ && *p_ != L'\n') ++p_;
      continue;
    }
    if (c == L'/' && p_ + 1 < end_ && p_[1] == L'*') {
      // A comment that some servers execute (/*! ... */) is doubtful; one
      // not closed hides the rest of the text.
      const bool executed = p_ + 2 < end_ && p_[2] == L'!';
      p_ += 2;
      while (p_ + 1 < end_ && !(p_[0] == L'*' && p_[1] == L'/')) ++p_;
      if (p_ + 1 >= end_) {
        p_ = end_;
        return RdaSqlToken{RdaSqlToken::Doubtful, start, static_cast<size_t>(p_ - start)};
      }
      p_ += 2;
      if (executed) return RdaSqlToken{RdaSqlToken::Doubtful, start, static_cast<size_t>(p_ - start)};
      continue;
    }
    if (c == L'\'' || c == L'"') {
      // To the closing quote; the quote written twice stands for itself.
      bool doubtful = false;
      ++p_;
      for (;;) {
        if (p_ >= end_) return RdaSqlToken{RdaSqlToken::Doubtful, start, static_cast<size_t>(p_ - start)};
        if (*p_ == c) {
          if (p_ + 1 < end_ && p_[1] == c) {
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        doubtful = doubtful || doubtfulInQuotes(*p_);
        ++p_;
      }
      return RdaSqlToken{doubtful ? RdaSqlToken::Doubtful : RdaSqlToken::Quoted, start,
                         static_cast<size_t>(p_ - start)};
    }
    if (wordStart(c)) {
      while (p_ < end_ && wordPart(*p_)) ++p_;
      return RdaSqlToken{RdaSqlToken::Word, start, static_cast<size_t>(p_ - start)};
    }
    ++p_;
    return RdaSqlToken{RdaSqlToken::Other, start, 1};
  }
}

RdaSqlKind RDA_cliSqlKind(const wchar_t* text, int64_t length) {
  if (text == nullptr) return RdaSqlKind::Other;
  RdaSqlScanner scan(text, length);
  RdaSqlToken t = scan.next();
  // A query may stand in parentheses.
  bool opened = false;
  while (t.kind == RdaSqlToken::Other && *t.text == L'(') {
    opened = true;
    t = scan.next();
  }
  RdaSqlKind kind = RdaSqlKind::Other;
  if (t.is(L"SELECT")) kind = RdaSqlKind::Read;
  else if (!opened && isOneOf(t, kWrites)) kind = RdaSqlKind::Write;
  else return RdaSqlKind::Other;
  bool ended = false;  // past a semicolon
  for (t = scan.next(); t.kind != RdaSqlToken::End; t = scan.next()) {
    // A second statement after the first.
    if (ended || t.kind == RdaSqlToken::Doubtful) return RdaSqlKind::Other;
    if (t.kind == RdaSqlToken::Other && *t.text == L';') ended = true;
    else if (kind == RdaSqlKind::Read && notRead(t)) return RdaSqlKind::Other;
    else if (kind == RdaSqlKind::Write && returnsRows(t)) return RdaSqlKind::Other;
  }
  return kind;
}
