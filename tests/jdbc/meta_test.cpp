// The database metadata natives of qvcli over a scripted SQLGetInfo: a table
// of (information type, server value, native, result) for every rule and
// quirk, the scalar-function lists, the version numbers, getURL, and the
// plain parts on their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "jni_fixture.h"
#include "src/jdbc/QVCLIImpl.h"
#include "src/jdbc/qvmeta.h"
#include "src/odbc/lmoinit.h"

namespace {

// Every table-made native by its Java name.
using TextNative = jstring(JNICALL*)(JNIEnv*, jobject);
using BoolNative = jboolean(JNICALL*)(JNIEnv*, jobject);
using IntNative = jint(JNICALL*)(JNIEnv*, jobject);
using AnyNative = std::variant<TextNative, BoolNative, IntNative>;
// Builds the name-to-native map once, on first use, from the same QVJ_METADATA list the driver
// expands, so each listed native is reachable by its Java name. The variant keeps the pointer's
// return type, so call() can tell text, boolean and int natives apart without a second table.
const std::map<std::string, AnyNative>& natives() {
  static const std::map<std::string, AnyNative> m = {
#define QVJ_TEST_NATIVE(m, type, info, rule, operand) {#m, AnyNative{&Java_jdbc_sql_cli_qvcli_##m}},
      QVJ_METADATA(QVJ_TEST_NATIVE)
#undef QVJ_TEST_NATIVE
  };
  return m;
}

// Replaces SQLGetInfo with a script that answers from texts_ or numbers_ and logs every
// information type asked into asked_. A test fills the maps before calling a native and reads
// asked_ afterwards.
class Metadata : public JniDriverTest {
 protected:
  void SetUp() override {
    JniDriverTest::SetUp();
    // The scripted call reads the native's arguments by position: 1 is the information type, 2 the
    // value buffer, 3 its size in bytes and 4 the length pointer.
    d_->script(QV_FN_GETINFO, [this](uint64_t* w) {
      const uint16_t type = arg<uint16_t>(w, 1);
      asked_.push_back(type);
      void* value = arg<void*>(w, 2);
      const int16_t size = arg<int16_t>(w, 3);
      const auto text = texts_.find(type);
      if (text != texts_.end()) {
        // Text natives must offer a 255-byte buffer. A type found in texts_ is answered as text
        // before numbers_ is consulted.
        EXPECT_EQ(size, 255);
        const std::string& t = text->second;
        // Leaves one byte for the terminator. For example, a 300-character answer into 255 bytes
        // copies 254 characters and writes '\0' at index 254, which is what
        // ALongAnswerComesCutWithItsWarning expects.
        const size_t fit = std::min(t.size(), static_cast<size_t>(size - 1));
        std::memcpy(value, t.data(), fit);
        static_cast<char*>(value)[fit] = '\0';
        // Reports the full length of the answer, not the copied length, so on a cut answer the
        // reported length is greater than what the buffer holds.
        if (SQLSMALLINT* length = arg<SQLSMALLINT*>(w, 4); length != nullptr) *length = static_cast<SQLSMALLINT>(t.size());
        if (fit < t.size()) {
          // A cut answer posts 01004 on the connection and returns SQL_SUCCESS_WITH_INFO. The
          // native is expected to turn this into one warning on the connection object.
          Scripts::diag(d_->dbcErrors(), L"01004", 0, L"String data right truncation");
          return int16_t{SQL_SUCCESS_WITH_INFO};
        }
        return int16_t{0};
      }
      const auto number = numbers_.find(type);
      // A type in neither map answers SQL_ERROR. AFailedQuestionThrowsUnderTheNativesName relies
      // on this to make every question fail.
      if (number == numbers_.end()) return int16_t{SQL_ERROR};
      // Number natives must offer exactly four bytes, and the answer is written as an unsigned
      // 32-bit value.
      EXPECT_EQ(size, 4);
      *static_cast<uint32_t*>(value) = number->second;
      return int16_t{0};
    });
  }
  // Calls the native and gives its result as text ("true", "12", ...).
  std::string call(const std::string& method) {
    // An unknown name comes back as text rather than failing, so the comparison in the table loop
    // shows which name was wrong.
    const auto it = natives().find(method);
    if (it == natives().end()) return "no such native " + method;
    // Each branch is chosen at compile time. decltype(r) includes const because r is declared
    // const auto, so the comparisons are against const jstring and const jboolean, and anything
    // else is printed as a number.
    return std::visit(
        [this](auto f) -> std::string {
          const auto r = f(env(), cli_);
          if constexpr (std::is_same_v<decltype(r), const jstring>) {
            // A null jstring becomes the text "null", the result expected from a text native whose
            // question failed.
            return r == nullptr ? "null" : narrow(jvm_.text(r));
          } else if constexpr (std::is_same_v<decltype(r), const jboolean>) {
            return r != JNI_FALSE ? "true" : "false";
          } else {
            return std::to_string(r);
          }
        },
        it->second);
  }

