// Connection strings: the attributes the driver reads, the custom
// properties it passes on, keyword values, the store and the browse check.
#include "src/odbc/connstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/odbc/lmo.h"
#include "src/odbc/lmoconn.h"
#include "src/runtime/qvinfo.h"
#include "support/locale.h"

namespace {

// Owned copies of what lmo_parse writes, so each case can compare them after the stack buffers are
// gone; tooLong holds the keyword name lmo_parse reports for a refused value, or is empty when it
// reports none.
struct Parsed {
  int32_t result = 0;
  std::wstring dsn, uid, pwd, driver, database, ext;
  std::string tooLong;
};

// Runs lmo_parse on one text and copies every output field into a Parsed, so the tests can check
// all fields of a case together.
Parsed parse(const std::wstring& text) {
  Parsed p;
  wchar_t dsn[kLmoAttrChars], uid[kLmoCredentialChars], pwd[kLmoCredentialChars], database[kLmoAttrChars],
      ext[kLmoAttrChars];
  // The driver buffer is sized from the input, one more than its length for the terminator, so any
  // value taken out of the text fits in it.
  std::vector<wchar_t> driver(text.size() + 1);
  const char* tooLong = nullptr;
  p.result = lmo_parse(text.c_str(), dsn, uid, pwd, driver.data(), database, ext, &tooLong);
  p.dsn = dsn;
  p.uid = uid;
  p.pwd = pwd;
  p.driver = driver.data();
  p.database = database;
  p.ext = ext;
  // A null report becomes the empty string, because a std::string cannot be built from a null
  // pointer.
  p.tooLong = tooLong != nullptr ? tooLong : "";
  return p;
}

TEST(ParseConnectString, KeywordsAndTheirValues) {
  struct Case {
    std::wstring text;
    std::wstring dsn, uid, pwd, driver, database, ext;
  };
  // Whichever of DSN and Driver comes first wins and the other stays empty: "DSN=a;Driver=b" keeps
  // only the DSN, while "Driver=b;DSN=a" keeps only the Driver. Database follows the same rule. It
  // is dropped behind a DSN but kept in "Database=d;DSN=a". An overlong keyword such as 256 'k's
  // names nothing, and the UID after it is still read. "PWD=;PWD=p" leaves PWD empty because the
  // first occurrence counts even when its value is empty.
  const Case cases[] = {
      {L"DSN=a;Driver=b", L"a", L"", L"", L"", L"", L""},
      {L"Driver=b;DSN=a", L"", L"", L"", L"b", L"", L""},
      // Blanks around a keyword are not part of it; a value is as written.
      {L"DSN =a; UID = u ;PWD= p ", L"a", L" u ", L" p ", L"", L"", L""},
      // A value is never read for keywords.
      {L"X=UID=u", L"", L"", L"", L"", L"", L""},
      {L"DSN=rp;Description=x PWD=wrong;UID=U;PWD=R", L"rp", L"U", L"R", L"", L"", L""},
      {L"APP=x UID=nobody;DSN=rp;UID=u;PWD=p", L"rp", L"u", L"p", L"", L"", L""},
      {L"DSN=a;UID=u;PWD=x UID=v", L"a", L"u", L"x UID=v", L"", L"", L""},
      // Braces hold a ";"; without their "}" the value runs to the end.
      {L"Driver={x;y};Database=d;PWD={a;UID=v}b;UID=u", L"", L"u", L"{a;UID=v}b", L"{x;y}", L"d", L""},
      {L"DSN=a;PWD= {p;q};UID=u", L"a", L"u", L" {p;q}", L"", L"", L""},
      {L"DSN=a;PWD={p;UID=u", L"a", L"", L"{p;UID=u", L"", L"", L""},
      {L"DSN=a;PWD=p}q;UID=u", L"a", L"u", L"p}q", L"", L"", L""},
      // Inside braces "}}" ends nothing: the first "}" alone closes them.
      // The value stays as written, braces and "}}" kept.
      {L"DSN=a;APP={x}};UID=nobody;Y=};UID=u;PWD=p", L"a", L"u", L"p", L"", L"", L""},
      {L"DSN=a;UID=u;PWD={pa}}ss;secretTail9}", L"a", L"u", L"{pa}}ss;secretTail9}", L"", L"", L""},
      {L"DSN=a;PWD={}}}}};UID=u", L"a", L"u", L"{}}}}}", L"", L"", L""},
      {L"DSN=a;PWD={a}}}b;UID=u", L"a", L"u", L"{a}}}b", L"", L"", L""},
      {L"DSN=a;PWD={a}};UID=u", L"a", L"", L"{a}};UID=u", L"", L"", L""},
      // Tab, CR and LF are blanks as the space is: around a keyword and
      // before a value's "{" (which they begin, as written).
      {L"DSN=a;UID=u;\tPWD=p", L"a", L"u", L"p", L"", L"", L""},
      {L"DSN=a;\r\nUID=u;\r\nPWD=p", L"a", L"u", L"p", L"", L"", L""},
      {L"\tDSN \r\n=a;UID\t=u;PWD= \t{p;q};\n", L"a", L"u", L" \t{p;q}", L"", L"", L""},
      {L"dsn=a;uid=u;pwd=p;EXTENDEDFUNCTIONS=MapDefaultWcharAsChar=1", L"a", L"u", L"p", L"", L"", L"MapDefaultWcharAsChar=1"},
      {L"DSN=a;Database=d", L"a", L"", L"", L"", L"", L""},
      {L"Database=d;DSN=a", L"a", L"", L"", L"", L"d", L""},
      {L"Driver={x y};Database=d;UID=u;PWD= p ;", L"", L"u", L" p ", L"{x y}", L"d", L""},
      {L"UID=u;;PWD=p;Server=s", L"", L"u", L"p", L"", L"", L""},
      // A keyword's first occurrence counts, in whatever case.
      {L"DSN=a;UID=u;PWD=p;pwd=wrong;DSN=b;uid=v", L"a", L"u", L"p", L"", L"", L""},
      {L"Driver=b;Driver=c;Database=d;DATABASE=e", L"", L"", L"", L"b", L"d", L""},
      {L"PWD=;PWD=p", L"", L"", L"", L"", L"", L""},
      {L"DSN=a;;UID=u;PWD=p;;", L"a", L"u", L"p", L"", L"", L""},
      {L"DSN", L"", L"", L"", L"", L"", L""},          // nothing after the keyword
      {L"UID=", L"", L"", L"", L"", L"", L""},
      {L"DSN;UID=u;PWD;PWD=p", L"", L"u", L"p", L"", L"", L""},  // an attribute without "=" names nothing
      {std::wstring(256, L'k') + L"=x;UID=u", L"", L"u", L"", L"", L"", L""},
      {L"", L"", L"", L"", L"", L"", L""},
  };
  // Every case, including the empty and malformed texts, expects result 1; only an oversized value
  // gives -1, as the next tests show.
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    // Each wide character is narrowed one by one for the failure message, which is readable only
    // because the cases are ASCII.
    const std::string what(c.text.begin(), c.text.end());
    EXPECT_EQ(p.result, 1) << what;
    EXPECT_EQ(p.dsn, c.dsn) << what;
    EXPECT_EQ(p.uid, c.uid) << what;
    EXPECT_EQ(p.pwd, c.pwd) << what;
    EXPECT_EQ(p.driver, c.driver) << what;
    EXPECT_EQ(p.database, c.database) << what;
    EXPECT_EQ(p.ext, c.ext) << what;
  }
}

