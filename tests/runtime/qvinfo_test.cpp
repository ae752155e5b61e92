/*
 * Checks the configuration lookups of the runtime against files written into a scratch working
 * directory. qv_getInfo searches for mirodel.ini in the working directory, then through
 * MIRODEL_INI, then through HOME. When nothing is found it answers built-in defaults, and it
 * composes resource-file paths from Schemapath. Other tests cover qv_setInfo switching files,
 * extended lookups that cache an address list, building qvdrd.ini from qvdb.ini and qvserver.ini,
 * and the DSN file search. The rest cover walking and trimming address lists, and reading or
 * masking connection-string keywords. State kept between calls, such as gMirodelConfig_Found,
 * gUnicodeEncoding, the per-thread drdFile and the cached address list, makes the order of calls
 * within a test matter.
 */
#include "src/runtime/qvinfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/timer2.h"
#include "src/runtime/dbresource.h"
#include "src/runtime/inifile.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// A fresh record set in a temporary working directory, with MIRODEL_INI,
// ODBCINI and HOME unset; all three and the directory are restored after.
class Config : public RecordSetTest {
 protected:
  // A bare file name has an empty parent path, so "." is named instead. The ofstream truncates, so
  // looping tests that rewrite mirodel.ini replace its content rather than append to it.
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path().empty() ? fs::path(".") : p.parent_path());
    std::ofstream(p) << text;
  }
  // Asking for QV_INFO_INIFILE runs the file search, and some tests call this only for that
  // effect.
  std::string iniPath() {
    char buf[QV_PATH_SIZE];
    EXPECT_EQ(qv_getInfo(QV_INFO_INIFILE, 0, buf, sizeof buf, -1), QV_INFO_COPIED);
    return buf;
  }
  // Integer types answer through the return value, so no buffer is passed.
  int32_t getInt(int32_t type) { return qv_getInfo(type, 0, nullptr, 0, -1); }
  // The buffer starts as "?", so an empty result shows the call wrote an empty string rather than
  // leaving the buffer alone.
  std::string getStr(int32_t type, int32_t* result = nullptr) {
    char buf[QV_PATH_SIZE] = "?";
    const int32_t r = qv_getInfo(type, 0, buf, sizeof buf, -1);
    if (result != nullptr) *result = r;
    return buf;
  }
  // dir_ is declared after sandbox_ and so is bound after it is constructed; swapping the two
  // members would bind dir_ to an unbuilt sandbox.
  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "ODBCINI"};
  const fs::path& dir_ = sandbox_.dir();
};

// The working-directory file wins even though MIRODEL_INI names an existing file. The found path
// is reported in its relative "./" form.
TEST_F(Config, WorkingDirectoryFileBeatsTheEnvironment) {
  write("mirodel.ini", "[COMMON]\nqv_root=/here\n");
  write("other/m.ini", "[COMMON]\nqv_root=/there\n");
  setenv("MIRODEL_INI", (dir_ / "other/m.ini").c_str(), 1);
  EXPECT_EQ(iniPath(), "./mirodel.ini");
  EXPECT_EQ(getStr(QV_INFO_ROOT), "/here");
  EXPECT_EQ(gMirodelConfig_Found, 1);
}

// A MIRODEL_INI naming a missing file is passed by, and the search goes on to HOME, reported as an
// absolute path.
TEST_F(Config, MissingEnvironmentFileFallsThroughToHome) {
  write("home/mirodel.ini", "[CLIENT]\nRESPONSE_TIME_OUT=77\n");
  setenv("MIRODEL_INI", (dir_ / "nowhere.ini").c_str(), 1);
  setenv("HOME", (dir_ / "home").c_str(), 1);
  EXPECT_EQ(iniPath(), (dir_ / "home/mirodel.ini").string());
  EXPECT_EQ(getInt(QV_INFO_RESPONSE_TIME_OUT), 77);
  EXPECT_EQ(gMirodelConfig_Found, 0);  // no qv_root in it
}

// A 600-character value is skipped whole, not cut, and the search still reaches HOME.
TEST_F(Config, OverLongEnvironmentPathsAreSkipped) {
  write("home/mirodel.ini", "[COMMON]\nqv_root=/r\n");
  setenv("MIRODEL_INI", std::string(600, 'x').c_str(), 1);
  setenv("HOME", (dir_ / "home").c_str(), 1);
  EXPECT_EQ(iniPath(), (dir_ / "home/mirodel.ini").string());
}