  // Text answers by information type, used only for the natives that read text.
  std::map<uint16_t, std::string> texts_;
  // Number answers by information type, handed back as unsigned 32-bit values.
  std::map<uint16_t, uint32_t> numbers_;
  // Every information type asked, in order, so a test can check both which questions a native asks
  // and how many.
  std::vector<uint16_t> asked_;
};

// (information type, server value, native, expected); a text value for
// the natives that read text.
struct Case {
  // The information type the server is asked.
  uint16_t info;
  // A string goes into texts_ and a number into numbers_. Which one a case uses decides whether
  // the scripted call answers as text or as a number.
  std::variant<uint32_t, std::string> value;
  // The Java name looked up in natives().
  const char* method;
  // The native's result, written as call() renders it.
  const char* expected;
};

TEST_F(Metadata, EachRuleAndQuirkOverItsInformationType) {
  // A few rows show how results are derived. 0xFFFFFFFF comes back through a signed jint as -1.
  // 0x10080 keeps all of its bits, giving 65664. For the function lists, 0x800005 sets bits 0, 2
  // and 23, and the names appear in bit order. "07.30.0000" splits into major 7 and minor 30.
  const Case cases[] = {
      {47, std::string("scott"), "getUserName", "scott"},
      {17, std::string(""), "getDatabaseProductName", ""},
      {29, std::string("\""), "getIdentifierQuoteString", "\""},
      {20, std::string("Y"), "allProceduresAreCallable", "true"},
      {20, std::string("y"), "allProceduresAreCallable", "false"},
      {103, std::string("N"), "doesMaxRowSizeIncludeBlobs", "false"},
      // Outer joins: anything but N is support; F full, P partial.
      {38, std::string("N"), "supportsOuterJoins", "false"},
      {38, std::string(""), "supportsOuterJoins", "true"},
      {38, std::string("P"), "supportsOuterJoins", "true"},
      {38, std::string("F"), "supportsFullOuterJoins", "true"},
      {38, std::string("P"), "supportsFullOuterJoins", "false"},
      {38, std::string("P"), "supportsLimitedOuterJoins", "true"},
      {0, 12u, "getMaxConnections", "12"},
      {1, 0xFFFFFFFFu, "getMaxStatements", "-1"},
      {26, 8u, "getDefaultTransactionIsolation", "8"},
      {107, 0x10080u, "getMaxUserNameLength", "65664"},
      {85, 4u, "nullsAreSortedAtEnd", "true"},
      {85, 4u, "nullsAreSortedHigh", "false"},
      {85, 0u, "nullsAreSortedHigh", "true"},
      {84, 2u, "usesLocalFiles", "true"},
      {84, 2u, "usesLocalFilePerTable", "false"},
      // Case-sensitive mixed case (3): none of the identifier answers.
      {28, 3u, "supportsMixedCaseIdentifiers", "false"},
      {28, 3u, "storesUpperCaseIdentifiers", "false"},
      {28, 3u, "storesLowerCaseIdentifiers", "false"},
      {28, 3u, "storesMixedCaseIdentifiers", "false"},
      {28, 4u, "supportsMixedCaseIdentifiers", "true"},
      {28, 4u, "storesMixedCaseIdentifiers", "true"},
      {93, 1u, "supportsMixedCaseQuotedIdentifiers", "true"},
      {93, 1u, "storesUpperCaseQuotedIdentifiers", "true"},
      {93, 2u, "storesLowerCaseQuotedIdentifiers", "true"},
      {93, 3u, "supportsMixedCaseQuotedIdentifiers", "false"},
      {86, 2u, "supportsAlterTableWithDropColumn", "true"},
      {86, 2u, "supportsAlterTableWithAddColumn", "false"},
      {22, 0u, "nullPlusNonNullIsNull", "true"},
      {48, 1u, "supportsConvert", "true"},
      {74, 2u, "supportsTableCorrelationNames", "true"},
      {74, 2u, "supportsDifferentTableCorrelationNames", "false"},
      {88, 0u, "supportsGroupBy", "false"},
      {88, 3u, "supportsGroupByUnrelated", "true"},
      {88, 2u, "supportsGroupByBeyondSelect", "true"},
      {75, 1u, "supportsNonNullableColumns", "true"},
      {15, 0u, "supportsMinimumSQLGrammar", "true"},
      {15, 0u, "supportsCoreSQLGrammar", "false"},
      {15, 2u, "supportsExtendedSQLGrammar", "true"},
      {15, 3u, "supportsMinimumSQLGrammar", "false"},
      {118, 4u, "supportsANSI92IntermediateSQL", "true"},
      {118, 4u, "supportsANSI92EntryLevelSQL", "false"},
      {114, 1u, "isCatalogAtStart", "true"},
      {91, 8u, "supportsSchemasInIndexDefinitions", "true"},
      {91, 8u, "supportsSchemasInTableDefinitions", "false"},
      {92, 0x10u, "supportsCatalogsInPrivilegeDefinitions", "true"},
      {80, 4u, "supportsSelectForUpdate", "true"},
      {95, 0x10u, "supportsCorrelatedSubqueries", "true"},
      {96, 2u, "supportsUnionAll", "true"},
      {96, 2u, "supportsUnion", "false"},
      {23, 2u, "supportsOpenCursorsAcrossCommit", "true"},
      {24, 1u, "supportsOpenCursorsAcrossRollback", "false"},
      {24, 1u, "supportsOpenStatementsAcrossRollback", "true"},
      {46, 0u, "supportsTransactions", "false"},
      {46, 4u, "dataDefinitionIgnoredInTransactions", "true"},
      {46, 1u, "supportsDataManipulationTransactionsOnly", "true"},
      // SQL_TXN_CAPABLE is an enumeration, read as bits as the driver
      // always has: 2 (all) counts as "causes a commit".
      {46, 2u, "dataDefinitionCausesTransactionCommit", "true"},
      {46, 2u, "supportsDataDefinitionAndDataManipulationTransactions", "true"},
      {7, std::string("07.30.0000"), "getDriverMajorVersion", "7"},
      {7, std::string("07.30.0000"), "getDriverMinorVersion", "30"},
      {7, std::string(""), "getDriverMajorVersion", "0"},
      {7, std::string(""), "getDriverMinorVersion", "0"},
      {49, 0x800005u, "getNumericFunctions", "abs,asin,truncate"},
      {50, 0x40001u, "getStringFunctions", "concat,space"},
      {51, 0u, "getSystemFunctions", ""},
      {52, 0x10200u, "getTimeDateFunctions", "curtime,monthname"},
  };
  // Both maps are cleared for each case, so a native can only get an answer for its own
  // information type. Any other question it asks gets SQL_ERROR.
  for (const Case& c : cases) {
    texts_.clear();
    numbers_.clear();
    if (const auto* s = std::get_if<std::string>(&c.value)) texts_[c.info] = *s;
    else numbers_[c.info] = std::get<uint32_t>(c.value);
    asked_.clear();
    EXPECT_EQ(call(c.method), c.expected) << c.method << " on " << c.info;
    // Each native must ask exactly one question, and only of its own information type.
    EXPECT_EQ(asked_, std::vector<uint16_t>{c.info}) << c.method;
    // A native that succeeds must leave no exception pending. The message is printed only to
    // explain a failure.
    EXPECT_EQ(jvm_.pending(), nullptr) << c.method << ": " << narrow(thrown().message);
  }
}

// Information type 23 is asked first. The cases show that only a value of 2 there leads to a
// second question, about type 24.
TEST_F(Metadata, GetAutoCloseAsksTheRollbackBehaviourOnlyAboveOne) {
  struct AutoClose {
    uint32_t commit, rollback;
    const char* expected;
    size_t questions;
  };
  // The cases are commit 0 or 1, giving true after one question, then commit 2 with rollback 0,
  // giving true, and commit 2 with rollback 2, giving false.
  for (const AutoClose& a : {AutoClose{0, 2, "true", 1}, AutoClose{1, 2, "true", 1}, AutoClose{2, 0, "true", 2},
                             AutoClose{2, 2, "false", 2}}) {
    // Assigning the map drops any earlier answers, so each case runs against only these two.
    numbers_ = {{23, a.commit}, {24, a.rollback}};
    asked_.clear();
    EXPECT_EQ(call("getAutoClose"), a.expected) << a.commit << "/" << a.rollback;
    EXPECT_EQ(asked_.size(), a.questions);
  }
}

TEST_F(Metadata, IsolationLevelsAreBitsOfTheMask) {
  struct Level {
    uint32_t mask;
    jint level;
    jboolean expected;
  };
  // The level is tested as a bit of the mask read from type 72: mask 3 has level 2 but not level
  // 4. Level 0 is true only when the mask is 0; mask 3 gives false for it.
  for (const Level& l : {Level{3, 2, JNI_TRUE}, Level{3, 4, JNI_FALSE}, Level{0xF, 8, JNI_TRUE}, Level{0, 0, JNI_TRUE},
                         Level{3, 0, JNI_FALSE}, Level{0, 1, JNI_FALSE}}) {
    numbers_ = {{72, l.mask}};
    EXPECT_EQ(Java_jdbc_sql_cli_qvcli_supportsTransactionIsolationLevel(env(), cli_, l.level), l.expected)
        << l.mask << " " << l.level;
  }
  asked_.clear();
  // supportsSpecificConvert answers false for these arguments without asking SQLGetInfo anything,
  // as the empty asked_ shows.
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_supportsSpecificConvert(env(), cli_, 4, 12), JNI_FALSE);
  EXPECT_TRUE(asked_.empty()) << "no question";
}