// Keywords are matched with ASCII case folding only: a letter the locale
// folds onto an ASCII one (U+0130 onto 'i') names no keyword, since the
// masking of the connect string's UTF-8 octets would not find it.
TEST(ParseConnectString, OnlyAsciiLettersFoldOntoAKeyword) {
  // ASSERT stops the test when C.UTF-8 is not available, since without it the locale would not
  // fold U+0130 and the check would prove nothing.
  LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const Parsed p = parse(L"U\u0130D=me;pWd=p;\u0130d=x");
  EXPECT_EQ(p.uid, L"");
  EXPECT_EQ(p.pwd, L"p");
}

// Values longer than their fields are refused, never cut.
TEST(ParseConnectString, ValueLongerThanItsFieldIsRefused) {
  struct Case {
    std::wstring text;
    int32_t result;
    std::string tooLong;
  };
  // The cases put the limit at 128 characters for DSN, Database and ExtendedFunctions and at 512
  // for UID and PWD. One more character gives -1, and tooLong names the keyword.
  const Case cases[] = {
      {L"DSN=" + std::wstring(128, L'd'), 1, ""},
      {L"DSN=" + std::wstring(129, L'd'), -1, "DSN"},
      {L"Database=" + std::wstring(129, L'd'), -1, "Database"},
      {L"ExtendedFunctions=" + std::wstring(129, L'e'), -1, "ExtendedFunctions"},
      {L"UID=u;PWD=" + std::wstring(512, L'p'), 1, ""},
      {L"UID=u;PWD=" + std::wstring(513, L'p'), -1, "PWD"},
      {L"UID=" + std::wstring(513, L'u'), -1, "UID"},
      // A value stored empty because DSN came first is no value, nor is
      // the value of a keyword's later occurrence.
      {L"DSN=a;Database=" + std::wstring(300, L'd'), 1, ""},
      {L"UID=u;UID=" + std::wstring(513, L'u'), 1, ""},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.result, c.result) << c.text.size();
    EXPECT_EQ(p.tooLong, c.tooLong) << c.text.size();
    // On refusal UID, PWD and DSN all come back empty, even for a value read before the oversized
    // one: "UID=u;PWD=" plus 513 'p's leaves UID empty too.
    if (c.result < 0) {
      EXPECT_EQ(p.uid + p.pwd + p.dsn, L"") << "nothing kept";
    }
  }
  wchar_t buf[8];
  // A null text gives 0, which differs from both 1 for success and -1 for refusal; the tooLong
  // argument is left out here.
  EXPECT_EQ(lmo_parse(nullptr, buf, buf, buf, buf, buf, buf), 0);
}