// With no file found, the path answered is the bare name without "./".
TEST_F(Config, NothingFoundAnswersEveryDefault) {
  EXPECT_EQ(iniPath(), "mirodel.ini");
  const struct {
    int32_t type;
    int32_t value;
  } defaults[] = {
      {QV_INFO_RESPONSE_TIME_OUT, 3600}, {QV_INFO_FETCHBLOCK_SIZE, 100}, {QV_INFO_LOGFILEMAXSIZE, 8192},
      {QV_INFO_NUM_OF_BUFFERS, 20},      {QV_INFO_BUFFER_SIZE, 10240},   {QV_INFO_SESSPOLLWAITTIME, 20},
      {QV_INFO_RDASTMTOPTIMIZELEVEL, 73}, {QV_INFO_KEEPALIVE, 1},        {QV_INFO_USETHREADS, -1},
      {QV_INFO_DEFAULTQUERYTIMEOUT, -1}, {QV_INFO_USEPAGES, 1},          {QV_INFO_PAGESIZE, 0},
      {QV_INFO_EXTENDEDFUNCTIONS, 255},  {QV_INFO_AUTOCOMMIT, 1},        {QV_INFO_UTF8MODE, 1},
      {QV_INFO_PROMPTFORUID, 1},         {QV_INFO_ENCRYPTIONPACKAGE, 0}, {QV_INFO_UNICODEENCODING, 1},
  };
  // Streaming the type number names the failing entry, since the table is checked in one loop.
  for (const auto& d : defaults) EXPECT_EQ(getInt(d.type), d.value) << "type " << d.type;
  EXPECT_EQ(getStr(QV_INFO_CLIENT_TRACEMASK), "FATAL|SNO|PARM|ERRORS");
  EXPECT_EQ(getStr(QV_INFO_SERVER_TRACEOPTIONS), "all:f");
  EXPECT_EQ(getStr(QV_INFO_CLIENT_PORT), "0");
  // The message prefixes and QV_INFO_CONFIG answer 1, but QV_INFO_ROOT answers 0 while still
  // writing an empty string.
  int32_t r = 0;
  EXPECT_EQ(getStr(QV_INFO_ODBC_MESSAGEPREFIX, &r), "[Quenlow][Varenta ODBC]");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(getStr(QV_INFO_JDBC_MESSAGEPREFIX, &r), "[Quenlow][Varenta JDBC]");
  EXPECT_EQ(getStr(QV_INFO_CONFIG, &r), "");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(getStr(QV_INFO_ROOT, &r), "");
  EXPECT_EQ(r, 0);
}

// RESPONSE_TIME_OUT of zero or below means INT_MAX, and only autocommitoff=1 turns autocommit off.
// UnicodeEncoding=-1 falls back to 1, and section names match in any case. Each case relies on the
// next call reading the rewritten file.
TEST_F(Config, ValuesWithTheirOwnRules) {
  const struct {
    const char* line;
    int32_t type;
    int32_t value;
  } cases[] = {
      {"[CLIENT]\nRESPONSE_TIME_OUT=0\n", QV_INFO_RESPONSE_TIME_OUT, INT_MAX},
      {"[CLIENT]\nRESPONSE_TIME_OUT=-5\n", QV_INFO_RESPONSE_TIME_OUT, INT_MAX},
      {"[CLIENT]\nRESPONSE_TIME_OUT=1\n", QV_INFO_RESPONSE_TIME_OUT, 1},
      {"[CLIENT]\nautocommitoff=1\n", QV_INFO_AUTOCOMMIT, 0},
      {"[CLIENT]\nautocommitoff=0\n", QV_INFO_AUTOCOMMIT, 1},
      {"[CLIENT]\nautocommitoff=2\n", QV_INFO_AUTOCOMMIT, 1},
      {"[ODBC32]\nUnicodeEncoding=-1\n", QV_INFO_UNICODEENCODING, 1},
      {"[ODBC32]\nUnicodeEncoding=0\n", QV_INFO_UNICODEENCODING, 0},
      {"[Common]\nUseThreads=0\n", QV_INFO_USETHREADS, 0},
      {"[common]\nLogFileMaxSize=16\n", QV_INFO_LOGFILEMAXSIZE, 16},
  };
  for (const auto& c : cases) {
    write("mirodel.ini", c.line);
    EXPECT_EQ(getInt(c.type), c.value) << c.line;
  }
  // Reading UnicodeEncoding also stores the resolved value in the global, so -1 leaves 1 there.
  write("mirodel.ini", "[ODBC32]\nUnicodeEncoding=-1\n");
  getInt(QV_INFO_UNICODEENCODING);
  EXPECT_EQ(gUnicodeEncoding, 1);
}

