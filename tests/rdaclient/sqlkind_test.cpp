// The kind of a statement read from its SQL tokens: plain queries, writes
// that return no rows, and everything else, whatever blanks, comments,
// letter case and literals stand between and around the words.
#include <gtest/gtest.h>

#include <string>

#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_sqlkind.h"

namespace {

std::string utf8(const wchar_t* w) {
  std::string s;
  for (; *w != L'\0'; ++w) s += *w < 0x80 ? static_cast<char>(*w) : '?';
  return s;
}

constexpr RdaSqlKind R = RdaSqlKind::Read;
constexpr RdaSqlKind W = RdaSqlKind::Write;
constexpr RdaSqlKind O = RdaSqlKind::Other;

TEST(ClientSqlKind, StatementsAreReadFromTheirTokens) {
  const struct {
    const wchar_t* text;
    RdaSqlKind kind;
  } cases[] = {
      // Plain queries.
      {L"SELECT v FROM k WHERE id = 1", R},
      {L"  select v from k", R},
      {L"\t\r\nSeLeCt 1", R},
      {L"(SELECT 1) UNION (SELECT 2)", R},
      {L"SELECT 1;", R},
      {L"/* lead */ SELECT 1", R},
      {L"-- lead\nSELECT 1", R},
      // Locking clauses however they are written: blanks, line breaks and
      // comments between the words, any case.
      {L"SELECT v FROM k FOR UPDATE", O},
      {L"SELECT v FROM k FOR\nUPDATE", O},
      {L"SELECT v FROM k FOR  UPDATE", O},
      {L"SELECT v FROM k FOR\tUPDATE OF v", O},
      {L"SELECT v FROM k FOR /*x*/ UPDATE", O},
      {L"SELECT v FROM k FOR -- x\nUPDATE", O},
      {L"SELECT v FROM k for update", O},
      {L"SELECT v FROM k FOR SHARE", O},
      {L"SELECT v FROM k LOCK IN SHARE MODE", O},
      {L"SELECT v FROM k WITH (UPDLOCK)", O},
      {L"SELECT v FROM k FOR READ ONLY", O},
      // Quoted text and comments hold no words.
      {L"SELECT v FROM k WHERE v <> 'FOR UPDATE'", R},
      {L"SELECT v FROM k WHERE v <> 'it''s for update'", R},
      {L"SELECT \"for update\" FROM k", R},
      {L"SELECT v /* FOR UPDATE */ FROM k", R},
      {L"SELECT v FROM k -- FOR UPDATE", R},
      {L"SELECT for_update, updated, lock_count FROM k", R},
      // Queries that write or call.
      {L"SELECT v INTO w FROM k", O},
      {L"SELECT v FROM k; DELETE FROM k", O},
      {L"SELECT 1; SELECT 2", O},
      {L"SELECT * FROM t WHERE x IN (DELETE FROM u RETURNING x)", O},
      {L"WITH x AS (SELECT 1) SELECT * FROM x", O},
      {L"CALL p(1)", O},
      {L"{call p(?)}", O},
      {L"{? = call p(?)}", O},
      {L"EXEC p", O},
      {L"VALUES (1)", O},
      {L"PRAGMA x", O},
      // Writes that return no rows, and those that do.
      {L"INSERT INTO r VALUES (1)", W},
      {L"  insert into r select * from s", W},
      {L"UPDATE r SET i = 2 WHERE i = 1", W},
      {L"DELETE FROM r", W},
      {L"CREATE TABLE t (i INTEGER)", W},
      {L"DROP TABLE t", W},
      {L"INSERT INTO r VALUES (1) RETURNING i", O},
      {L"INSERT INTO r VALUES (1)\nreturning i", O},
      {L"DELETE FROM r OUTPUT deleted.i", O},
      {L"INSERT INTO r VALUES ('returning')", W},
      {L"/* x */ INSERT INTO r VALUES (1) RETURNING i", O},
      {L"(INSERT INTO r VALUES (1))", O},
      {L"INSERT INTO r VALUES (1); SELECT * FROM r", O},
      // Texts that dialects read differently are of no known kind.
      {L"SELECT 'x\\' FOR UPDATE '' ''", O},
      {L"SELECT 'a\\'' FOR UPDATE '\\''", O},
      {L"SELECT $$ ' $$ FOR UPDATE $$ ' $$", O},
      {L"SELECT 1 # '\n FOR UPDATE # '", O},
      {L"SELECT 1 /*! FOR UPDATE */", O},
      {L"SELECT 'unclosed", O},
      {L"SELECT \"unclosed", O},
      {L"SELECT 1 /* unclosed", O},
      {L"INSERT INTO r VALUES ('a\\'')", O},
      // Nothing.
      {L"", O},
      {L"   ", O},
      {L"-- nothing", O},
  };
  for (const auto& c : cases) EXPECT_EQ(RDA_cliSqlKind(c.text), c.kind) << utf8(c.text);
  EXPECT_EQ(RDA_cliSqlKind(nullptr), O);
  // A counted text ends where its count says.
  EXPECT_EQ(RDA_cliSqlKind(L"SELECT 1 FOR UPDATE", 8), R);
  EXPECT_EQ(RDA_cliSqlKind(L"SELECT 'x' FOR UPDATE", 9), O) << "a literal cut open";
}

TEST(ClientSqlKind, TokensAreWordsQuotesAndSingleCharacters) {
  RdaSqlScanner scan(L" Sel_1$x#y /*c*/ 'it''s' \"n\"\"m\" --z\n (;");
  const struct {
    RdaSqlToken::Kind kind;
    const wchar_t* text;
  } expected[] = {
      {RdaSqlToken::Word, L"Sel_1$x#y"}, {RdaSqlToken::Quoted, L"'it''s'"}, {RdaSqlToken::Quoted, L"\"n\"\"m\""},
      {RdaSqlToken::Other, L"("},        {RdaSqlToken::Other, L";"},
  };
  for (const auto& e : expected) {
    const RdaSqlToken t = scan.next();
    EXPECT_EQ(t.kind, e.kind) << utf8(e.text);
    EXPECT_EQ(std::wstring(t.text, t.length), e.text);
  }
  EXPECT_EQ(scan.next().kind, RdaSqlToken::End);
  EXPECT_EQ(scan.next().kind, RdaSqlToken::End) << "and stays there";
  RdaSqlScanner word(L"select");
  const RdaSqlToken t = word.next();
  EXPECT_TRUE(t.is(L"SELECT"));
  EXPECT_FALSE(t.is(L"SELECTS"));
  EXPECT_FALSE(t.is(L"SELEC"));
  EXPECT_TRUE(t.beginsWith(L"SEL"));
  EXPECT_FALSE(t.beginsWith(L"SELECTED"));
}

// The query flag of a prepared text: SELECT or CALL as its first word,
// past what is no word (punctuation, numbers, blanks and comments).
TEST(ClientSqlKind, TheQueryFlagSkipsCommentsBeforeTheFirstWord) {
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"/* SELECT */ INSERT INTO t VALUES (1)"), 0);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"/* note */ SELECT 1"), 1);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"-- note\n call p"), 1);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"'SELECT'"), 0);
}

}  // namespace
