#include "src/rdaclient/rdacli_sqlkind.h"

#include <array>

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

// Characters beyond ASCII begin and continue words (names in any script),
// whatever the process's locale.
inline uint8_t classOf(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) return kAscii[u];
  return c > 0x7F ? kWordStart | kWordPart : 0;
}
inline bool blank(wchar_t c) { return static_cast<uint32_t>(c) <= L' '; }
inline bool wordPart(wchar_t c) { return (classOf(c) & kWordPart) != 0; }
// ASCII letters in upper case; keywords are ASCII.
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Inside quotes, characters some dialects give a meaning of their own: an
// escape (a backslash), the end of a dollar-quoted string, a line break
// that ends a comment of '#'.
bool doubtfulInQuotes(wchar_t c) { return c == L'\\' || c == L'$' || c == L'\n' || c == L'\r'; }

// What a word after SELECT makes of the query.
enum class InQuery : uint8_t {
  Nothing,
  Lock,       // it locks rows or tables (FOR UPDATE, FOR SHARE, LOCK IN
              // SHARE MODE, table hints): still a query, but not a plain one
  Into,       // SELECT ... INTO: a write, no result
  Statement,  // it begins another statement, or a write or call inside
              // the query: a data change, DDL, a call, transaction control
  Function,   // as Statement, unless a parenthesis follows: the name of a
              // function too (REPLACE, TRUNCATE, INSERT)
};

// Sorted by first letter: each word of every query is looked up.
InQuery inQuery(const RdaSqlToken& t, bool afterFor) {
  if (t.length < 3 || t.length > 14) return InQuery::Nothing;
  switch (upper(t.text[0])) {
    case L'A': return t.is(L"ALTER") ? InQuery::Statement : InQuery::Nothing;
    case L'B': return t.is(L"BEGIN") ? InQuery::Statement : InQuery::Nothing;
    case L'C': return t.is(L"CALL") || t.is(L"COMMIT") || t.is(L"CREATE") ? InQuery::Statement : InQuery::Nothing;
    case L'D':
      return t.is(L"DELETE") || t.is(L"DROP") || t.is(L"DECLARE") ? InQuery::Statement : InQuery::Nothing;
    case L'E': return t.is(L"EXEC") || t.is(L"EXECUTE") ? InQuery::Statement : InQuery::Nothing;
    case L'F': return t.is(L"FOR") ? InQuery::Lock : InQuery::Nothing;
    case L'G': return t.is(L"GRANT") ? InQuery::Statement : InQuery::Nothing;
    case L'H': return t.is(L"HOLDLOCK") ? InQuery::Lock : InQuery::Nothing;
    case L'I':
      if (t.is(L"INTO")) return InQuery::Into;
      return t.is(L"INSERT") ? InQuery::Function : InQuery::Nothing;
    case L'L': return t.is(L"LOCK") ? InQuery::Lock : InQuery::Nothing;
    case L'M': return t.is(L"MERGE") ? InQuery::Statement : InQuery::Nothing;
    case L'P': return t.is(L"PAGLOCK") ? InQuery::Lock : InQuery::Nothing;
    case L'R':
      if (t.is(L"ROWLOCK") || t.is(L"REPEATABLEREAD")) return InQuery::Lock;
      if (t.is(L"REPLACE")) return InQuery::Function;
      return t.is(L"RETURNING") || t.is(L"REVOKE") || t.is(L"RENAME") || t.is(L"ROLLBACK") ? InQuery::Statement
                                                                                           : InQuery::Nothing;
    case L'S':
      if (t.is(L"SERIALIZABLE")) return InQuery::Lock;
      return t.is(L"SET") || t.is(L"SAVEPOINT") ? InQuery::Statement : InQuery::Nothing;
    case L'T':
      if (t.is(L"TABLOCK") || t.is(L"TABLOCKX")) return InQuery::Lock;
      return t.is(L"TRUNCATE") ? InQuery::Function : InQuery::Nothing;
    case L'U':
      if (t.is(L"UPDATE")) return afterFor ? InQuery::Lock : InQuery::Statement;
      if (t.is(L"UPDLOCK")) return InQuery::Lock;
      return t.is(L"UPSERT") || t.is(L"USE") ? InQuery::Statement : InQuery::Nothing;
    case L'X': return t.is(L"XLOCK") ? InQuery::Lock : InQuery::Nothing;
    default: return InQuery::Nothing;
  }
}