TEST_F(Metadata, GetUrlJoinsTheSubProtocolAndTheDataSource) {
  // The sub-protocol is a global shared by every test, so its value is saved here and put back at
  // the end.
  const std::string saved = gszSubProtocol;
  std::strcpy(gszSubProtocol, "Varenta");
  // Information type 2 supplies the data source part of the URL.
  texts_[2] = "rdatest";
  EXPECT_EQ(call("getURL"), "jdbc:Varenta:rdatest");
  // The longest of both still fits.
  std::string sub(127, 'p');
  std::strcpy(gszSubProtocol, sub.c_str());
  texts_[2] = std::string(254, 'd');
  EXPECT_EQ(call("getURL"), "jdbc:" + sub + ":" + std::string(254, 'd'));
  // Restores the global for the tests that follow.
  std::strcpy(gszSubProtocol, saved.c_str());
}

// getURL copies the sub-protocol under the lock getSubProtocol writes it
// under: while the lock is held elsewhere, the URL waits for the value
// written under it.
TEST_F(Metadata, GetUrlReadsTheSubProtocolUnderItsLock) {
  // Saved and restored like in the previous test, because the global outlives the fixture.
  const std::string saved = gszSubProtocol;
  std::strcpy(gszSubProtocol, "Earlier");
  texts_[2] = "sales";
  std::string url;
  {
    // Holding the mutex here makes getURL on the reader thread wait until the new value has been
    // written.
    std::unique_lock<std::mutex> lock(gSubProtocolMutex);
    std::thread reader([&] { url = call("getURL"); });
    // The sleep gives the reader time to reach the lock. If getURL copied the global without
    // locking, it would most likely see "Earlier" and the check below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::strcpy(gszSubProtocol, "Later");
    lock.unlock();
    // The join comes before the check, because url is written on the reader thread.
    reader.join();
  }
  EXPECT_EQ(url, "jdbc:Later:sales");
  std::strcpy(gszSubProtocol, saved.c_str());
}