TEST(KeywordValue, FirstAttributeOfTheKeyword) {
  struct Case {
    const wchar_t* text;
    const char* keyword;
    int32_t result;
    const wchar_t* value;
    int32_t number;
  };
  // lmo_getKeyValue returns 0 when an attribute names the keyword and 1 when none does. A keyword
  // matches only whole: QVTraceOptions is not found in QVCLITraceOptions, nor DefaultQueryTimeout
  // in XDefaultQueryTimeout. An attribute without "=" is skipped, so the later "=7" is read, while
  // an empty first value counts and reads as 0.
  const Case cases[] = {
      {L"DSN=a;QVCLITraceOptions=3;X=1", "QVCLITraceOptions", 0, L"3", 3},
      {L"DSN=a;qvtraceoptions=2", "QVTraceOptions", 0, L"2", 2},
      {L"QVCLITraceOptions=3", "QVTraceOptions", 1, L"", 0},
      {L"DefaultQueryTimeout=-5", "DefaultQueryTimeout", 0, L"-5", -5},
      {L"DefaultQueryTimeout=;DefaultQueryTimeout=7", "DefaultQueryTimeout", 0, L"", 0},
      {L"DefaultQueryTimeout;DefaultQueryTimeout=7", "DefaultQueryTimeout", 0, L"7", 7},
      {L"XDefaultQueryTimeout=7;", "DefaultQueryTimeout", 1, L"", 0},
  };
  for (const Case& c : cases) {
    // The "#" and -99 starting values show that both functions write their output even when the
    // keyword is absent: the text comes back empty and the number 0.
    wchar_t value[16] = L"#";
    EXPECT_EQ(lmo_getKeyValue(c.text, c.keyword, value, 16), c.result) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
    int32_t n = -99;
    EXPECT_EQ(lmo_getKeyValueAsInt(c.text, c.keyword, &n), c.result) << c.text;
    EXPECT_EQ(n, c.number) << c.text;
  }
  wchar_t small[4];
  // The value "abcdef" is cut to three characters and the terminator in a 4-character buffer, and
  // the call still returns 0.
  EXPECT_EQ(lmo_getKeyValue(L"K=abcdef", "K", small, 4), 0);
  EXPECT_STREQ(small, L"abc") << "cut to the buffer";
}

