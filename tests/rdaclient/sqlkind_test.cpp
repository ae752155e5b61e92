// The one reader of a statement's text: its tokens, and its markers, kind
// and return read from them.
#include <gtest/gtest.h>

#include <string>

#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_exec.h"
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
constexpr RdaCliReturns Rows = RdaCliReturns::Rows;
constexpr RdaCliReturns None = RdaCliReturns::Nothing;
constexpr RdaCliReturns Unknown = RdaCliReturns::Unknown;

// Every reader of a statement's text in the client reads it here: its
// markers (the parameters it takes), its kind (plain queries, writes that
// return no rows, everything else) and what its execution returns, whatever
// blanks, comments, letter case, literals and quoted names stand between and
// around the words; what dialects read differently makes it of no known
// kind or return.
TEST(ClientSqlKind, OneReadingOfEachTextGivesItsMarkersKindAndReturn) {
  const struct {
    const wchar_t* text;
    uint32_t markers;
    RdaSqlKind kind;
    RdaCliReturns returns;
  } cases[] = {
      // Plain queries.
      {L"SELECT v FROM k WHERE id = 1", 0, R, Rows},
      {L"  select v from k", 0, R, Rows},
      {L"\t\r\nSeLeCt 1", 0, R, Rows},
      {L"(SELECT 1) UNION (SELECT 2)", 0, R, Rows},
      {L"SELECT 1;", 0, R, Rows},
      {L"/* lead */ SELECT 1", 0, R, Rows},
      {L"-- lead\nSELECT 1", 0, R, Rows},
      {L"SELECT \u00E9t\u00E9 FROM k", 0, R, Rows},
      // Locking clauses however they are written: blanks, line breaks and
      // comments between the words, any case. Still queries.
      {L"SELECT v FROM k FOR UPDATE", 0, O, Rows},
      {L"SELECT v FROM k FOR\nUPDATE", 0, O, Rows},
      {L"SELECT v FROM k FOR  UPDATE", 0, O, Rows},
      {L"SELECT v FROM k FOR\tUPDATE OF v", 0, O, Rows},
      {L"SELECT v FROM k FOR /*x*/ UPDATE", 0, O, Rows},
      {L"SELECT v FROM k FOR -- x\nUPDATE", 0, O, Rows},
      {L"SELECT v FROM k for update", 0, O, Rows},
      {L"SELECT v FROM k FOR SHARE", 0, O, Rows},
      {L"SELECT v FROM k LOCK IN SHARE MODE", 0, O, Rows},
      {L"SELECT v FROM k WITH (UPDLOCK)", 0, O, Rows},
      {L"SELECT v FROM k FOR READ ONLY", 0, O, Rows},
      {L"SELECT v FROM k lock in share mode", 0, O, Rows},
      // The same words as names lock nothing.
      {L"SELECT v AS lock FROM k", 0, R, Rows},
      {L"SELECT v lock, w AS rowlock FROM k AS updlock", 0, R, Rows},
      {L"SELECT lock FROM k", 0, R, Rows},
      // Quoted text and comments hold no words and no markers.
      {L"SELECT v FROM k WHERE v <> 'FOR UPDATE'", 0, R, Rows},
      {L"SELECT v FROM k WHERE v <> 'it''s for update'", 0, R, Rows},
      {L"SELECT \"for update\" FROM k", 0, R, Rows},
      {L"SELECT v /* FOR UPDATE */ FROM k", 0, R, Rows},
      {L"SELECT v FROM k -- FOR UPDATE", 0, R, Rows},
      {L"SELECT for_update, updated, lock_count FROM k", 0, R, Rows},
      {L"SELECT 1 -- is it?", 0, R, Rows},
      {L"SELECT 1 /* why? */", 0, R, Rows},
      {L"SELECT 1 -- note: a colon", 0, R, Rows},
      {L"SELECT ? /* ? :a */ -- ?", 1, R, Rows},
      {L"SELECT 1 --\tcomment\nFROM k", 0, R, Rows},
      {L"SELECT 1 -- a line\r\nFROM k", 0, R, Rows},
      {L"SELECT [a b], `c d` FROM [k]", 0, R, Rows},
      {L"SELECT [a?], `b:c`, [d]]?] FROM k", 0, R, Rows},
      {L"SELECT a[?], f(x)[?] FROM k", 2, R, Rows},  // subscripts, not names
      {L"SELECT x FROM t WHERE a = ANY (ARRAY [?, ?])", 2, R, Rows},  // elements, not names
      {L"SELECT array\n[?], ARRAY[?], [array] FROM k", 2, R, Rows},
      {L"SELECT subarray [a?] FROM k", 0, R, Rows},
      // Markers: '?', and ':' before a name; not "::" (a cast) nor a colon
      // inside a word or a number.
      {L"INSERT INTO T VALUES (?, :a, 'x?y', ?)", 3, W, None},
      {L"SELECT ?", 1, R, Rows},
      {L"?,?,?", 3, O, Unknown},
      {L"SELECT 'it''s ?' , ?", 1, R, Rows},  // a doubled quote stays inside the literal
      {L"SELECT '' , ?", 1, R, Rows},        // an empty literal
      {L"SELECT \"a?b\", ?", 1, R, Rows},
      {L"SELECT \"it's\", ?", 1, R, Rows},  // a single quote inside double quotes opens nothing
      {L"SELECT 'say \"?\"', ?", 1, R, Rows},
      {L"UPDATE t SET a = :new WHERE b = :old", 2, W, None},
      {L"CALL p(:a,:b)", 2, O, Unknown},
      {L"SELECT :a?", 2, R, Rows},  // the name is a word
      {L"SELECT :1, :_x, :\u00E9t\u00E9 FROM k", 3, R, Rows},
      {L"SELECT a::text, (b)::int, ?::int FROM k", 1, R, Rows},
      {L"SELECT v FROM k WHERE t > 12:30 OR a:b", 0, R, Rows},
      {L"BEGIN x := 1; END", 0, O, Unknown},
      // Queries that write or call, and further statements after one,
      // with a semicolon or without.
      {L"SELECT v INTO w FROM k", 0, O, Unknown},
      {L"SELECT v INTO :w FROM k", 1, O, Unknown},
      {L"SELECT v FROM k; DELETE FROM k", 0, O, Unknown},
      {L"SELECT 1; SELECT 2", 0, O, Unknown},
      {L"SELECT * FROM t WHERE x IN (DELETE FROM u RETURNING x)", 0, O, Unknown},
      {L"SELECT 1 DELETE FROM t", 0, O, Unknown},
      {L"SELECT 1\nINSERT INTO t VALUES (1)", 0, O, Unknown},
      {L"SELECT 1 UPDATE t SET a = 1", 0, O, Unknown},
      {L"SELECT 1 MERGE INTO t USING u ON 1 = 1", 0, O, Unknown},
      {L"SELECT 1 CREATE TABLE t (a INTEGER)", 0, O, Unknown},
      {L"SELECT 1 DROP TABLE t", 0, O, Unknown},
      {L"SELECT 1 ALTER TABLE t ADD b INTEGER", 0, O, Unknown},
      {L"SELECT 1 TRUNCATE TABLE t", 0, O, Unknown},
      {L"SELECT 1 REPLACE INTO t VALUES (1)", 0, O, Unknown},
      {L"SELECT 1 GRANT SELECT ON t TO u", 0, O, Unknown},
      {L"SELECT 1 EXEC p", 0, O, Unknown},
      {L"SELECT 1 COMMIT", 0, O, Unknown},
      {L"SELECT 1 SET x = 1", 0, O, Unknown},
      {L"SELECT 1 TRUNCATE", 0, O, Unknown},
      // ... but the functions of the same names are no statements.
      {L"SELECT REPLACE(v, 'a', 'b'), TRUNCATE(1.5, 0), INSERT('ab', 1, 1, 'x') FROM k", 0, R, Rows},
      // Named queries before a query, and VALUES: queries too.
      {L"WITH x AS (SELECT 1) SELECT * FROM x", 0, R, Rows},
      {L"WITH q(x) AS (SELECT v FROM k WHERE v > ?), r AS (SELECT 2) SELECT x FROM q, r", 1, R, Rows},
      {L"with recursive n(i) as (select 1 union all select i + 1 from n) select i from n", 0, R, Rows},
      {L"(WITH x AS (SELECT 1) SELECT * FROM x)", 0, R, Rows},
      {L"VALUES (1)", 0, R, Rows},
      {L"VALUES (?, 'a'), (2, ?)", 2, R, Rows},
      {L"WITH x AS (SELECT 1) SELECT * FROM x FOR UPDATE", 0, O, Rows},
      // ... but not a write after them, nor one in them.
      {L"WITH v(i) AS (SELECT 5) INSERT INTO r SELECT i FROM v", 0, O, Unknown},
      {L"WITH v(i) AS (SELECT 5) INSERT INTO r SELECT i FROM v RETURNING i", 0, O, Unknown},
      {L"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", 0, O, Unknown},
      {L"WITH u AS (UPDATE t SET a = 1 RETURNING a) SELECT a FROM u", 0, O, Unknown},
      {L"WITH x AS (SELECT 1) UPDATE t SET a = 1", 0, O, Unknown},
      {L"WITH x AS (SELECT 1) DELETE FROM t", 0, O, Unknown},
      {L"WITH x AS (SELECT 1) MERGE INTO t USING x ON 1 = 1", 0, O, Unknown},
      {L"WITH x AS (SELECT 1) SELECT * FROM x; DELETE FROM t", 0, O, Unknown},
      {L"VALUES (1); DELETE FROM t", 0, O, Unknown},
      {L"WITH x AS (SELECT 1) SELECT * INTO y FROM x", 0, O, Unknown},
      {L"CALL p(1)", 0, O, Unknown},
      {L"{call p(?)}", 1, O, Unknown},
      {L"{? = call p(?)}", 2, O, Unknown},
      {L"EXEC p", 0, O, Unknown},
      {L"PRAGMA x", 0, O, Unknown},
      {L"SELECTED", 0, O, Unknown},
      // Writes that return no rows, and those that do.
      {L"INSERT INTO r VALUES (1)", 0, W, None},
      {L"  insert into r select * from s", 0, W, None},
      {L"UPDATE r SET i = 2 WHERE i = 1", 0, W, None},
      {L"DELETE FROM r", 0, W, None},
      {L"CREATE TABLE t (i INTEGER)", 0, W, Unknown},
      {L"DROP TABLE t", 0, W, Unknown},
      {L"INSERT INTO r VALUES (1) RETURNING i", 0, O, Unknown},
      {L"INSERT INTO r VALUES (1)\nreturning i", 0, O, Unknown},
      {L"DELETE FROM r OUTPUT deleted.i", 0, O, Unknown},
      {L"INSERT INTO t OUTPUT inserted.a VALUES (1)", 0, O, Unknown},
      {L"INSERT INTO r VALUES ('returning')", 0, W, None},
      {L"/* x */ INSERT INTO r VALUES (1) RETURNING i", 0, O, Unknown},
      {L"(INSERT INTO r VALUES (1))", 0, O, Unknown},
      {L"INSERT INTO r VALUES (1); SELECT * FROM r", 0, O, Unknown},
      // Texts that dialects read differently are of no known kind; their
      // markers are those of the standard reading.
      {L"SELECT 'x\\' FOR UPDATE '' ''", 0, O, Unknown},
      {L"SELECT 'a\\'' FOR UPDATE '\\''", 0, O, Unknown},
      {L"SELECT $$ ' $$ FOR UPDATE $$ ' $$", 0, O, Unknown},
      {L"SELECT $$a$$, $tag$ b $tag$", 0, O, Unknown},
      {L"SELECT 1 # '\n FOR UPDATE # '", 0, O, Unknown},
      {L"SELECT 1 /*! FOR UPDATE */", 0, O, Unknown},
      {L"SELECT 1 /* a /* nested */ DELETE FROM t */", 0, O, Unknown},
      // Where comments nest, the literal below is the comment's and the
      // DELETE a second statement; where they do not, a literal follows
      // the comment.
      {L"SELECT 1 /* /* */ 'x */ ; DELETE FROM t; --'", 0, O, Unknown},
      {L"SELECT [a'b] FROM k", 0, O, Unknown},
      {L"SELECT [a\"b], ? FROM k", 1, O, Unknown},
      {L"SELECT `a'b`, ? FROM k", 1, O, Unknown},
      {L"SELECT 1 --x", 0, O, Unknown},
      {L"SELECT 1 ---- x", 0, O, Unknown},
      {L"SELECT 1 -- a\rDELETE FROM t", 0, O, Unknown},
      {L"INSERT INTO r VALUES (1) -- a\rRETURNING i", 0, O, Unknown},
      {L"SELECT 'unclosed", 0, O, Unknown},
      {L"SELECT \"unclosed", 0, O, Unknown},
      {L"SELECT [unclosed", 0, O, Unknown},
      {L"SELECT `unclosed", 0, O, Unknown},
      {L"SELECT 1 /* unclosed", 0, O, Unknown},
      {L"SELECT 'open ? :x", 0, O, Unknown},
      {L"INSERT INTO r VALUES ('a\\'')", 0, O, Unknown},
      {L"SELECT $1, a$$b FROM k", 0, R, Rows},  // no dollar quote
      // Nothing.
      {L"", 0, O, Unknown},
      {L"   ", 0, O, Unknown},
      {L"-- nothing", 0, O, Unknown},
  };
  for (const auto& c : cases) {
    const RdaSqlReading r = RDA_cliReadSql(c.text);
    EXPECT_EQ(r.markers, c.markers) << utf8(c.text);
    EXPECT_EQ(r.kind, c.kind) << utf8(c.text);
    EXPECT_EQ(r.returns, c.returns) << utf8(c.text);
    EXPECT_EQ(RDAutil_getParamCount(c.text), c.markers) << utf8(c.text);
    EXPECT_EQ(RDA_cliSqlKind(c.text), c.kind) << utf8(c.text);
  }
  EXPECT_EQ(RDA_cliSqlKind(nullptr), O);
  EXPECT_EQ(RDAutil_getParamCount(nullptr), 0u);
  EXPECT_EQ(RDAutil_getParamCount(nullptr, 5), 0u);
  // A counted text ends where its count says, or at a NUL before.
  EXPECT_EQ(RDA_cliSqlKind(L"SELECT 1 FOR UPDATE", 8), R);
  EXPECT_EQ(RDA_cliSqlKind(L"SELECT 'x' FOR UPDATE", 9), O) << "a literal cut open";
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT ?, ?", 8), 1u);
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT ?\0 ?", 11), 1u);
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT ?", RDA_CLI_NTS), 1u);
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT ?", -1), 0u) << "a length that is no length holds nothing";
}