TEST_F(Metadata, ALongAnswerComesCutWithItsWarning) {
  texts_[89] = std::string(300, 'k');
  // The 255-byte buffer keeps 254 characters of the 300-character answer plus the terminator.
  EXPECT_EQ(call("getSQLKeywords"), std::string(254, 'k'));
  // The truncation status from the scripted call must surface as exactly one warning, carrying
  // SQLSTATE 01004.
  ASSERT_EQ(warnings(cli_).size(), 1u);
  EXPECT_EQ(warnings(cli_)[0]->sqlState, u"01004");
}

TEST_F(Metadata, AFailedQuestionThrowsUnderTheNativesName) {
  // Nothing is scripted, so every question gets SQL_ERROR. A boolean native then returns false and
  // throws a message of its own name followed by "fails:". No diagnostic was posted, so nothing
  // follows the colon.
  EXPECT_EQ(call("supportsUnion"), "false");
  Thrown t = thrown();
  EXPECT_EQ(t.message, u"supportsUnion fails:");
  // An int native returns 0 on a failed question.
  EXPECT_EQ(call("getMaxRowSize"), "0");
  EXPECT_EQ(thrown().message, u"getMaxRowSize fails:");
  // Once a diagnostic is waiting on the connection, the exception carries its text after the
  // prefix, along with its SQLSTATE. A text native returns null, shown as "null".
  Scripts::leave(d_->dbcErrors(), L"08003", 0, L"Connection not open");
  EXPECT_EQ(call("getCatalogTerm"), "null");
  t = thrown();
  EXPECT_EQ(t.message, kPrefix + u"Connection not open");
  EXPECT_EQ(t.sqlState, u"08003");
}