// Every reader of a connection string takes a keyword from the attributes
// alone, never from inside a value, and they agree: the driver's own
// attributes, the trace and time-out options, the keys of the server entry
// (ADDRESS, PORT, read from the UTF-8 string) and the browse check. Each
// case names one keyword and its value, nullptr where no attribute names
// it.
TEST(ConnectStringReaders, AllTakeKeywordsFromAttributesAlone) {
  struct Case {
    const wchar_t* text;
    const char* keyword;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"DSN=rp;Description=x PWD=wrong;UID=U;PWD=R", "PWD", L"R"},
      {L"APP=x UID=nobody;DSN=rp;UID=u;PWD=p", "UID", L"u"},
      {L"Driver=rdadriver;Database=nosect;UID=u;PWD=x ADDRESS=127.0.0.2;ADDRESS=127.0.0.1;PORT=17778", "ADDRESS",
       L"127.0.0.1"},
      {L"Driver=rdadriver;Database=nosect;UID=u;PWD=x ADDRESS=127.0.0.2;ADDRESS=127.0.0.1;PORT=17778", "PWD",
       L"x ADDRESS=127.0.0.2"},
      {L"Server=x ADDRESS=127.0.0.2;ADDRESS=127.0.0.1", "ADDRESS", L"127.0.0.1"},
      {L"DSN=d;PWD=x ADDRESS =127.0.0.2", "ADDRESS", nullptr},
      {L"PWD=x PORT=17778;PORT=1", "PORT", L"1"},
      {L"PWD=x PORT=17778", "PORT", nullptr},
      {L"ADDRESS =127.0.0.2;PORT=1", "ADDRESS", L"127.0.0.2"},
      {L" address = h ;PORT=1", "ADDRESS", L" h "},
      {L"PWD={a;ADDRESS=127.0.0.2};ADDRESS=127.0.0.1", "ADDRESS", L"127.0.0.1"},
      {L"PWD={a;ADDRESS=127.0.0.2", "ADDRESS", nullptr},
      {L"Foo=barQVCLITraceOptions=3", "QVCLITraceOptions", nullptr},
      {L"DSN=d;UID=u;PWD=QVCLITraceOptions=3", "QVCLITraceOptions", nullptr},
      {L"DSN=d;PWD=p QVTraceOptions=2;XQVTraceOptions=1", "QVTraceOptions", nullptr},
      {L"UID=u;PWD=a DefaultQueryTimeout=9", "DefaultQueryTimeout", nullptr},
      {L"DSN=d;qvclitraceoptions=3;QVCLITraceOptions=1", "QVCLITraceOptions", L"3"},
      {L"DSN=rp;DSN=other", "DSN", L"rp"},
      {L"DSN=d;Database={a;TYPE=x};TYPE=t", "TYPE", L"t"},
      {L"DSN=d;CONNECT_STRING=SCHEMA_PATH=p", "SCHEMA_PATH", nullptr},
      {L"Driver=rdadriver;Database=noaddr;APP={x}};ADDRESS=127.0.0.2;Y=};UID=U;PWD=R;ADDRESS=127.0.0.1", "ADDRESS",
       L"127.0.0.1"},
      {L"DSN=rp;APP={x}};UID=nobody;Y=};UID=U;PWD=R", "UID", L"U"},
      {L"DSN=d;APP={x}};QVCLITraceOptions=3;Y=}", "QVCLITraceOptions", nullptr},
      {L"DSN=d;UID=u;PWD={pa}}ss;PORT=1}", "PORT", nullptr},
      {L"DSN=d;UID=u;PWD={pa}}ss;PORT=1}", "PWD", L"{pa}}ss;PORT=1}"},
      {L"DSN=rp;UID=U;\tPWD=R", "PWD", L"R"},
      {L"DSN=rp;\r\nUID=U;\r\nPWD=R", "UID", L"U"},
      {L"DSN=rp;UID=U;PWD\t=R", "PWD", L"R"},
      {L"DSN=d;\r\n ADDRESS\t=h;\nPORT\r=1", "ADDRESS", L"h"},
      {L"DSN=d;\r\n ADDRESS\t=h;\nPORT\r=1", "PORT", L"1"},
  };
  // The keywords that lmo_parse also fills; for these its field must match the same expected
  // value.
  const std::vector<std::string> parsed = {"DSN", "UID", "PWD", "Database"};
  for (const Case& c : cases) {
    const std::string what = std::string(c.keyword) + " in " + std::string(c.text, c.text + std::wcslen(c.text));
    const std::wstring expected = c.value != nullptr ? c.value : L"";
    wchar_t value[64] = L"#";
    // 0 means an attribute names the keyword, 1 means none does; the expected text is empty in the
    // second case.
    EXPECT_EQ(lmo_getKeyValue(c.text, c.keyword, value, 64), c.value != nullptr ? 0 : 1) << what;
    EXPECT_EQ(std::wstring(value), expected) << what;

    char narrow[64] = "";
    const std::string utf8(c.text, c.text + std::wcslen(c.text));  // the cases are ASCII
    // The narrow reader works on the UTF-8 text and must agree with the wide readers; an absent
    // keyword is expected to leave the buffer empty.
    ReadKeywordFromUsrConnectString(c.keyword, "", narrow, sizeof narrow, utf8.c_str());
    EXPECT_EQ(std::string(narrow), std::string(expected.begin(), expected.end())) << what;

    if (std::find(parsed.begin(), parsed.end(), c.keyword) != parsed.end()) {
      const Parsed p = parse(c.text);
      // Picks the Parsed field that belongs to the case's keyword, in the order of the parsed
      // list.
      const std::wstring got = c.keyword == parsed[0]   ? p.dsn
                               : c.keyword == parsed[1] ? p.uid
                               : c.keyword == parsed[2] ? p.pwd
                                                        : p.database;
      EXPECT_EQ(got, expected) << what;
    }

    // The browse check asks for the keyword exactly when no attribute
    // names it: the driver attributes at any step, the user ones at 1.
    const std::string k = c.keyword;
    const bool user = k == "UID" || k == "PWD";
    if (user || k == "ADDRESS" || k == "PORT" || k == "TYPE" || k == "SCHEMA_PATH") {
      // The check needs a DSN or a Driver to work at all, as "UID=u;PWD=p" giving -1 shows below.
      // User keywords therefore get a DSN in front and driver keywords a Driver.
      const std::wstring text = std::wstring(user ? L"DSN=x;" : L"Driver={x};") + c.text;
      wchar_t out[400];
      int16_t length = 0;
      QvCheckBrowseConnectStr(text.c_str(), out, 400, &length, 1);
      // User keywords appear in the list with a leading "*", so a missing PWD shows as "*PWD:" and
      // a missing PORT as "PORT:".
      const std::wstring asked = std::wstring(user ? L"*" : L"") + std::wstring(k.begin(), k.end()) + L":";
      const bool asks = std::wstring(out).find(asked) != std::wstring::npos;
      EXPECT_EQ(asks, c.value == nullptr) << what << " asks: " << std::string(out, out + std::wcslen(out));
    }
  }
}