TEST_F(Config, BuiltInTextsNeedRoomForTheirTerminator) {
  char buf[32];
  // The text is 18 characters, so 18 bytes leave no room for the terminator and 19 are needed.
  EXPECT_EQ(qv_getInfo(QV_INFO_AETITLE, 0, buf, 18, -1), QV_INFO_TOO_SMALL);
  EXPECT_EQ(qv_getInfo(QV_INFO_AETITLE, 0, buf, 19, -1), QV_INFO_COPIED);
  EXPECT_STREQ(buf, "{ 1 3 9999 42 7} 0");
  const struct {
    int32_t type;
    const char* text;
  } texts[] = {{QV_INFO_HOSTNAME, "NOT_SET"},     {QV_INFO_PSELECTOR, "0x44BB"}, {QV_INFO_SSELECTOR, "0x44CC"},
               {QV_INFO_TRANSPORT, "TP0TCP"},     {QV_INFO_LOCALADDRESS, "00.00.00.00"}};
  for (const auto& t : texts) {
    // A buffer of strlen bytes is one short; len + 1 is the smallest that copies.
    const int32_t len = static_cast<int32_t>(std::strlen(t.text));
    EXPECT_EQ(qv_getInfo(t.type, 0, buf, len, -1), QV_INFO_TOO_SMALL);
    EXPECT_EQ(qv_getInfo(t.type, 0, buf, len + 1, -1), QV_INFO_COPIED);
    EXPECT_STREQ(buf, t.text);
  }
  // A null buffer is refused as too small whatever length is claimed.
  EXPECT_EQ(qv_getInfo(QV_INFO_HOSTNAME, 0, nullptr, 100, -1), QV_INFO_TOO_SMALL);
}

TEST_F(Config, UnsupportedTypesAnswerZero) {
  char buf[16] = "";
  // Unknown types, negative ones included, answer 0 rather than a status code.
  for (int32_t t : {0, 20, 21, 41, 63, -1}) EXPECT_EQ(qv_getInfo(t, 0, buf, sizeof buf, -1), 0) << t;
}

TEST_F(Config, ResourceFilePathIsComposedByTheFirstStringRequest) {
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=/opt/db\n");
  // The resource file path is composed only when a string request supplies a buffer, so it is
  // still empty after this call.
  EXPECT_EQ(getInt(QV_INFO_FETCHBLOCK_SIZE), 100);
  EXPECT_EQ(getGutilTLS(0)->drdFile[0], '\0');  // integer requests pass no buffer
  EXPECT_EQ(getStr(QV_INFO_SCHEMAPATH), "/opt/db/");
  // DBINIFILE and DRDINIFILE name the same qvdrd.ini under the schema path.
  EXPECT_EQ(getStr(QV_INFO_DBINIFILE), "/opt/db/qvdrd.ini");
  EXPECT_EQ(getStr(QV_INFO_DRDINIFILE), "/opt/db/qvdrd.ini");
  EXPECT_EQ(getStr(QV_INFO_INFOINIFILE), "/opt/db/qvinfo.ini");
  char small[8];
  EXPECT_EQ(qv_getInfo(QV_INFO_DBINIFILE, 0, small, sizeof small, -1), QV_INFO_TOO_SMALL);
  char out[QV_PATH_SIZE];
  ASSERT_EQ(QvGetSrvrStatFileName(out), 1);
  // The schema path already ends in '/', and the status file name is joined with another '/'.
  EXPECT_STREQ(out, "/opt/db//qvstat.bin");
}

TEST_F(Config, SchemaPathTurnsSeparatorsAndEndsInASlash) {
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=C:\\data\\schema\n");
  EXPECT_EQ(getStr(QV_INFO_SCHEMAPATH), "C:/data/schema/");
}

TEST_F(Config, OverLongSchemaPathLeavesTheResourceFileEmpty) {
  // "/" plus 505 characters makes 506, and the appended '/' makes 507.
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=/" + std::string(505, 's') + "\n");
  EXPECT_EQ(getStr(QV_INFO_SCHEMAPATH).size(), 507u);
  EXPECT_EQ(getStr(QV_INFO_DBINIFILE), "");  // 507 + 9 does not fit 512 bytes
  EXPECT_EQ(getStr(QV_INFO_INFOINIFILE), "");
}

