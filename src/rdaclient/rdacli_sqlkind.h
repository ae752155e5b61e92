// The one reader of an application's SQL text in the client: its tokens,
// and what the client needs to know of the text, read from them in one
// pass (RDA_cliReadSql): the parameter markers the text holds, the kind of
// statement it is (for the commits of autocommit mode), and what its
// execution returns (for the check that an answer fits its request).
//
// Blanks and comments between the words count for nothing, and nothing
// inside a literal or a quoted name counts as a word or a marker. Where
// dialects read a text differently (an unclosed literal, name or comment, a
// backslash, a dollar sign or a line break inside quotes, a quote inside a
// name in brackets or backticks, a comment the server may execute or that
// holds another one, "--" without a blank after it, a "--" comment that a
// lone carriage return may end, dollar quoting, a bracket after a name, a
// ")" or a literal that holds a comment mark or a quote: a subscript to
// some, a quoted name to others), the text is doubtful:
// its tokens are still those of the standard reading (which the markers
// are counted by), but it is of no known kind and no known return. One
// text is counted otherwise: where a bracket read as a subscript hides its
// own closing bracket in a comment or literal, the standard reading runs
// nowhere, and its markers are counted where brackets quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string_view>

// One token of an SQL text.
struct RdaSqlToken {
  enum Kind : uint8_t {
    End,     // the text has ended
    Word,    // a keyword or a plain name
    Quoted,  // a literal ('...') or a quoted name ("...", [...], `...`)
    Marker,  // a parameter marker: ? or :name
    Other,   // any other character (a digit, an operator, a parenthesis)
  };
  Kind kind = End;
  const wchar_t* text = nullptr;
  size_t length = 0;
  // A word that is `upper` (upper-case ASCII letters), in any case.
  bool is(std::wstring_view upper) const {
    if (kind != Word || length != upper.size()) return false;
    for (size_t i = 0; i < length; ++i)
      if ((text[i] >= L'a' && text[i] <= L'z' ? text[i] - (L'a' - L'A') : text[i]) != upper[i]) return false;
    return true;
  }
  // A word that begins with `upper`, in any case.
  bool beginsWith(const wchar_t* upper) const;
  // The single character `c` (an Other token).
  bool isChar(wchar_t c) const { return kind == Other && *text == c; }
};

// The tokens of a text, one after the other, past blanks and comments.
class RdaSqlScanner {
 public:
  // `length` characters of `text` (up to a NUL among them), or up to its
  // NUL when negative. With `bracketsQuote`, every "[" opens a quoted name,
  // as servers that take brackets for quotes anywhere read it.
  explicit RdaSqlScanner(const wchar_t* text, int64_t length = -1, bool bracketsQuote = false);
  RdaSqlToken next();
  // Something that dialects read differently was met on the way.
  bool doubtful() const { return doubtful_; }
  // A bracket read as a subscript held a comment mark or a quote that hid
  // the bracket closing it: the text is whole only where brackets quote.
  bool subscriptLeftOpen() const { return partedSubscript_ && openSubscripts_ > 0; }
  // The text ended inside a bracketed comment (a "/*" without its "*/")
  // that nothing of doubtful reading came before.
  bool openComment() const { return openComment_; }

 private:
  RdaSqlToken quoted(const wchar_t* start, wchar_t close, bool name);
  bool nameMayOpen(const wchar_t* at) const;
  bool bracketsDiffer(const wchar_t* at) const;
  bool dollarQuote(const wchar_t* at) const;
  bool colonMarker(const wchar_t* at) const;

  const wchar_t* begin_;
  const wchar_t* p_;
  const wchar_t* end_;
  bool bracketsQuote_ = false;
  bool doubtful_ = false;
  bool openComment_ = false;
  bool partedSubscript_ = false;  // a subscript that bracketsDiffer() found
  uint32_t openSubscripts_ = 0;   // subscripts opened and not yet closed
};

enum class RdaSqlKind : uint8_t {
  // Anything else: a procedure call, a write that returns rows, a query
  // that locks or writes, several statements, a text of doubtful reading
  // (and a statement that has no text: the zero value).
  Other,
  // A plain query (SELECT, VALUES, or WITH ... SELECT; no locking clause,
  // no INTO, no write, one statement): its transaction holds no write, and
  // its commit's answer may come later.
  Read,
  // A statement that changes data or the schema and returns no rows
  // (INSERT, UPDATE, DELETE, MERGE, CREATE, ... without RETURNING): it
  // opens no cursor a commit could cut.
  Write,
};

// What the execution of a text returns, as far as the text tells for
// certain.
enum class RdaCliReturns : uint8_t {
  Unknown,
  Rows,     // a query (SELECT, VALUES or WITH ... SELECT, one statement, no
            // INTO): a result description, even when no row comes
  Nothing,  // a write without RETURNING or OUTPUT (INSERT, UPDATE,
            // DELETE): a row count, no rows
};

// What the client reads of a text, in one pass over it.
struct RdaSqlReading {
  uint32_t markers = 0;  // parameter markers: ? and :name
  RdaSqlKind kind = RdaSqlKind::Other;
  RdaCliReturns returns = RdaCliReturns::Unknown;
  // The text reads as one query (SELECT, no INTO, one statement), plain or
  // not (a locking clause, a reading that dialects differ on): its cursor
  // reads on at the server, and keeps what its transaction holds.
  bool query = false;
  // The text ends inside a bracketed comment, in every dialect's reading
  // (nothing read differently by some comes before the "/*"): some servers
  // run what stands before it, others refuse the text. Such a text is never
  // sent: it is what is left of a text that was cut (a driver manager cuts
  // narrow text at the first byte the locale does not read), and what it
  // would run is not what was written.
  bool openComment = false;
};

// What the syntax error (42000) that refuses a text ending inside a
// bracketed comment says after its state's text (RdaSqlReading::openComment).
inline constexpr const char* kRdaSqlOpenCommentText = "the SQL text ends inside a comment (a /* without its */)";

// The reading of `text` (`length` characters, or up to its NUL when
// negative); NULL holds nothing and is of no known kind.
RdaSqlReading RDA_cliReadSql(const wchar_t* text, int64_t length = -1);

// The kind of the text (`length` characters, or up to its NUL when
// negative); NULL is of no known kind.
inline RdaSqlKind RDA_cliSqlKind(const wchar_t* text, int64_t length = -1) {
  return RDA_cliReadSql(text, length).kind;
}