TEST(ClientSqlKind, TokensAreWordsQuotesAndSingleCharacters) {
  RdaSqlScanner scan(L" Sel_1$x#y /*c*/ 'it''s' \"n\"\"m\" -- z\n (; ? :n1 [a]]b] `c``d` ::");
  const struct {
    RdaSqlToken::Kind kind;
    const wchar_t* text;
  } expected[] = {
      {RdaSqlToken::Word, L"Sel_1$x#y"}, {RdaSqlToken::Quoted, L"'it''s'"}, {RdaSqlToken::Quoted, L"\"n\"\"m\""},
      {RdaSqlToken::Other, L"("},        {RdaSqlToken::Other, L";"},          {RdaSqlToken::Marker, L"?"},
      {RdaSqlToken::Marker, L":n1"},     {RdaSqlToken::Quoted, L"[a]]b]"},    {RdaSqlToken::Quoted, L"`c``d`"},
      {RdaSqlToken::Other, L":"},        {RdaSqlToken::Other, L":"},
  };
  for (const auto& e : expected) {
    const RdaSqlToken t = scan.next();
    EXPECT_EQ(t.kind, e.kind) << utf8(e.text);
    EXPECT_EQ(std::wstring(t.text, t.length), e.text);
  }
  EXPECT_EQ(scan.next().kind, RdaSqlToken::End);
  EXPECT_EQ(scan.next().kind, RdaSqlToken::End) << "and stays there";
  EXPECT_FALSE(scan.doubtful());
  RdaSqlScanner word(L"select");
  const RdaSqlToken t = word.next();
  EXPECT_TRUE(t.is(L"SELECT"));
  EXPECT_FALSE(t.is(L"SELECTS"));
  EXPECT_FALSE(t.is(L"SELEC"));
  EXPECT_TRUE(t.beginsWith(L"SEL"));
  EXPECT_FALSE(t.beginsWith(L"SELECTED"));
}