// The custom properties and their checks work on a connection record for
// its diagnostics; no connection is made.
class CustomProperty : public ::testing::Test {
 protected:
  // Empties the record's error list after each test so no diagnostics outlive it.
  void TearDown() override { lmoClearErrorList(&dbc_->errors); }
  // Reads records until lmoError stops returning 0 and keeps the text of the last one, or empty
  // when there is none. Each case relies on this draining, since both of its checks expect the
  // same single message.
  std::wstring lastMessage() {
    wchar_t state[6];
    wchar_t message[256] = L"";
    int32_t native = 0;
    std::wstring last;
    while (lmoError(nullptr, dbc_.get(), nullptr, state, &native, message, 256, nullptr) == 0) last = message;
    return last;
  }
  // A fresh connection record for each test, owned by the fixture.
  std::unique_ptr<LmoDbc> dbc_ = std::make_unique<LmoDbc>();
};

TEST_F(CustomProperty, EveryOtherAttributeIsPassedOnWhole) {
  struct Case {
    std::wstring text;
    int32_t result;
    std::wstring out;
    std::wstring message;
  };
  // "K=" plus 1022 characters makes an attribute of 1024 characters, which is passed on. With one
  // more 'v' it has 1025 and is refused with the length message.
  const std::wstring longAttr = L"K=" + std::wstring(1022, L'v');
  // The driver's own keywords (DSN, Server, UID, PWD, Driver, Database, ExtendedFunctions) are
  // dropped in any case, while every other attribute is copied as written and ended with ";".
  const Case cases[] = {
      {L"DSN=a;X=1;Server=s;y = 2;uid=u;PWD=p;Driver=d;Database=b;ExtendedFunctions=e", 0, L"X=1;y = 2;", L""},
      {L"DSN=x;UID=u;", 0, L"", L""},  // a single ";" ends the last attribute
      // Empty attributes are none.
      {L";;", 0, L"", L""},
      {L"DSN=a;;X=1;;;Y=2;;", 0, L"X=1;Y=2;", L""},
      {L"A=B=C", 0, L"A=B=C;", L""},
      {L" Server =s;x=", 0, L"x=;", L""},
      // A braced value is one attribute, its ";" included.
      {L"DSN=a;PWD={p;q};X={1;2}3;Y=4", 0, L"X={1;2}3;Y=4;", L""},
      {L"DSN=a;X={1}};Y=2};Z=3;\tPWD=p", 0, L"X={1}};Y=2};Z=3;", L""},
      {longAttr, 0, longAttr + L";", L""},
      {longAttr + L"v", -1, L"", L"Invalid string or buffer length - Connection string attribute exceeds maximum limit"},
      {L"DSN=a;novalue", -1, L"", L"Invalid string or buffer length - Connection string attribute not in the keyword=value format"},
  };
  for (const Case& c : cases) {
    // The '#' fill beyond the leading terminator shows whether the append writes past its text,
    // and the empty start means output holds only what is appended.
    std::vector<wchar_t> out(2000, L'#');
    out[0] = L'\0';
    // The label is cut to 40 characters so the long attributes do not flood the failure output.
    const std::string what(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 40));
    // lmoCheckCustomProperties only checks; both it and the append must give the same result and
    // the same diagnostic for each text.
    EXPECT_EQ(lmoCheckCustomProperties(dbc_.get(), c.text.c_str(), static_cast<int64_t>(c.text.size())), c.result)
        << what;
    EXPECT_EQ(lastMessage(), c.message) << what;
    EXPECT_EQ(lmo_append_custom_property(dbc_.get(), c.text.c_str(), static_cast<int64_t>(c.text.size()), out.data(),
                                         2000),
              c.result)
        << what;
    EXPECT_EQ(lastMessage(), c.message) << what;
    // The output is compared only on success, since nothing is promised for it after -1.
    if (c.result == 0) {
      EXPECT_EQ(std::wstring(out.data()), c.out) << what;
    }
  }
}