TEST_F(Config, SettingTheFileReadsTheSchemaPathAgain) {
  write("a.ini", "[COMMON]\nqv_root=/r\nSchemapath=/a\n");
  write("b.ini", "[COMMON]\nqv_root=/r\nSchemapath=/b\n[SERVER]\nport=99\n");
  // 512 characters leave no room for a terminator in a 512-byte path.
  EXPECT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, std::string(512, 'p').c_str()), QV_INFO_VALUE_TOO_LONG);
  // Setting the file makes the next string request read Schemapath again, so the resource path
  // follows the new file.
  EXPECT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "a.ini"), 1);
  EXPECT_EQ(getStr(QV_INFO_DBINIFILE), "/a/qvdrd.ini");
  EXPECT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "b.ini"), 1);
  EXPECT_EQ(getStr(QV_INFO_DBINIFILE), "/b/qvdrd.ini");
  EXPECT_EQ(getStr(QV_INFO_SERVER_PORT), "99");
  EXPECT_EQ(qv_setInfo(QV_INFO_SERVER_PORT, 0, "5000"), 1);
  EXPECT_EQ(getStr(QV_INFO_SERVER_PORT), "5000");
  // 32 digits are too long for a port value.
  EXPECT_EQ(qv_setInfo(QV_INFO_SERVER_PORT, 0, std::string(32, '1').c_str()), QV_INFO_VALUE_TOO_LONG);
  EXPECT_EQ(qv_setInfo(QV_INFO_KEEPALIVE, 0, "x"), 1);
}