// ---- Plain parts ----

TEST(MetadataTables, EveryNativeHasAnEntryAndTheFunctionListsAreInBitOrder) {
  // One metadata entry for each native listed in QVJ_METADATA.
  EXPECT_EQ(kQvjMetaCount, 118u);
  // The expected number of names in each of the four function tables, indexed by the argument
  // passed to QvjFunctionTable.
  const size_t counts[] = {24, 19, 3, 17};
  for (int32_t which = 0; which < 4; ++which) {
    const QvjFunctionName* t = QvjFunctionTable(which);
    size_t n = 0;
    size_t longest = 0;
    // Each table ends at an entry whose name is empty.
    for (; t[n].name[0] != '\0'; ++n) {
      // Entry n stands for bit 1 << n. This is the rule that makes the lists in the table test
      // come out in bit order.
      EXPECT_EQ(t[n].bit, 1u << n) << t[n].name;
      // Adds one byte per name for its separator, or for the terminator after the last name.
      longest += std::strlen(t[n].name) + 1;
    }
    EXPECT_EQ(n, counts[which]);
    EXPECT_EQ(QvjFunctionTextBytes(which), longest);
    std::string all(QvjFunctionTextBytes(which), '\0');
    // With every bit set the text holds all names. Its length plus the terminator must equal
    // QvjFunctionTextBytes exactly, so the reported byte count is the exact buffer size.
    const size_t len = QvjFunctionText(which, 0xFFFFFFFFu, all.data(), all.size());
    EXPECT_EQ(len + 1, longest) << "every name fits its buffer exactly";
  }
  char text[16];
  // All three names of table 2 are asked for. "username,dbname" takes 15 characters plus the
  // terminator, filling the 16 bytes, so the third name is left out and 15 is returned.
  EXPECT_EQ(QvjFunctionText(2, 0x7, text, sizeof text), 15u) << "a name that does not fit is left out";
  EXPECT_STREQ(text, "username,dbname");
}

TEST(MetadataTables, VersionTexts) {
  struct V {
    const char* text;
    int32_t major, minor;
  };
  // The cases show that a missing minor becomes 0, that a leading non-digit gives 0 and 0, and
  // that trailing text after the numbers is ignored.
  for (const V& v : {V{"07.30.0000", 7, 30}, V{"", 0, 0}, V{"3", 3, 0}, V{"x.1.2", 0, 0}, V{"01.02.0003 beta", 1, 2}}) {
    // Both outputs start at -1, so the checks also prove the parser writes them on every input.
    int32_t major = -1, minor = -1;
    QvjVersionParse(v.text, &major, &minor);
    EXPECT_EQ(major, v.major) << v.text;
    EXPECT_EQ(minor, v.minor) << v.text;
  }
}

}  // namespace