TEST_F(CustomProperty, AppendsBehindWhatIsThereAndCutsToTheBuffer) {
  wchar_t out[12];
  std::wcscpy(out, L"UID=u;");
  EXPECT_EQ(lmo_append_custom_property(dbc_.get(), L"X=1;Y=22", 8, out, 12), 0);
  // "UID=u;" holds 6 characters, so only 5 of "X=1;Y=22;" fit in 12 with the terminator; the cut
  // still returns 0.
  EXPECT_STREQ(out, L"UID=u;X=1;Y") << "11 characters and the terminator";
  EXPECT_EQ(lmo_append_custom_property(dbc_.get(), L"X=1", 3, nullptr, 12), -1);
  // A null text returns 0 and leaves the buffer empty, dropping what it held before.
  EXPECT_EQ(lmo_append_custom_property(dbc_.get(), nullptr, 3, out, 12), 0);
  EXPECT_STREQ(out, L"");
  // With length 0 the text "bad", though not in keyword=value form, is never looked at, so no
  // error follows.
  EXPECT_EQ(lmo_append_custom_property(dbc_.get(), L"bad", 0, out, 12), 0) << "length 0: nothing to look at";
}

TEST(ConnectStringStore, SetAppendAndPutInFront) {
  auto dbc = std::make_unique<LmoDbc>();
  QvSetConnectStr(dbc.get(), L"DSN=a");
  // Appending puts a ";" between the stored text and the new one, while putting in front adds the
  // text and a ";" ahead of it.
  QvAppendConnectStr(dbc.get(), L"UID=u");
  QvAppendConnectStrAtStart(dbc.get(), L"Driver=d");
  EXPECT_STREQ(QvGetConnectStr(dbc.get(), 0), L"Driver=d;DSN=a;UID=u");
  QvAppendConnectStr(dbc.get(), nullptr);
  QvAppendConnectStrAtStart(dbc.get(), nullptr);
  EXPECT_STREQ(dbc->connectStr.c_str(), L"Driver=d;DSN=a;UID=u");
  QvSetConnectStr(dbc.get(), nullptr);
  EXPECT_STREQ(dbc->connectStr.c_str(), L"");
  // On an empty store the text put in front keeps its trailing ";".
  QvAppendConnectStrAtStart(dbc.get(), L"X=1");
  EXPECT_STREQ(dbc->connectStr.c_str(), L"X=1;");

  // At most 16384 characters, whatever is added.
  const std::wstring longText(20000, L'x');
  // A 20000-character text is cut to 16384 characters.
  QvSetConnectStr(dbc.get(), longText.c_str());
  EXPECT_EQ(dbc->connectStr.size(), 16384u);
  QvAppendConnectStr(dbc.get(), L"Y=1");
  // Adding at either end keeps the size at 16384. The text put in front still appears at the
  // start, so what is cut comes from behind.
  QvAppendConnectStrAtStart(dbc.get(), L"Z=1");
  EXPECT_EQ(dbc->connectStr.size(), 16384u);
  EXPECT_EQ(dbc->connectStr.substr(0, 4), L"Z=1;");

  // The UTF-8 copy of a text beyond ASCII.
  QvSetConnectStr(dbc.get(), L"X=\u00e9\U0001F600");
  // U+00E9 becomes two UTF-8 bytes and U+1F600 four, so the UTF-8 copy has more bytes than the
  // wide text has characters.
  EXPECT_STREQ(QvGetUtf8ConnectStr(dbc.get(), 0), "X=\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(ConnectStringStore, OptionsSuffixCarriesTheConnectionsSettings) {
  auto dbc = std::make_unique<LmoDbc>();
  dbc->accessMode = 1;
  dbc->loginTimeOut = 20;
  dbc->txnIsolation = 8;
  dbc->autocommit = 0;
  std::snprintf(dbc->currentQualifier, sizeof dbc->currentQualifier, "%s", "cat");
  QvSetConnectStr(dbc.get(), L"DSN=a");
  // The suffix follows the stored text after ";;" and carries the record's access mode, login
  // time-out, isolation, autocommit and qualifier as NAME=value pairs. The CLIENT_VERSION value is
  // not checked, only that the text ends with ";".
  const std::wstring expected = L"DSN=a;;SQL_ACCESS_MODE=1;SQL_LOGIN_TIMEOUT=20;SQL_TXN_ISOLATION=8;SQL_AUTOCOMMIT=0;"
                                L"SQL_CURRENT_QUALIFIER=cat;QV_PRODUCT_CODE=3;ODBC_VER=3;CLIENT_VERSION=";
  const std::wstring text = QvGetConnectStr(dbc.get(), 1);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.back(), L';');
  wchar_t small[10] = L"A=1";
  // QvGetConnectOptions appends behind the text already in the buffer: "A=1" plus six characters
  // fill the 9 places in front of the terminator.
  QvGetConnectOptions(dbc.get(), small, 10);
  EXPECT_STREQ(small, L"A=1;;SQL_") << "cut to the buffer";
}