// The first words of statements that change data or the schema.
constexpr std::wstring_view kWrites[] = {
    L"INSERT", L"UPDATE", L"DELETE", L"MERGE", L"REPLACE", L"CREATE", L"DROP", L"ALTER", L"TRUNCATE", L"GRANT",
    L"REVOKE",
};
// Those of them whose answer is a row count alone.
constexpr std::wstring_view kChanges[] = {L"INSERT", L"UPDATE", L"DELETE"};

// A word that makes such a statement return rows.
bool returnsRows(const RdaSqlToken& t) { return t.is(L"RETURNING") || t.is(L"OUTPUT"); }

// Keywords after which a name or an expression begins, never one that a
// subscript could follow: a bracket right after one opens a quoted name in
// every dialect that runs the text at all.
constexpr std::wstring_view kBeforeName[] = {
    L"AND",  L"AS",  L"BETWEEN", L"BY", L"CASE",   L"DISTINCT", L"ELSE",  L"FROM", L"HAVING", L"INTO", L"JOIN",
    L"LIKE", L"NOT", L"ON",      L"OR", L"SELECT", L"SET",      L"TABLE", L"THEN", L"UPDATE", L"WHEN", L"WHERE",
};

// Whether the word that ends at `end` (a word part before it) is one of
// kBeforeName, written in any case, and not part of a dotted name.
bool keywordBefore(const wchar_t* begin, const wchar_t* end) {
  const wchar_t* word = end;
  while (word > begin && wordPart(word[-1])) --word;
  if (word > begin && word[-1] == L'.') return false;
  const size_t n = static_cast<size_t>(end - word);
  for (const std::wstring_view k : kBeforeName) {
    if (k.size() != n) continue;
    size_t i = 0;
    while (i < n && upper(word[i]) == k[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

template <size_t N>
bool isOneOf(const RdaSqlToken& t, const std::wstring_view (&words)[N]) {
  for (const std::wstring_view w : words)
    if (t.is(w)) return true;
  return false;
}

}  // namespace

bool RdaSqlToken::beginsWith(const wchar_t* word) const {
  if (kind != Word) return false;
  for (size_t i = 0; word[i] != L'\0'; ++i)
    if (i >= length || upper(text[i]) != word[i]) return false;
  return true;
}

RdaSqlScanner::RdaSqlScanner(const wchar_t* text, int64_t length, bool bracketsQuote)
    : begin_(text), p_(text), end_(text), bracketsQuote_(bracketsQuote) {
  if (text == nullptr) return;
  if (length < 0) {
    end_ = text + std::wcslen(text);
  } else {
    const wchar_t* nul = std::wmemchr(text, L'\0', static_cast<size_t>(length));
    end_ = nul != nullptr ? nul : text + length;
  }
}

// A bracket opens a quoted name where a name may stand, not after a name,
// a literal or a closing parenthesis (an array's subscript), nor after the
// word ARRAY (an array's elements, blanks between or not). After a keyword
// that no subscript follows (AS, FROM, WHERE, ...) it opens a name too.
bool RdaSqlScanner::nameMayOpen(const wchar_t* at) const {
  if (at == begin_) return true;
  const wchar_t before = at[-1];
  if (wordPart(before)) return keywordBefore(begin_, at);
  if (before == L']' || before == L')' || before == L'"' || before == L'\'' || before == L'`') return false;
  const wchar_t* word = at;
  while (word > begin_ && blank(word[-1])) --word;
  constexpr std::wstring_view kArray = L"ARRAY";
  if (static_cast<size_t>(word - begin_) < kArray.size()) return true;
  word -= kArray.size();
  if (word > begin_ && wordPart(word[-1])) return true;
  for (size_t i = 0; i < kArray.size(); ++i)
    if (upper(word[i]) != kArray[i]) return true;
  return false;
}

// Whether a bracket read as a subscript holds what a quoted name would
// hide: a comment's opening mark or a quote, before the bracket that
// closes it (past "]]", which doubles a bracket in some dialects and
// closes it in others), or before the end where none does.
bool RdaSqlScanner::bracketsDiffer(const wchar_t* at) const {
  for (const wchar_t* q = at + 1; q < end_; ++q) {
    const wchar_t c = *q;
    if (c == L']') {
      if (q + 1 < end_ && q[1] == L']') {
        ++q;
        continue;
      }
      return false;
    }
    if (c == L'\'' || c == L'"' || c == L'`') return true;
    if (q + 1 < end_ && ((c == L'/' && q[1] == L'*') || (c == L'-' && q[1] == L'-'))) return true;
  }
  return false;
}

// "$$" or "$tag$" opens a dollar-quoted string in some dialects.
bool RdaSqlScanner::dollarQuote(const wchar_t* at) const {
  const wchar_t* q = at + 1;
  while (q < end_ && *q != L'$' && *q != L'#' && *q < 0x80 && wordPart(*q)) ++q;
  return q < end_ && *q == L'$';
}

// A colon followed by a name is a marker; not a colon inside a word (a
// time, a label) nor either colon of "::" (a cast).
bool RdaSqlScanner::colonMarker(const wchar_t* at) const {
  if (at > begin_ && (at[-1] == L':' || wordPart(at[-1]))) return false;
  return at + 1 < end_ && wordPart(at[1]);
}

// A literal or quoted name that `*start` opens, to the closing character
// (p_ is past the opening one); the closing character written twice stands
// for itself.
RdaSqlToken RdaSqlScanner::quoted(const wchar_t* start, wchar_t close, bool name) {
  for (;; ++p_) {
    if (p_ >= end_) {
      doubtful_ = true;  // not closed
      break;
    }
    const wchar_t c = *p_;
    if (c == close) {
      if (p_ + 1 < end_ && p_[1] == close) {
        ++p_;
        continue;
      }
      ++p_;
      break;
    }
    // A quote inside a name in brackets or backticks starts a literal
    // where those are no quotes.
    if (name ? c == L'\'' || c == L'"' : doubtfulInQuotes(c)) doubtful_ = true;
  }
  return RdaSqlToken{RdaSqlToken::Quoted, start, static_cast<size_t>(p_ - start)};
}

RdaSqlToken RdaSqlScanner::next() {
  for (;;) {
    while (p_ < end_ && blank(*p_)) ++p_;
    if (p_ >= end_) return RdaSqlToken{RdaSqlToken::End, p_, 0};
    const wchar_t* start = p_;
    const wchar_t c = *p_++;
    const uint8_t k = classOf(c);
    if ((k & kWordPart) != 0) {
      // A word, or a number (digits and what continues them: 1e5, 0x1F)
      // as one token of its own; a dollar sign or '#' alone.
      if ((k & kWordStart) != 0 || (c >= L'0' && c <= L'9')) {
        while (p_ < end_ && wordPart(*p_)) ++p_;
        return RdaSqlToken{(k & kWordStart) != 0 ? RdaSqlToken::Word : RdaSqlToken::Other, start,
                           static_cast<size_t>(p_ - start)};
      }
      if (c == L'$' && dollarQuote(start)) doubtful_ = true;
      return RdaSqlToken{RdaSqlToken::Other, start, 1};
    }
    switch (c) {
      case L'-':
        if (p_ < end_ && *p_ == L'-') {
          // To the end of the line. Some dialects take "--" for a comment
          // only with a blank after it, some end it at a carriage return
          // too.
          ++p_;
          if (p_ < end_ && !blank(*p_)) doubtful_ = true;
          for (; p_ < end_ && *p_ != L'\n'; ++p_)
            if (*p_ == L'\r' && p_ + 1 < end_ && p_[1] != L'\n') doubtful_ = true;
          continue;
        }
        break;
      case L'/':
        if (p_ < end_ && *p_ == L'*') {
          // A comment that some servers execute (/*! ... */) is doubtful,
          // and so is one that holds another (nested in some dialects, not
          // in others); one not closed hides the rest of the text, and
          // leaves it open at its end in every dialect unless something
          // read differently came before it.
          const bool plain = !doubtful_;
          ++p_;
          if (p_ < end_ && *p_ == L'!') doubtful_ = true;
          for (; p_ + 1 < end_ && !(p_[0] == L'*' && p_[1] == L'/'); ++p_)
            if (p_[0] == L'/' && p_[1] == L'*') doubtful_ = true;
          if (p_ + 1 >= end_) {
            doubtful_ = true;
            openComment_ = plain;
            p_ = end_;
            continue;
          }
          p_ += 2;
          continue;
        }
        break;
      case L'\'':
      case L'"':
        return quoted(start, c, false);
      case L'`':
        return quoted(start, L'`', true);
      case L'[':
        if (bracketsQuote_ || nameMayOpen(start)) return quoted(start, L']', true);
        // A subscript here, a quoted name to servers that take brackets
        // for quotes anywhere: where the two readings part, the text is
        // doubtful.
        if (bracketsDiffer(start)) {
          doubtful_ = true;
          partedSubscript_ = true;
        }
        ++openSubscripts_;
        break;
      case L']':
        if (openSubscripts_ > 0) --openSubscripts_;
        break;
      case L'?':
        return RdaSqlToken{RdaSqlToken::Marker, start, 1};
      case L':':
        if (colonMarker(start)) {
          while (p_ < end_ && wordPart(*p_)) ++p_;
          return RdaSqlToken{RdaSqlToken::Marker, start, static_cast<size_t>(p_ - start)};
        }
        break;
      default:
        break;
    }
    return RdaSqlToken{RdaSqlToken::Other, start, 1};
  }
}

RdaSqlReading RDA_cliReadSql(const wchar_t* text, int64_t length) {
  RdaSqlReading r;
  if (text == nullptr) return r;
  RdaSqlScanner scan(text, length);
  RdaSqlToken t = scan.next();
  // A query may stand in parentheses.
  bool opened = false;
  while (t.isChar(L'(')) {
    opened = true;
    t = scan.next();
  }
  // A query: SELECT, VALUES, or one after named queries (WITH), every word
  // of which is read as a query's is (so that a write in a named query, or
  // after them, is one).
  const bool select = t.is(L"SELECT") || t.is(L"WITH") || t.is(L"VALUES");
  const bool write = !select && !opened && isOneOf(t, kWrites);
  const bool change = write && isOneOf(t, kChanges);
  if (select || write) t = scan.next();
  bool ended = false;    // past a semicolon
  bool second = false;   // a second statement after it
  bool lock = false;     // a query's locking clause
  bool into = false;     // SELECT ... INTO
  bool another = false;  // a write, call or statement inside or after a query
  bool returning = false;
  bool afterFor = false;
  bool afterAs = false;   // the word before was AS: this one is a name
  bool function = false;  // a word that is a statement unless a parenthesis follows
  bool lockWord = false;  // LOCK, which locks before IN (LOCK IN SHARE MODE)
  for (; t.kind != RdaSqlToken::End; t = scan.next()) {
    if (t.kind == RdaSqlToken::Marker) ++r.markers;
    second = second || ended;
    if (function) {
      another = another || !t.isChar(L'(');
      function = false;
    }
    if (lockWord) {
      lock = lock || t.is(L"IN");
      lockWord = false;
    }
    if (t.isChar(L';')) {
      ended = true;
    } else if (select && t.kind == RdaSqlToken::Word) {
      switch (inQuery(t, afterFor)) {
        case InQuery::Lock:
          // A name after AS (x AS lock) locks nothing; nor does LOCK but
          // before IN.
          if (afterAs) break;
          if (t.is(L"LOCK")) lockWord = true;
          else lock = true;
          break;
        case InQuery::Into: into = true; break;
        case InQuery::Statement: another = true; break;
        case InQuery::Function: function = true; break;
        case InQuery::Nothing: break;
      }
    } else if (write && returnsRows(t)) {
      returning = true;
    }
    afterFor = select && t.length == 3 && t.is(L"FOR");
    afterAs = select && t.length == 2 && t.is(L"AS");
  }
  another = another || function;
  r.query = select && !second && !into && !another;
  r.openComment = scan.openComment();
  if (scan.subscriptLeftOpen()) {
    // Read as a subscript, a bracket's comment mark or quote hid its own
    // closing bracket and what followed, markers among them: that text
    // could run nowhere. Where brackets quote it is whole, and its markers
    // are those the server asks values for.
    r.markers = 0;
    RdaSqlScanner names(text, length, true);
    for (RdaSqlToken n = names.next(); n.kind != RdaSqlToken::End; n = names.next())
      if (n.kind == RdaSqlToken::Marker) ++r.markers;
  }
  if (scan.doubtful()) return r;
  if (r.query) {
    if (!lock) r.kind = RdaSqlKind::Read;
    r.returns = RdaCliReturns::Rows;
  } else if (write && !second && !returning) {
    r.kind = RdaSqlKind::Write;
    if (change) r.returns = RdaCliReturns::Nothing;
  }
  return r;
}
