/*
 * Checks how the RDA client builds its per-thread configuration record from a mirodel.ini file.
 * Each fixture test writes an INI file into a sandboxed directory and calls createConfInfo or
 * RDA_cliIniParse. It then inspects the record returned by QvGetRdaCliConfInfo together with the
 * process globals that the fill may change: the trace table masks, SessPollWaitTime and
 * iKeepSocketAlive. The fixture saves those globals in SetUp and restores them in TearDown, so
 * tests can overwrite them freely. Two plain tests pin the trace table layout and the word-by-word
 * parsing of trace masks.
 */
#include "src/rdaclient/rdacli_conf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/acse/al_trace.h"
#include "src/asn1/ber_runtime.h"
#include "src/asn1/ul_types.h"
#include "src/presentation/ps_trace.h"
#include "src/rda/rda_oid.h"
#include "src/rda/rda_trace.h"
#include "src/rdaclient/clicnf.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/xm.h"
#include "src/session/session.h"
#include "src/session/tp0addr.h"
#include "src/session/tpi.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Walks the record's circular user ring from its sentinel `users` back round to itself. The
// reinterpret_cast uses each link's address as the RdaUser's address, so the link must sit at the
// start of RdaUser.
std::vector<std::string> users(const RdaCliConfInfo* c) {
  std::vector<std::string> names;
  for (const RdaCliLink* l = c->users.next; l != &c->users; l = l->next)
    names.emplace_back(reinterpret_cast<const RdaUser*>(l)->name);
  return names;
}

// A record set in a temporary working directory with MIRODEL_INI and HOME
// unset; the trace table's masks and the transport globals the
// configuration sets are put back afterwards.
class ClientConf : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    // Saves every module row, leaving out the terminating empty row, so the tests may overwrite
    // traceTBL masks directly.
    for (int i = 0; i < kTraceTblModules; ++i) savedMasks_[i] = traceTBL[i].mask;
    savedPoll_ = SessPollWaitTime;
    savedKeepAlive_ = iKeepSocketAlive;
  }
  void TearDown() override {
    // The default allocator is put back before deleteConfInfo, whatever allocator a test
    // installed.
    xm_setDefaultAlloc(XM_malloc, XM_free);
    deleteConfInfo();
    for (int i = 0; i < kTraceTblModules; ++i) traceTBL[i].mask = savedMasks_[i];
    SessPollWaitTime = savedPoll_;
    iKeepSocketAlive = savedKeepAlive_;
    RecordSetTest::TearDown();
  }
  void configure(const std::string& text) {
    // The COMMON header comes first, so any text before the test's first section header lands in
    // COMMON. For example, SessPollWaitTime=9 in RecordIsFilledFromTheConfiguration is read from
    // COMMON.
    std::ofstream("mirodel.ini") << "[COMMON]\nqv_root=/opt/q\n" << text;
    // The INI path is relative, so it resolves inside the sandbox's temporary working directory.
    ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "./mirodel.ini"), 1);
  }
  // Reads the process-wide table, not a record's own copy of it.
  uint32_t mask(int row) const { return traceTBL[row].mask; }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME"};
  std::array<uint32_t, kTraceTblModules> savedMasks_{};
  int32_t savedPoll_ = 0;
  int32_t savedKeepAlive_ = 0;
};

TEST(TraceTable, FourteenModulesEndedByAnEmptyRow) {
  const struct {
    const char* prefix;
    const char* option;
    TmHandle* handle;
  } want[] = {
      {"CLI : ", "cli", &rda_cliTMHandle},   {"XM  : ", "xm", &xm_modCB},
      {"RTP : ", "rtp", &rtp_TM_handle},     {"PRES: ", "pres", &ps_TM_handle},
      {"SESS: ", "sess", &sess_TM_handle},   {"AL  : ", "al", &al_comTMHandle},
      {"RDA : ", "rda", &rda_comTMHandle},   {"SUR : ", "sur", &rda_surTMHandle},
      {"AE  : ", "ae", &rda_aeTMHandle},     {"SAO : ", "sao", &rda_saoTMHandle},
      {"SACF: ", "sacf", &rda_sacfTMHandle}, {"RASE: ", "rase", &rda_aseTMHandle},
      {"ACSE: ", "acse", &ac_aseTMHandle},   {"ALL: ", "All", &rda_AllTMHandle},
  };
  // The loop indexes `want` up to kTraceTblModules, so that constant must not exceed the 14 rows
  // listed.
  for (int i = 0; i < kTraceTblModules; ++i) {
    EXPECT_STREQ(traceTBL[i].prefix, want[i].prefix) << i;
    EXPECT_STREQ(traceTBL[i].optName, want[i].option) << i;
    EXPECT_EQ(traceTBL[i].handle, want[i].handle) << i;
  }
  // The row at index kTraceTblModules is the all-null terminator that ends any walk of the table.
  EXPECT_EQ(traceTBL[kTraceTblModules].prefix, nullptr);
  EXPECT_EQ(traceTBL[kTraceTblModules].optName, nullptr);
  EXPECT_EQ(traceTBL[kTraceTblModules].handle, nullptr);
  EXPECT_EQ(traceTBL[kTraceTblModules].mask, 0u);
}