TEST(MapDefaultWcharAsChar, EntryWithValueOne) {
  // The flag is 1 only for the value exactly "1"; "11", "0", a keyword without a value, an empty
  // text and null all give 0. A braced list counts as entries, while a keyword inside another
  // entry's name or value does not.
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"MapDefaultWcharAsChar=1", 1}, {L"x=2;mapdefaultwcharaschar=1;y", 1}, {L"MapDefaultWcharAsChar=0", 0},
      {L"MapDefaultWcharAsChar=11", 0}, {L"MapDefaultWcharAsChar", 0},        {L"", 0},
      {nullptr, 0},
      // The entries are attributes of the value: none is found inside another.
      {L"{x=2;MapDefaultWcharAsChar=1}", 1}, {L"XMapDefaultWcharAsChar=1", 0}, {L"x=MapDefaultWcharAsChar=1", 0},
  };
  auto dbc = std::make_unique<LmoDbc>();
  for (const auto& [text, flag] : cases) {
    // The 7 shows that the call overwrites the field with its result on every case.
    dbc->mapDefaultWcharAsChar = 7;
    EXPECT_EQ(QvSetMapDefaultWcharAsChar(dbc.get(), text, nullptr), flag) << (text != nullptr ? "" : "NULL");
    EXPECT_EQ(dbc->mapDefaultWcharAsChar, flag);
  }
}

