// What kind of statement an SQL text is, as far as the client's commits in
// autocommit mode need to know, read from its tokens: blanks and comments
// between the words count for nothing, and nothing inside a literal or a
// quoted name counts as a word. Where dialects read a text differently (an
// unclosed literal or comment, a backslash, a dollar sign or a line break
// inside quotes, a comment the server may execute), the text is of no
// known kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

// One token of an SQL text.
struct RdaSqlToken {
  enum Kind : uint8_t {
    End,       // the text has ended
    Word,      // a keyword or a plain name
    Quoted,    // a literal ('...') or a quoted name ("...")
    Other,     // any other character (a digit, an operator, a parenthesis)
    Doubtful,  // something dialects read differently
  };
  Kind kind = End;
  const wchar_t* text = nullptr;
  size_t length = 0;
  // A word that is `upper` (upper-case ASCII), in any case.
  bool is(const wchar_t* upper) const;
  // A word that begins with `upper`, in any case.
  bool beginsWith(const wchar_t* upper) const;
};

// The tokens of a text, one after the other, past blanks and comments.
class RdaSqlScanner {
 public:
  // `length` characters of `text`, or up to its NUL when negative.
  explicit RdaSqlScanner(const wchar_t* text, int64_t length = -1);
  RdaSqlToken next();

 private:
  const wchar_t* p_;
  const wchar_t* end_;
};

enum class RdaSqlKind : uint8_t {
  // Anything else: a procedure call, a write that returns rows, a query
  // that locks or writes, several statements, a text of doubtful reading
  // (and a statement that has no text: the zero value).
  Other,
  // A plain query (SELECT, no locking clause, no INTO, one statement): its
  // transaction holds no write, and its commit's answer may come later.
  Read,
  // A statement that changes data or the schema and returns no rows
  // (INSERT, UPDATE, DELETE, MERGE, CREATE, ... without RETURNING): it
  // opens no cursor a commit could cut.
  Write,
};

// The kind of the text (`length` characters, or up to its NUL when
// negative); NULL is of no known kind.
RdaSqlKind RDA_cliSqlKind(const wchar_t* text, int64_t length = -1);