TEST_F(ClientConf, NewRecordCarriesTheBuiltInDefaults) {
  RdaCliConfInfo* c = allocConfInfo();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->error, 0u);
  // The record is allocated as an item of its own tree, and that tree is what _xm_freeTree
  // releases at the end.
  EXPECT_EQ(c->tree, xm_getParentOfItem(c));
  EXPECT_EQ(c->localAE, nullptr);
  EXPECT_STREQ(c->transport, "TP4");
  EXPECT_EQ(c->numBuffers, 10u);
  EXPECT_EQ(c->bufferSize, 1024u);
  EXPECT_EQ(c->fetchBlockSize, 10u);
  EXPECT_EQ(c->traceOutput, nullptr);
  EXPECT_EQ(c->logClose, 0u);
  EXPECT_EQ(c->traceTbl, traceTBL);
  EXPECT_EQ(c->users.next, &c->users);
  EXPECT_EQ(c->users.prev, &c->users);
  EXPECT_EQ(c->userCount, 0u);
  EXPECT_EQ(c->rspTimeOut, 0u);
  const SrvrInfo& s = c->defaultServer;
  EXPECT_EQ(s.links.next, &s.links);
  EXPECT_STREQ(s.serverName, "defaultServer");
  EXPECT_EQ(s.control, 1u);
  EXPECT_EQ(s.fuMask, 236u);
  EXPECT_EQ(s.conformLevel, rda_xopenIntegrityYes);
  EXPECT_EQ(s.charSet, rda_xopenChar8859_1);
  EXPECT_EQ(s.usageMode, 1u);
  EXPECT_EQ(s.rsrcName, nullptr);
  _xm_freeTree(c->tree);
}

TEST_F(ClientConf, RecordIsFilledFromTheConfiguration) {
  configure(
      "SessPollWaitTime=9\nFETCHBLOCK_SIZE=50\nLogFileClose=1\n"
      "[CLIENT]\nport=2000\nNUM_OF_BUFFERS=7\nBUFFER_SIZE=4096\nRESPONSE_TIME_OUT=30\nTraceFile=/tmp/cli.log\n");
  // These values differ from what the configuration gives, so the later checks prove that a
  // FIRST-mode fill writes both globals.
  SessPollWaitTime = 1000;
  iKeepSocketAlive = 0;
  uint32_t err = 77;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  // err is preset to 77 to show that success leaves the error out-parameter alone.
  EXPECT_EQ(err, 77u) << "untouched on success";
  RdaCliConfInfo* c = QvGetRdaCliConfInfo();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(getRdaCliTLS(0)->confInfo, c);
  EXPECT_EQ(c->error, 0u);
  // A CLIENT port turns the transport from the built-in TP4 into TP0TCP.
  EXPECT_STREQ(c->transport, "TP0TCP");
  EXPECT_EQ(c->numBuffers, 7u);
  EXPECT_EQ(c->bufferSize, 4096u);
  EXPECT_EQ(c->fetchBlockSize, 50u);
  EXPECT_EQ(c->rspTimeOut, 30u);
  EXPECT_STREQ(c->traceOutput, "/tmp/cli.log");
  EXPECT_EQ(c->logClose, 1u);
  // One fill adds two users of the same name, each with its own copy of the name string, as the
  // next check shows.
  EXPECT_EQ(users(c), (std::vector<std::string>{"qvclient", "qvclient"}));
  EXPECT_EQ(c->userCount, 2u);
  EXPECT_NE(reinterpret_cast<RdaUser*>(c->users.next)->name, reinterpret_cast<RdaUser*>(c->users.prev)->name)
      << "each user has its own copy";
  // A fresh record names its default server "defaultServer", but after a fill both name fields are
  // empty strings.
  EXPECT_STREQ(c->defaultServer.serverName, "");
  EXPECT_STREQ(c->defaultServer.rsrcName, "");
  EXPECT_EQ(c->defaultServer.control, 1u);
  EXPECT_EQ(c->defaultServer.fuMask, 236u);
  EXPECT_EQ(c->defaultServer.conformLevel, rda_xopenIntegrityYes);
  EXPECT_EQ(c->defaultServer.usageMode, 1u);
  ASSERT_NE(c->localAE, nullptr);
  // The port becomes a two-octet, big-endian transport selector: 2000 = 0x07D0, giving octets 0x07
  // and 0xD0.
  EXPECT_EQ(c->localAE->pAddress.tSel.length, 2u);
  EXPECT_EQ(c->localAE->pAddress.tSel.octets[0], 0x07);
  EXPECT_EQ(c->localAE->pAddress.tSel.octets[1], 0xD0);
  EXPECT_EQ(c->localAE->apTitle.objId.count, 5u);
  EXPECT_EQ(xm_getParentOfItem(c->localAE), c->tree);
  EXPECT_EQ(SessPollWaitTime, 9);
  EXPECT_EQ(iKeepSocketAlive, 1);
}