TEST(BrowseCheck, ListsWhatIsMissing) {
  const std::wstring driverList =
      L"Database:Database Name?;TYPE:IP Type?;CONNECT_STRING:Connection String?;SCHEMA_PATH:Schema Path?;"
      L"PORT:Server Port?;ADDRESS:Server Network Address?;";
  const std::wstring userList = L"*UID:User Name?;*PWD:Password?;";
  const std::wstring allDriver = L"Driver={x};Database=d;TYPE=t;CONNECT_STRING=c;SCHEMA_PATH=s;PORT=1;ADDRESS=a";
  struct Case {
    std::wstring text;
    int32_t step;
    int32_t result;
    std::wstring out;
  };
  // 1 means something is missing and the list names it, 0 means nothing is, and -1 means neither
  // DSN nor Driver is an attribute. The driver list keeps its fixed order whatever the text holds.
  // Step 2 never asks for UID or PWD, and with a DSN nothing is asked at step 2.
  const Case cases[] = {
      {L"Driver={x}", 1, 1, driverList + userList},
      {L"Driver={x}", 2, 1, driverList},
      {L"driver={x};database=d;port=1", 2, 1,
       L"TYPE:IP Type?;CONNECT_STRING:Connection String?;SCHEMA_PATH:Schema Path?;ADDRESS:Server Network Address?;"},
      {allDriver, 1, 1, userList},
      {allDriver + L";UID=u;PWD=p", 1, 0, L""},
      {allDriver, 2, 0, L""},
      // Names holding keywords do not count for them, nor do other values.
      {L"Driver={PORT ADDRESS};Database=d", 2, 1,
       L"TYPE:IP Type?;CONNECT_STRING:Connection String?;SCHEMA_PATH:Schema Path?;PORT:Server Port?;"
       L"ADDRESS:Server Network Address?;"},
      {L"DSN=UIDPWD", 1, 1, userList},
      {L"DSN=a;Description=UID=x PWD=y", 1, 1, userList},
      {L"X=Driver=d;DSN=a", 2, 0, L""},
      {L"X=DSN=a", 1, -1, L""},
      {L"DSN=a", 1, 1, userList},
      {L"DSN=a;UID=u;PWD=p", 1, 0, L""},
      {L"DSN=a", 2, 0, L""},
      {L"UID=u;PWD=p", 1, -1, L""},
      {L"", 1, -1, L""},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> out(400, L'#');
    // -1 shows that a result of 1 writes the length: the count of characters in the list, without
    // the terminator.
    int16_t length = -1;
    const std::string what(c.text.begin(), c.text.end());
    EXPECT_EQ(QvCheckBrowseConnectStr(c.text.c_str(), out.data(), 400, &length, c.step), c.result) << what;
    EXPECT_EQ(std::wstring(out.data()), c.out) << what;
    if (c.result == 1) {
      EXPECT_EQ(length, static_cast<int16_t>(c.out.size())) << what;
    }
  }
  EXPECT_EQ(QvCheckBrowseConnectStr(nullptr, nullptr, 0, nullptr, 1), -1);
  // Without a buffer, or with a short one: the whole length.
  int16_t length = 0;
  // With no buffer the call still reports the full length of the missing list.
  EXPECT_EQ(QvCheckBrowseConnectStr(L"DSN=a", nullptr, 0, &length, 1), 1);
  EXPECT_EQ(length, static_cast<int16_t>(userList.size()));
  wchar_t shortOut[6];
  // Six places take "*UID:" and the terminator, yet the length stays that of the whole list, so a
  // caller can size a second buffer from it.
  EXPECT_EQ(QvCheckBrowseConnectStr(L"DSN=a", shortOut, 6, &length, 1), 1);
  EXPECT_STREQ(shortOut, L"*UID:");
  EXPECT_EQ(length, static_cast<int16_t>(userList.size()));
}

TEST(ConnectArguments, Utf8IsCutAtACharacterBoundary) {
  char out[6];
  // -3 is ODBC's SQL_NTS, so the text runs to its terminator. "ab" plus the two bytes of e-acute
  // make 4, which fits in 6 with the terminator.
  EXPECT_TRUE(lmoToUtf8(L"ab\u00e9", -3, out, sizeof out));
  EXPECT_STREQ(out, "ab\xc3\xa9");
  // "abcd" and two more bytes would need 7 places with the terminator. The character is left out
  // whole instead of split, and the call reports false.
  EXPECT_FALSE(lmoToUtf8(L"abcd\u00e9", -3, out, sizeof out)) << "the two bytes of e-acute do not fit";
  EXPECT_STREQ(out, "abcd");
  // A length of 3 takes only the first three characters, even though more would fit.
  EXPECT_TRUE(lmoToUtf8(L"abcdefgh", 3, out, sizeof out));
  EXPECT_STREQ(out, "abc");
  // 0x110000 lies beyond Unicode, so it is written as "?" and the call still succeeds.
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  EXPECT_TRUE(lmoToUtf8(bad, -3, out, sizeof out));
  EXPECT_STREQ(out, "a?");
  EXPECT_TRUE(lmoToUtf8(nullptr, -3, out, sizeof out));
  EXPECT_STREQ(out, "");
}

}  // namespace