TEST_F(Config, ClientTraceKeysAndTheirDefault) {
  char buf[16];
  EXPECT_EQ(qv_getInfoClientTrace("sess", buf, 9), QV_INFO_TOO_SMALL);  // no lookup ran yet
  EXPECT_EQ(qv_getInfoClientTrace("sess", buf, 10), QV_INFO_COPIED);
  EXPECT_STREQ(buf, "FATAL|SNO");
  write("mirodel.ini", "[TraceClient]\nsess=ALL\n");
  // The trace reader sees the new file only after a lookup has run the search. The return value is
  // the number of characters copied.
  iniPath();
  EXPECT_EQ(qv_getInfoClientTrace("sess", buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ALL");
  // An absent key answers the default text and its length, 9.
  EXPECT_EQ(qv_getInfoClientTrace("rda", buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "FATAL|SNO");
}

TEST_F(Config, ExtendedLookupCachesTheAddressList) {
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=" + dir_.string() + "\n");
  write("qvdrd.ini", "[sales]\nADDRESS=10.0.0.1 10.0.0.2\nPORT=5000\n");
  char buf[64];
  // The extended lookup returns the length copied.
  EXPECT_EQ(qv_getInfoExt(QV_INFO_DBINIFILE, "sales", "PORT", buf, sizeof buf, nullptr), 4);
  EXPECT_STREQ(buf, "5000");
  // The file has no TYPE in [sales], so the value comes from the connection string.
  EXPECT_EQ(qv_getInfoExt(QV_INFO_DBINIFILE, "sales", "TYPE", buf, sizeof buf, "DSN=x;TYPE=oracle"), 6);
  EXPECT_STREQ(buf, "oracle");
  // Reading ADDRESS stores the 17-character list in the cache.
  EXPECT_EQ(qv_getInfoExt(QV_INFO_DBINIFILE, "sales", "ADDRESS", buf, sizeof buf, nullptr), 17);
  EXPECT_STREQ(QvGetCachedAddrList(), "10.0.0.1 10.0.0.2");
  write("qvdrd.ini", "[sales]\nADDRESS=changed\n");
  char small[6];
  std::memset(small, 'z', sizeof small);
  // After the file changes, the cached list is answered, not the new value. Five characters fit a
  // 6-byte buffer, and the call answers 1.
  EXPECT_EQ(qv_getInfoExt(QV_INFO_DBINIFILE, "sales", "ADDRESS", small, sizeof small, nullptr), 1);
  EXPECT_STREQ(small, "10.0.");  // from the cache, cut and terminated
  // A null section answers 0.
  EXPECT_EQ(qv_getInfoExt(QV_INFO_DBINIFILE, nullptr, "ADDRESS", buf, sizeof buf, nullptr), 0);
}

TEST_F(Config, DatabaseSchemaPathsResolveAgainstTheSchemaPath) {
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=/opt/db/\n");
  const struct {
    const char* configured;
    const char* actual;
  } cases[] = {{"./sales", "/opt/db/sales/"}, {".", "/opt/db/"}, {"/srv/x", "/srv/x/"}, {"", "/opt/db/"},
               {"d:\\x", "d:/x/"}};
  for (const auto& c : cases) {
    char path[QV_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s", c.configured);
    EXPECT_EQ(qv_adjustDbSchemaPath(path, -1), 1);
    EXPECT_STREQ(path, c.actual) << c.configured;
  }
  char longPath[QV_PATH_SIZE];
  // "/opt/db/" plus 505 characters plus '/' is 514, over 512, so the call answers 0.
  std::snprintf(longPath, sizeof longPath, "./%s", std::string(505, 'y').c_str());
  EXPECT_EQ(qv_adjustDbSchemaPath(longPath, -1), 0);
}

TEST_F(Config, DatabaseResourceFromFileOrConnectionString) {
  write("mirodel.ini", "[COMMON]\nqv_root=/r\nSchemapath=" + dir_.string() + "\n");
  write("qvdrd.ini", "[sales]\nTYPE=ora\nCONNECT_STRING=a=b\nSCHEMA_PATH=./s\n[untyped]\nPORT=1\n");
  char server[256], cs[64], type[16], schema[QV_PATH_SIZE];
  // The server name is the section name. SCHEMA_PATH "./s" resolves against Schemapath, which is
  // dir_.
  ASSERT_EQ(qv_getDbResourceInfo("sales", server, sizeof server, cs, sizeof cs, type, sizeof type, schema,
                                 sizeof schema, -1, nullptr),
            1);
  EXPECT_STREQ(server, "sales");
  EXPECT_STREQ(cs, "a=b");
  EXPECT_STREQ(type, "ora");
  EXPECT_EQ(std::string(schema), dir_.string() + "/s/");
  // A section without TYPE answers 0.
  EXPECT_EQ(qv_getDbResourceInfo("untyped", nullptr, 0, nullptr, 0, type, sizeof type, nullptr, 0, -1, nullptr), 0);
  // A section missing from the file still succeeds when the connection string supplies TYPE.
  EXPECT_EQ(qv_getDbResourceInfo("elsewhere", server, sizeof server, nullptr, 0, type, sizeof type, nullptr, 0, -1,
                                 "TYPE=db2"),
            1);
  EXPECT_STREQ(type, "db2");
  // An empty name answers 0, and so does a 3-byte buffer too small for "sales".
  EXPECT_EQ(qv_getDbResourceInfo("", server, sizeof server, nullptr, 0, nullptr, 0, nullptr, 0, -1, nullptr), 0);
  EXPECT_EQ(qv_getDbResourceInfo("sales", server, 3, nullptr, 0, nullptr, 0, nullptr, 0, -1, nullptr), 0);
}

TEST_F(Config, ResourceFileIsBuiltFromTheOlderFilesOnce) {
  write("mirodel.ini", "[SERVER]\nLocalName=srv1\n");
  write("s/qvdb.ini",
        "[Contents List]\nsales=x\n[sales]\nSERVER=srv1\nTYPE=ora\nCONNECT_STRING=" + std::string(300, 'c') +
            "\nREMARKS=main db\n[hr]\nSERVER=srv2\nTYPE=db2\n");
  write("s/qvserver.ini", "[srv1]\nNADDRESS1=10.1.1.1\nTSELECTOR=102\n[srv2]\nNADDRESS1=host2\nTSELECTOR=0x66\n");
  const std::string s = (dir_ / "s").string() + "/";
  // A directory without qvdb.ini answers 5. One with qvdb.ini but no qvserver.ini answers 6, and a
  // successful build answers 4.
  EXPECT_EQ(checkCreateDrd((dir_ / "none").string().append("/").c_str(), "mirodel.ini"), 5);
  write("t/qvdb.ini", "[a]\n");
  EXPECT_EQ(checkCreateDrd((dir_ / "t").string().append("/").c_str(), "mirodel.ini"), 6);
  ASSERT_EQ(checkCreateDrd(s.c_str(), "mirodel.ini"), 4);
  const std::string drd = s + "qvdrd.ini";
  char buf[512];
  // ADDRESS comes from NADDRESS1 of the server named in SERVER, and PORT from its TSELECTOR.
  GetPrivateProfileString("sales", "ADDRESS", "", buf, sizeof buf, drd.c_str());
  EXPECT_STREQ(buf, "10.1.1.1");
  GetPrivateProfileString("sales", "CONNECT_STRING", "", buf, sizeof buf, drd.c_str());
  EXPECT_EQ(std::string(buf), std::string(300, 'c'));  // not cut
  GetPrivateProfileString("hr", "PORT", "", buf, sizeof buf, drd.c_str());
  EXPECT_STREQ(buf, "0x66");
  // [Contents List] is not carried into qvdrd.ini.
  GetPrivateProfileString("Contents List", "sales", "none", buf, sizeof buf, drd.c_str());
  EXPECT_STREQ(buf, "none");
  // The TSELECTOR of the server named by LocalName is written into mirodel.ini as [SERVER] PORT.
  GetPrivateProfileString("SERVER", "PORT", "", buf, sizeof buf, "mirodel.ini");
  EXPECT_STREQ(buf, "102");
  const auto before = fs::last_write_time(drd);
  write("s/qvserver.ini", "[srv1]\nNADDRESS1=changed\n");
  // An existing qvdrd.ini is not rebuilt, so its write time is unchanged.
  EXPECT_EQ(checkCreateDrd(s.c_str(), "mirodel.ini"), 4);
  EXPECT_EQ(fs::last_write_time(drd), before);
}

TEST_F(Config, ResourceFileBuildKeepsAConfiguredPortAndReportsFailedWrites) {
  write("s/qvdb.ini", "[sales]\nSERVER=srv1\nTYPE=ora\n");
  write("s/qvserver.ini", "[srv1]\nNADDRESS1=10.1.1.1\nTSELECTOR=102\n[srv2]\nNADDRESS1=host2\n");
  const std::string s = (dir_ / "s").string() + "/";
  const std::string drd = s + "qvdrd.ini";
  char buf[64];
  // No local name, and a local name whose server has no port: the lookup
  // finds nothing and the configured port stays.
  for (const char* mirodel : {"[SERVER]\nPORT=5000\n", "[SERVER]\nLocalName=srv2\nPORT=5000\n"}) {
    write("mirodel.ini", mirodel);
    EXPECT_EQ(checkCreateDrd(s.c_str(), "mirodel.ini"), QV_DRD_PRESENT);
    GetPrivateProfileString("SERVER", "PORT", "", buf, sizeof buf, "mirodel.ini");
    EXPECT_STREQ(buf, "5000") << mirodel;
    // Removing qvdrd.ini makes the next iteration build it again.
    fs::remove(drd);
  }
  // The main configuration file cannot be written: said so, and the
  // resource file is built all the same.
  EXPECT_EQ(checkCreateDrd(s.c_str(), (dir_ / "missing/mirodel.ini").c_str()), QV_DRD_WRITE_FAILED);
  GetPrivateProfileString("sales", "TYPE", "", buf, sizeof buf, drd.c_str());
  EXPECT_STREQ(buf, "ora");
  fs::remove(drd);
  // The resource file cannot be written (a link to nowhere): said so, and
  // the link is left as it was.
  fs::create_symlink(dir_ / "nowhere/qvdrd.ini", drd);
  EXPECT_EQ(checkCreateDrd(s.c_str(), "mirodel.ini"), QV_DRD_WRITE_FAILED);
  EXPECT_TRUE(fs::is_symlink(drd));
}

TEST_F(Config, DsnFileSearchEndsWithTheBareName) {
  setenv("ODBCINI", (dir_ / "missing.ini").c_str(), 1);
  setenv("HOME", (dir_ / "home").c_str(), 1);
  char path[QV_PATH_SIZE];
  // With ODBCINI missing and no file under HOME, the bare name is answered.
  QvGetOdbcDsnFile(-1, path);
  EXPECT_STREQ(path, "odbc.ini");
  write("home/odbc.ini", "[x]\n");
  QvGetOdbcDsnFile(-1, path);
  EXPECT_STREQ(path, (dir_ / "home/odbc.ini").c_str());
  write("odbc.ini", "[x]\n");
  QvGetOdbcDsnFile(-1, path);
  // A working-directory odbc.ini wins over the one under HOME.
  EXPECT_STREQ(path, "./odbc.ini");
}

class Addresses : public RecordSetTest {};

TEST_F(Addresses, WalkingATextList) {
  char list[] = "  10.0.0.1 10.0.0.2";
  int32_t last = -1;
  // Leading blanks are skipped, and the address is ended in place, so the next search starts one
  // past its terminator. last becomes 1 only for the final address.
  char* a = QvGetNextAddr(list, &last);
  EXPECT_STREQ(a, "10.0.0.1");
  EXPECT_EQ(last, 0);
  char* b = QvGetNextAddr(a + std::strlen(a) + 1, &last);
  EXPECT_STREQ(b, "10.0.0.2");
  EXPECT_EQ(last, 1);
  EXPECT_EQ(QvGetNextAddr(nullptr, &last), nullptr);
  char empty[] = "";
  EXPECT_EQ(QvGetNextAddr(empty, nullptr), nullptr);
}

TEST_F(Addresses, RemovingTheFailedAddressShortensTheCache) {
  char list[] = "a1 b2 c3";
  int32_t last = -1;
  // The first address is dropped, and the rest is copied into the cache, whose pointer is
  // returned.
  char* rest = QvRemoveCurAddr(list, &last);
  EXPECT_STREQ(rest, "b2 c3");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(rest, QvGetCachedAddrList());
  rest = QvRemoveCurAddr(rest, &last);  // moves within the cache itself
  EXPECT_STREQ(rest, "c3");
  EXPECT_EQ(last, 1);
  // Removing the final address answers null but leaves the cache as it was.
  EXPECT_EQ(QvRemoveCurAddr(rest, &last), nullptr);
  EXPECT_STREQ(QvGetCachedAddrList(), "c3");
  QvResetCachedAddrList();
  EXPECT_STREQ(QvGetCachedAddrList(), "");

  std::string longList = "first";
  // Each address is 12 characters, so the rest is 20×12+19 = 259 characters. Nine addresses (116
  // characters) fit within 127, but ten (130) do not.
  for (int i = 0; i < 20; ++i) longList += " 10.10.10." + std::to_string(100 + i);
  const std::string full = longList.substr(6);  // what follows "first "
  rest = QvRemoveCurAddr(longList.data(), &last);
  ASSERT_NE(rest, nullptr);
  const size_t len = std::strlen(rest);
  EXPECT_LE(len, 127u);
  EXPECT_EQ(full.compare(0, len, rest), 0);
  EXPECT_EQ(full[len], ' ');  // cut between two addresses
}

TEST_F(Addresses, WalkingAByteList) {
  const uint8_t bytes[9] = {10, 0, 0, 1, 0x20, 10, 0, 0, 2};
  int32_t last = -1, remaining = 9;
  // Each address is four bytes followed by a 0x20 separator. 9 - 4 - 1 leaves 4, and after the
  // last address remaining is -1.
  EXPECT_EQ(QvGetNextBinAddr(bytes, &last, &remaining), bytes);
  EXPECT_EQ(remaining, 4);
  EXPECT_EQ(last, 0);
  QvGetNextBinAddr(bytes + 5, &last, &remaining);
  EXPECT_EQ(remaining, -1);
  EXPECT_EQ(last, 1);
}

TEST(ConnectString, KeywordLookup) {
  char buf[16];
  // Keywords match in any case, and the return value is the length copied.
  EXPECT_EQ(ReadKeywordFromUsrConnectString("TYPE", "", buf, sizeof buf, "DSN=a;type=oracle;UID=u"), 6);
  EXPECT_STREQ(buf, "oracle");
  // Blanks around the keyword are allowed, and the value keeps its leading blank.
  EXPECT_EQ(ReadKeywordFromUsrConnectString("UID", "", buf, sizeof buf, "DSN=a; UID  = me x;PWD=p"), 5);
  EXPECT_STREQ(buf, " me x");
  // Only a whole keyword matches, so "UIDX" and "UID-" fall back to the default and its length.
  EXPECT_EQ(ReadKeywordFromUsrConnectString("UID", "dflt", buf, sizeof buf, "UIDX=1;UID-=2"), 4);
  EXPECT_STREQ(buf, "dflt");
  // With no match and a null default, the answer is 0.
  EXPECT_EQ(ReadKeywordFromUsrConnectString("UID", nullptr, buf, sizeof buf, "XUID=1"), 0);
  EXPECT_EQ(ReadKeywordFromUsrConnectString("UID", "d", buf, sizeof buf, "UID=;x"), 1);  // empty value
  EXPECT_EQ(ReadKeywordFromUsrConnectString("UID", "", buf, sizeof buf, "XUID=1;UID=2"), 1);
  EXPECT_STREQ(buf, "2");
  char small[4];
  // A 4-byte buffer takes three characters and the terminator.
  EXPECT_EQ(ReadKeywordFromUsrConnectString("K", "", small, sizeof small, "K=abcdef"), 3);
  EXPECT_STREQ(small, "abc");
}

TEST(ConnectString, MaskingKeepsLengthsAndSeparators) {
  char cs[] = "DSN=sales;PWD=secret;UID=bob;XUID=keep; User Id = ann;password=x;UID=again";
  HideAuthenticationDataForTracing(cs);
  // Each value character becomes '*', so lengths and separators stay. PWD, UID, User Id and
  // password match in any case, but XUID does not.
  EXPECT_STREQ(cs, "DSN=sales;PWD=******;UID=***;XUID=keep; User Id =****;password=*;UID=*****");
  HideAuthenticationDataForTracing(nullptr);
  wchar_t w[] = L"UID=bob;DSN=d;Pwd =xy";
  HideAuthenticationDataForTracingW(w);
  EXPECT_EQ(std::wstring(w), L"UID=***;DSN=d;Pwd =**");
}

// A keyword right after '=' (inside another keyword's value) qualifies too,
// and every occurrence is masked, in both forms.
TEST(ConnectString, MaskingReachesEveryOccurrenceAlsoAfterAnEquals) {
  char cs[] = "DSN=a;X=PWD=s1;PWD=s2;pwd = s3";
  HideAuthenticationDataForTracing(cs);
  // The blank before s3 is part of the value, so three stars.
  EXPECT_STREQ(cs, "DSN=a;X=PWD=**;PWD=**;pwd =***");
  wchar_t w[] = L"DSN=a;X=PWD=s1;PWD=s2;pwd = s3;A=uid=me";
  HideAuthenticationDataForTracingW(w);
  EXPECT_EQ(std::wstring(w), L"DSN=a;X=PWD=**;PWD=**;pwd =***;A=uid=**");
  // Reading a keyword's value still wants it at the start or after ';' or a blank.
  char buf[8];
  EXPECT_EQ(ReadKeywordFromUsrConnectString("PWD", "", buf, sizeof buf, "X=PWD=s1;PWD=s2"), 2);
  EXPECT_STREQ(buf, "s2");
}

// A value in braces is one value, ";" and all: masked whole, in each
// occurrence of its keyword.
TEST(ConnectString, MaskingHidesABracedValueWhole) {
  char cs[] = "DSN=a;PWD={se;cret}x;UID= {u;v};pwd={y";
  HideAuthenticationDataForTracing(cs);
  // "{se;cret}x" is ten characters up to the ';' and becomes ten stars. An unclosed "{y" is masked
  // to the end.
  EXPECT_STREQ(cs, "DSN=a;PWD=**********;UID=******;pwd=**");
  wchar_t w[] = L"PWD={se;cret};DSN=a";
  HideAuthenticationDataForTracingW(w);
  EXPECT_EQ(std::wstring(w), L"PWD=*********;DSN=a");
}

// Every value of a user name or password keyword is masked, whatever
// stands around or inside the keyword (tab, CR, LF, other control
// characters, braces, a blank inside "User Id") and wherever its value
// ends: a braced value to its first single '}', "}}" and ';' inside it
// included. A keyword after a tab inside another value is masked too.
TEST(ConnectString, MaskingHidesEveryCredentialWhateverItsKeywordLooksLike) {
  const std::string text =
      "DSN=d;UID=u1;\tPWD=s2;\r\nUID=u3;\r\nPWD=s4;PWD\t=s5;\vPWD=s6;{PWD}=s7;User\tId=s8;X=a\tpwd=s9;"
      "PWD={pa}}ss;secretTail9};Y=1";
  const std::string expected =
      "DSN=d;UID=**;\tPWD=**;\r\nUID=**;\r\nPWD=**;PWD\t=**;\vPWD=**;{PWD}=**;User\tId=**;X=a\tpwd=**;"
      "PWD=" + std::string(20, '*') + ";Y=1";
  std::string cs = text;
  HideAuthenticationDataForTracing(cs.data());
  EXPECT_EQ(cs, expected);
  // Widening each char gives the wide masker the same text.
  std::wstring w(text.begin(), text.end());
  HideAuthenticationDataForTracingW(w.data());
  EXPECT_EQ(w, std::wstring(expected.begin(), expected.end()));
}

// No reader takes "PWD secret" for a password, but a credential typed so is
// masked as well, whatever came before it.
TEST(ConnectString, MaskingHidesValuesAfterAKeywordEndedByABlankOrSemicolon) {
  char cs[] = "PWD secret;UID;me;DSN=d;X=pwd;s3;UID=PWD;s4;Pwd =xy";
  HideAuthenticationDataForTracing(cs);
  // "UID=PWD;s4" masks PWD as UID's value, then s4 as the value after "PWD;".
  EXPECT_STREQ(cs, "PWD ******;UID;**;DSN=d;X=pwd;**;UID=***;**;Pwd =**");
  wchar_t w[] = L"DSN=d;PWD secret;uid;me";
  HideAuthenticationDataForTracingW(w);
  EXPECT_EQ(std::wstring(w), L"DSN=d;PWD ******;uid;**");
}

}  // namespace