// A connection's own instance starts while other connections poll, connect
// and trace: its record gets its own trace levels, and the process's poll
// wait, keep-alive switch and trace table stay as the start-up set them.
TEST_F(ClientConf, ConnectionsRecordLeavesTheProcesssSettingsAlone) {
  configure("SessPollWaitTime=9\n[TraceClient]\nCLI=ERRORS|MAJOR_EV\n");
  SessPollWaitTime = 1000;
  iKeepSocketAlive = 0;
  // Every row is set to 0x100 so that any write to the process table in CONNECTION mode would
  // show.
  for (int i = 0; i < kTraceTblModules; ++i) traceTBL[i].mask = 0x100;
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_CONNECTION), 1) << err;
  RdaCliConfInfo* c = QvGetRdaCliConfInfo();
  ASSERT_NE(c, nullptr);
  // In CONNECTION mode the record gets its own copy of the trace table, allocated in the record's
  // tree, so TraceClient levels land in the copy.
  ASSERT_NE(c->traceTbl, traceTBL);
  EXPECT_EQ(xm_getParentOfItem(c->traceTbl), c->tree);
  EXPECT_EQ(c->traceTbl[0].mask, 0x18u) << "the record's own levels";
  EXPECT_EQ(c->traceTbl[0].handle, traceTBL[0].handle);
  for (int i = 0; i < kTraceTblModules; ++i) EXPECT_EQ(mask(i), 0x100u) << i;
  EXPECT_EQ(SessPollWaitTime, 1000);
  EXPECT_EQ(iKeepSocketAlive, 0);
  // NUM_OF_BUFFERS appears nowhere in the configuration and a fresh record holds 10, yet this
  // record reads 20.
  EXPECT_EQ(c->numBuffers, 20u) << "what is its own is read";
}

TEST_F(ClientConf, SecondFillAppendsTwoMoreUsers) {
  configure("");
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  // The return value 0 means success here. Parsing again appends to the existing user ring instead
  // of rebuilding it, so 2 users become 4.
  ASSERT_EQ(RDA_cliIniParse(), 0);
  EXPECT_EQ(QvGetRdaCliConfInfo()->userCount, 4u);
  EXPECT_EQ(users(QvGetRdaCliConfInfo()).size(), 4u);
}

TEST_F(ClientConf, TraceMasksFromTheTraceClientSection) {
  configure(
      "[TraceClient]\nCLI=ERRORS|MAJOR_EV\nSESS=MAX\nXM=MAX_PLUS\nRDA=errors\nAL=FATAL | SNO\n"
      "ACSE=INFO|TIMESTAMP|TRIVIA\nSUR=\nALL=F_TRACE|PARM|MINOR_EV\n");
  // RDA and SUR are preset so that unchanged values can be told apart from values the fill writes.
  traceTBL[6].mask = 0x40;  // RDA
  traceTBL[7].mask = 0x80;  // SUR
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  EXPECT_EQ(mask(0), 0x18u);    // CLI
  EXPECT_EQ(mask(1), 0xffffu);  // XM
  EXPECT_EQ(mask(4), 0x2ffu);   // SESS
  EXPECT_EQ(mask(5), 0x3u);     // AL
  // Words match case-sensitively, so "errors" sets nothing and the preset mask stays.
  EXPECT_EQ(mask(6), 0x40u) << "no word matches: unchanged";
  EXPECT_EQ(mask(7), 0x80u) << "empty value: unchanged";
  EXPECT_EQ(mask(12), 0x340u);  // ACSE
  EXPECT_EQ(mask(13), 0xa4u);   // ALL
  // Rows the section does not name get FATAL|SNO (0x3).
  for (int row : {2, 3, 8, 9, 10, 11}) EXPECT_EQ(mask(row), 0x3u) << row;
}