// A text that ends inside a bracketed comment, as what is left of a text
// cut short: told wherever every dialect reads it so, never for a "/*"
// inside a literal, a quoted name or a line comment, nor after something
// that dialects read differently (the "/*" may be inside a string there).
TEST(ClientSqlKind, ATextEndingInsideACommentIsTold) {
  const struct {
    const wchar_t* text;
    bool open;
  } cases[] = {
      {L"UPDATE t SET v = 'gone' /* caf", true},
      {L"DELETE FROM t /*", true},
      {L"/*", true},
      {L"SELECT 1 /*/", true},
      {L"SELECT 1 /* a *", true},
      {L"SELECT 1 /* a */ /* b", true},
      {L"SELECT 1 /* a /* b", true},
      {L"SELECT 1 /*! a", true},
      {L"SELECT 1 -- x\n/* y", true},
      {L"SELECT '/*' /* y", true},
      {L"SELECT 1 /* a */", false},
      {L"SELECT 1 /**/", false},
      {L"SELECT '/*'", false},
      {L"SELECT 'it''s /*'", false},
      {L"SELECT \"/*\"", false},
      {L"SELECT [/*] FROM t", false},
      {L"SELECT `/*` FROM t", false},
      {L"SELECT 1 -- /*", false},
      {L"SELECT 1 / * 2", false},
      // Closed at its first "*/" here, open where comments nest: of
      // doubtful reading, not refused.
      {L"SELECT 1 /* a /* b */", false},
      // After a backslash in a literal or a dollar quote, the "/*" may be
      // inside a string.
      {L"SELECT 'it\\'s /* x'", false},
      {L"SELECT $$ /* $$", false},
      {L"SELECT 'x", false},
      // A bracket after a name, a ")", a literal or a quoted name is a
      // subscript to some servers and a quoted name to others: a "/*" or
      // a quote inside it leaves the text in doubt. One holding neither
      // hides nothing. After a keyword such as AS or WHERE it is a name.
      {L"SELECT v AS[x/*] FROM t", false},
      {L"SELECT (v)[x/*] FROM t", false},
      {L"UPDATE t SET v = 'n' WHERE[q/*] = 'k'", false},
      {L"SELECT v[x/*] FROM t", false},
      {L"SELECT \"v\"[x/*] FROM t", false},
      {L"SELECT v[x]]/*] FROM t", false},
      {L"SELECT v[x'] /* '", false},
      {L"SELECT v[x--] /* y", false},
      {L"SELECT v[x/* y", false},
      {L"SELECT a[1] /* x", true},
      {L"SELECT v AS[x] /* y", true},
      {L"SELECT v AS[x] FROM t[y] /*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RDA_cliReadSql(c.text).openComment, c.open) << utf8(c.text);
  EXPECT_TRUE(RDA_cliReadSql(L"SELECT 1 /* a */", 12).openComment) << "a counted text cut inside the comment";
  EXPECT_FALSE(RDA_cliReadSql(L"SELECT 1 /* a */", 16).openComment);
  EXPECT_FALSE(RDA_cliReadSql(nullptr).openComment);
}

// A bracket read as a subscript whose comment mark or quote hides the
// bracket closing it leaves a text that runs only where brackets quote: its
// markers are counted as there. Where the subscript closes, the markers
// stay those of the standard reading. Either way the text is of no known
// kind.
TEST(ClientSqlKind, AMarkerAfterABracketThatHidesItsEndIsCounted) {
  const struct {
    const wchar_t* text;
    uint32_t markers;
  } cases[] = {
      {L"SELECT v[x/*] FROM t WHERE id = ?", 1},
      {L"SELECT (v)[x/*] FROM t WHERE id = ? AND w = :w", 2},
      {L"SELECT 'v'[x/*] WHERE ? = 1 -- ?", 1},
      {L"UPDATE t SET v = ? WHERE q[x/*] = ?", 2},
      {L"SELECT v[x--] FROM t WHERE id = ?", 1},
      {L"SELECT v[x'] FROM t WHERE id = ?", 1},
      {L"SELECT v[x/*] FROM t WHERE [?] = ? /* ? */", 1},
      // The subscript closes after its comment: the standard reading.
      {L"SELECT a[1 /* ] ? */] FROM t WHERE id = ?", 1},
      {L"SELECT a[b[1]]/*]*/ FROM t WHERE id = ?", 1},
      {L"SELECT a[1 -- ]\n] FROM t WHERE id = ?", 1},
  };
  for (const auto& c : cases) {
    const RdaSqlReading r = RDA_cliReadSql(c.text);
    EXPECT_EQ(r.markers, c.markers) << utf8(c.text);
    EXPECT_EQ(r.kind, O) << utf8(c.text);
    EXPECT_EQ(r.returns, Unknown) << utf8(c.text);
    EXPECT_FALSE(r.openComment) << utf8(c.text);
  }
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT v[x/*] FROM t WHERE id = ?", 33), 1u);
  EXPECT_EQ(RDAutil_getParamCount(L"SELECT v[x/*] FROM t WHERE id = ?", 27), 0u) << "counted: cut before it";
}

// A bracket right after a keyword that no subscript follows (AS, FROM,
// WHERE, ...) opens a quoted name wherever the text runs: what it holds
// hides nothing, and the text reads as that statement. A bracket after a
// name that merely ends or begins like one, or after a dotted name, stays
// a subscript.
TEST(ClientSqlKind, ABracketAfterAKeywordIsAName) {
  const struct {
    const wchar_t* text;
    uint32_t markers;
    RdaSqlKind kind;
    RdaCliReturns returns;
  } cases[] = {
      {L"SELECT v AS[a/*], ? AS[b*/] FROM t WHERE id = ?", 2, R, Rows},
      {L"select v as[a/*], ? as[b*/] from t where id = ?", 2, R, Rows},
      {L"SELECT v AS[x/*] FROM t WHERE id = ?", 1, R, Rows},
      {L"SELECT v AS[x--] FROM t WHERE id = ?", 1, R, Rows},
      {L"SELECT v AS[?] FROM[t?] WHERE[id:x] = ?", 1, R, Rows},
      {L"UPDATE t SET v = ? WHERE[q/*] = ?", 2, W, None},
      {L"DELETE FROM[t/*] WHERE id = ? AND[k] = ?", 2, W, None},
      {L"SELECT[a*/] FROM t JOIN[u] ON[u].k = t.k WHERE a = ?", 1, R, Rows},
      {L"SELECT v AS[x'] FROM t WHERE id = ?", 1, O, Unknown},  // a quote in a name is doubtful
      {L"SELECT alias[?], fromage[?], t.as[?] FROM t", 3, R, Rows},
  };
  for (const auto& c : cases) {
    const RdaSqlReading r = RDA_cliReadSql(c.text);
    EXPECT_EQ(r.markers, c.markers) << utf8(c.text);
    EXPECT_EQ(r.kind, c.kind) << utf8(c.text);
    EXPECT_EQ(r.returns, c.returns) << utf8(c.text);
  }
}

// The query flag of a prepared text: SELECT or CALL as its first word,
// past what is no word (punctuation, numbers, blanks and comments).
TEST(ClientSqlKind, TheQueryFlagSkipsCommentsBeforeTheFirstWord) {
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"/* SELECT */ INSERT INTO t VALUES (1)"), 0);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"/* note */ SELECT 1"), 1);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"-- note\n call p"), 1);
  EXPECT_EQ(RDA_cliCheckSelectStmtW(L"'SELECT'"), 0);
}

// One query, plain or not, is told apart from every other text of no plain
// kind: its cursor reads on at the server, where a write's or a call's
// rows are read whole by the driver that commits.
TEST(ClientSqlKind, OneQueryIsToldWhateverElseItIs) {
  const struct {
    const wchar_t* text;
    bool query;
  } cases[] = {
      {L"SELECT x FROM t", true},
      {L"SELECT x FROM t FOR UPDATE", true},
      {L"select x from t where v like 'a\\_%' escape '\\'", true},
      {L"(SELECT x FROM t)", true},
      {L"SELECT x INTO u FROM t", false},
      {L"SELECT 1; DELETE FROM t", false},
      {L"INSERT INTO t VALUES (1) RETURNING id", false},
      {L"UPDATE t SET v = 1 RETURNING v", false},
      {L"{call p(1)}", false},
      {L"WITH q AS (SELECT 1) INSERT INTO t SELECT * FROM q RETURNING id", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RDA_cliReadSql(c.text).query, c.query) << utf8(c.text);
}

}  // namespace