TEST_F(ClientConf, WithoutTheTraceClientSectionEveryMaskIsFatalAndSno) {
  configure("[CLIENT]\nport=1\n");
  for (int i = 0; i < kTraceTblModules; ++i) traceTBL[i].mask = 0x100;
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  for (int i = 0; i < kTraceTblModules; ++i) EXPECT_EQ(mask(i), 0x3u) << i;
}

TEST_F(ClientConf, MissingClientEntryFailsWithNoLocalEntity) {
  // An empty port value is enough to fail. The record is removed and its error code is reported
  // through err.
  configure("[CLIENT]\nport=\n");
  uint32_t err = 0;
  EXPECT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 0);
  EXPECT_EQ(err, 52504u);
  EXPECT_EQ(QvGetRdaCliConfInfo(), nullptr) << "the record is deleted";
}

void* failingAlloc(size_t) { return nullptr; }

TEST_F(ClientConf, NoMemoryFailsWithNoResource) {
  configure("");
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  // From here on every xm allocation returns null, so the parse fails with the record's error set,
  // and a new createConfInfo reports that same code and leaves no record.
  xm_setDefaultAlloc(failingAlloc, XM_free);
  EXPECT_EQ(RDA_cliIniParse(), 1);
  EXPECT_EQ(QvGetRdaCliConfInfo()->error, 52481u);
  EXPECT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 0);
  EXPECT_EQ(err, 52481u);
  EXPECT_EQ(QvGetRdaCliConfInfo(), nullptr);
}

TEST_F(ClientConf, RecordBelongsToTheThreadThatMadeIt) {
  configure("");
  uint32_t err = 0;
  ASSERT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  RdaCliConfInfo* mine = QvGetRdaCliConfInfo();
  ASSERT_NE(mine, nullptr);
  RdaCliConfInfo* other = mine;
  // The record is stored per thread, so a fresh thread sees none.
  std::thread([&other] { other = QvGetRdaCliConfInfo(); }).join();
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(createConfInfo(&err, RDA_CLI_MODE_FIRST), 1);
  EXPECT_NE(QvGetRdaCliConfInfo(), nullptr);
  // Only two users are listed, not four, because createConfInfo replaces the record where
  // RDA_cliIniParse appends to it.
  EXPECT_EQ(users(QvGetRdaCliConfInfo()).size(), 2u) << "a new record replaces the old one";
}

TEST(TraceMaskWords, ParsedExactlyAndOredIn) {
  const struct {
    const char* text;
    uint32_t start;
    uint32_t result;
  } cases[] = {
      {"FATAL|SNO", 0, 0x3},
      {"ERRORS|MAJOR_EV", 0, 0x18},
      {"FATAL | SNO", 0, 0x3},
      {"  PARM\tINFO  ", 0, 0x44},
      {"MAX", 0, 0x2ff},
      {"MAX_PLUS", 0, 0xffff},
      {"TIMESTAMP||F_TRACE|", 0, 0x280},
      {"errors|Fatal", 0, 0},
      {"FATALX|XFATAL|FATA", 0, 0},
      {"SNO", 0x100, 0x102},
      {"", 0x55, 0x55},
      {"FATAL_FATAL_FATAL_FATAL_|SNO", 0, 0x2},
      {"MINOR_EV|TRIVIA", 0, 0x120},
  };
  for (const auto& c : cases) {
    uint32_t m = c.start;
    // Words are separated by '|' and whitespace, with empty words skipped. A word that is not an
    // exact match adds nothing, and matches are ORed into the start value. For example, start
    // 0x100 with "SNO" gives 0x102. "FATAL_FATAL_FATAL_FATAL_" matches nothing, so only SNO's 0x2
    // is set.
    EXPECT_EQ(parseTraceMask(c.text, &m), 0) << c.text;
    EXPECT_EQ(m, c.result) << c.text;
  }
  uint32_t m = 9;
  // A null text returns 1 and leaves the mask as it was.
  EXPECT_EQ(parseTraceMask(nullptr, &m), 1);
  EXPECT_EQ(m, 9u);
}

}  // namespace
