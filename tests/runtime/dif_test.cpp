/*
 * Tests the lookup that turns a name into an application entity's presentation address, AP title,
 * qualifier, network service and transport class, read from mirodel.ini, the schema folder's
 * qvdrd.ini or a connection string. The fixture writes both files, points the info module at the
 * main one and clears the cached address list. Each test then calls dif_fetch_local or
 * dif_get_aedata and checks the filled UL_AEId, the returned code, dif_lastFailure and the trace
 * lines captured by the registered callback. The later tests call the lower-level converters and
 * the scanners of an open directory file directly.
 */
#include "src/runtime/dif.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/acse/al_trace.h"
#include "src/asn1/ul_types.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/xm.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Shared by every test through the callback; SetUp empties it, and loops that check traces per
// case empty it again.
std::vector<std::string> gLines;
// The first argument is ignored; each traced line is kept whole so traced() can search it later.
void captureLine(uint32_t, const char* text) { gLines.emplace_back(text); }

// Copies length bytes from the value's pointer, giving an empty vector when length is zero.
std::vector<uint8_t> octets(const OctStgV& v) { return {v.octets, v.octets + v.length}; }
// Copies count arcs, so an AP title with no arcs compares equal to an empty list.
std::vector<uint32_t> arcs(const ObjIdV& v) { return {v.arcs, v.arcs + v.count}; }

// A record set in a temporary working directory holding mirodel.ini and a
// schema folder with qvdrd.ini; MIRODEL_INI and HOME are unset. The lines
// the application layer's module traces are captured.
class Directory : public RecordSetTest {
 protected:
  // The base SetUp runs first because dir_ and the working directory come from the sandbox the
  // base prepares.
  void SetUp() override {
    RecordSetTest::SetUp();
    fs::create_directories(dir_ / "schema");
    tree_ = _xm_allocTree(nullptr);

    // The flag is saved here and put back in TearDown, so setting it to 1 does not leak into other
    // tests.
    savedHeader_ = bConfigInfoTraced;
    bConfigInfoTraced = 1;
    ASSERT_EQ(tm_init(1), 1);
    al_comTMHandle = tm_open("AL  : ", "al");
    // A mask of 0xFF lets every level of the application layer's handle through to captureLine.
    tm_setMask(al_comTMHandle, 0xFF);
    ASSERT_EQ(tm_register(1024, captureLine), 1);
    gLines.clear();
  }
  void TearDown() override {
    // Runs in the reverse order of SetUp: shuts the trace module down before clearing the output
    // hook and the handle, so later tests start without this fixture's callback.
    tm_shutdown();
    tmOutFunc = nullptr;
    al_comTMHandle = -1;
    bConfigInfoTraced = savedHeader_;
    RecordSetTest::TearDown();
  }
  // mirodel.ini with `extra` after its [COMMON] section, and qvdrd.ini.
  void configure(const std::string& extra, const std::string& drd = "") {
    // Schemapath ends with a slash because the schema folder's qvdrd.ini is named relative to it;
    // `extra` follows [COMMON], so it can add [SERVER] or [CLIENT] sections.
    std::ofstream("mirodel.ini") << "[COMMON]\nqv_root=/opt/q\nSchemapath=" << (dir_ / "schema").string() << "/\n"
                                 << extra;
    std::ofstream(dir_ / "schema/qvdrd.ini") << drd;
    // Points the info module at the file just written; the relative name resolves in the sandbox's
    // working directory.
    ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "./mirodel.ini"), 1);
    // Called after every rewrite, so a loop's later case never starts with addresses cached by an
    // earlier one.
    QvResetCachedAddrList();
  }
  // Matches a substring of any captured line, so an expected text need not include the module's
  // prefix.
  bool traced(const std::string& text) const {
    for (const std::string& l : gLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME"};
  // Declared after sandbox_, so the reference is bound only once the sandbox exists.
  const fs::path& dir_ = sandbox_.dir();
  XmTree* tree_ = nullptr;
  int32_t savedHeader_ = 0;
  // Reused by every call within a test; each lookup refills it.
  UL_AEId ae_{};
};

TEST_F(Directory, ServerEntryFromTheMainConfiguration) {
  configure("[SERVER]\nport=3000\n");
  ASSERT_EQ(dif_fetch_local(tree_, "qvserver", &ae_, nullptr), DIF_OK);
  const UL_Paddress& pa = ae_.pAddress;
  // Port 3000 is 0x0BB8, so the transport selector is the two bytes 0x0B, 0xB8.
  EXPECT_EQ(pa.mask, UL_PADDR_PSEL | UL_PADDR_SSEL | UL_PADDR_TSEL);
  EXPECT_EQ(octets(pa.tSel), (std::vector<uint8_t>{0x0B, 0xB8}));
  EXPECT_EQ(octets(pa.pSel), (std::vector<uint8_t>{0x44, 0xBB}));
  EXPECT_EQ(octets(pa.sSel), (std::vector<uint8_t>{0x44, 0xCC}));
  ASSERT_EQ(pa.nAddrs.count, 1u);
  // The cast reads the first link as the entry, which relies on links being the entry's first
  // member.
  const auto* node = reinterpret_cast<const UL_NaddrEntry*>(pa.nAddrs.links.next);
  // The list is circular: the only node's next pointing back to the head proves it holds one
  // address.
  EXPECT_EQ(node->links.next, &pa.nAddrs.links);
  EXPECT_EQ(octets(node->addr), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(ae_.mask, UL_AEID_APTITLE | UL_AEID_AEQUAL | UL_AEID_NSERVICE | UL_AEID_TCLASS);
  EXPECT_EQ(ae_.apTitle.kind, UL_TITLE_OBJID);
  EXPECT_EQ(arcs(ae_.apTitle.objId), (std::vector<uint32_t>{1, 3, 9999, 42, 7}));
  EXPECT_EQ(ae_.aeQual.kind, UL_QUAL_INTEGER);
  EXPECT_EQ(ae_.aeQual.integer, 0);
  EXPECT_EQ(ae_.nService, 0);
  EXPECT_EQ(ae_.tClass, 4);
}

// Worked values: 0x1F90 and 0X1f90 both give 8080; "010" is read as decimal 10, not octal 8;
// "port" gives zero and the lookup still succeeds.
TEST_F(Directory, PortTextsInDecimalAndHexadecimal) {
  const struct {
    const char* port;
    std::vector<uint8_t> tsel;
  } cases[] = {
      {"0x1F90", {0x1F, 0x90}}, {"0X1f90", {0x1F, 0x90}}, {"5000", {0x13, 0x88}},
      {"010", {0x00, 0x0A}},    {"port", {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    configure(std::string("[SERVER]\nport=") + c.port + "\n");
    ASSERT_EQ(dif_fetch_local(tree_, "qvserver", &ae_, nullptr), DIF_OK) << c.port;
    EXPECT_EQ(octets(ae_.pAddress.tSel), c.tsel) << c.port;
  }
}

TEST_F(Directory, ClientEntryUsesTheClientPort) {
  configure("[CLIENT]\nport=2000\n");
  ASSERT_EQ(dif_fetch_local(tree_, "qvclient", &ae_, nullptr), DIF_OK);
  // 2000 is 0x07D0.
  EXPECT_EQ(octets(ae_.pAddress.tSel), (std::vector<uint8_t>{0x07, 0xD0}));
  EXPECT_TRUE(traced("dif_get_aedata(): PORT 2000 is set for Database:qvclient\n"));
}

TEST_F(Directory, MissingPortsGiveNoEntry) {
  // The client's PORT key is present but empty, and the resource's section has an ADDRESS without
  // a PORT; all three lookups end in DIF_NO_ENTRY.
  configure("[CLIENT]\nport=\n", "[sales]\nADDRESS=10.0.0.1\n");
  EXPECT_EQ(dif_fetch_local(tree_, "qvserver", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): PORT is not set for Server:qvserver\n"));
  EXPECT_EQ(dif_fetch_local(tree_, "qvclient", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): PORT is not set for Client:qvclient\n"));
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): PORT is not set for Database:sales\n"));
}

// A resource's PORT is a whole number from 1 to 65535 (in the file or in
// the connection string): anything else is refused, and the lookup says
// why to its caller until the next lookup. Files with CR LF line ends read
// as any other.
TEST_F(Directory, ResourcePortThatIsNoPortIsRefusedAndSaysWhy) {
  const struct {
    const char* drd;
    const char* connect;
    const char* failure;  // "" when the lookup succeeds
  } cases[] = {
      {"[sales]\nPORT=abc\nADDRESS=10.0.0.1\n", nullptr, "PORT abc is not a number from 1 to 65535"},
      {"[sales]\nPORT=44419abc\nADDRESS=10.0.0.1\n", nullptr, "PORT 44419abc is not a number from 1 to 65535"},
      {"[sales]\nPORT=70000\nADDRESS=10.0.0.1\n", nullptr, "PORT 70000 is not a number from 1 to 65535"},
      {"[sales]\nPORT=0\nADDRESS=10.0.0.1\n", nullptr, "PORT 0 is not a number from 1 to 65535"},
      {"[sales]\nADDRESS=10.0.0.1\n", "PORT=x1;ADDRESS=10.0.0.1", "PORT x1 is not a number from 1 to 65535"},
      {"[sales]\r\nPORT=44419\r\nADDRESS=10.0.0.1\r\n", nullptr, ""},
      {"[sales]\nPORT=0xAD83\nADDRESS=10.0.0.1\n", nullptr, ""},
  };
  for (const auto& c : cases) {
    configure("", c.drd);
    // Cleared per case so traced() cannot match a line from an earlier case.
    gLines.clear();
    const int32_t r = dif_fetch_local(tree_, "sales", &ae_, c.connect);
    EXPECT_STREQ(dif_lastFailure(), c.failure) << c.drd;
    // Both successful cases give 44419, written once in decimal with CR LF line ends and once as
    // 0xAD83.
    if (c.failure[0] == '\0') {
      EXPECT_EQ(r, DIF_OK) << c.drd;
      EXPECT_EQ(octets(ae_.pAddress.tSel), (std::vector<uint8_t>{0xAD, 0x83})) << c.drd;
    } else {
      EXPECT_EQ(r, DIF_BAD_VALUE) << c.drd;
      // Cuts the port text out of the failure message: for "PORT 44419abc is not…" it takes from
      // index 5 up to " is", giving "44419abc".
      const std::string port = std::string(c.failure).substr(5, std::string(c.failure).find(" is") - 5);
      EXPECT_TRUE(traced("dif_get_aedata(): PORT " + port + " of Database:sales is not a number from 1 to 65535\n"))
          << c.drd;
    }
  }
}

// A PORT given empty, in the resource's section or in the connection
// string, is named to the caller; one given nowhere is only traced.
TEST_F(Directory, EmptyPortIsNamed) {
  // Every case ends in DIF_NO_ENTRY; only the failure text differs. "Y=PORT=" is the key Y, not
  // PORT, and [other] says nothing for sales, so those two leave the failure empty.
  const struct {
    const char* drd;
    const char* connect;
    const char* failure;
  } cases[] = {
      {"[sales]\nPORT=\nADDRESS=10.0.0.1\n", nullptr, "PORT is empty"},
      {"[sales]\nPORT=  \nADDRESS=10.0.0.1\n", "DSN=x", "PORT is empty"},
      {"[sales]\nADDRESS=10.0.0.1\n", "DSN=x;PORT=;ADDRESS=10.0.0.1", "PORT is empty"},
      {"[sales]\nADDRESS=10.0.0.1\n", "DSN=x;Y=PORT=", ""},
      {"[other]\nPORT=1\n", nullptr, ""},
  };
  for (const auto& c : cases) {
    configure("", c.drd);
    EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, c.connect), DIF_NO_ENTRY) << c.drd;
    EXPECT_STREQ(dif_lastFailure(), c.failure) << c.drd;
  }
}

// With bit 1 of AddressSelection each address is connected at the port
// plus its place in the list: a port that takes the last place past 65535
// is refused, naming PORT and AddressSelection.
TEST_F(Directory, SteppedPortPastTheLastPortIsRefused) {
  // Worked values: selection 2 has bit 1 set, so with 2 addresses the last is at 65535+1=65536,
  // refused. Selection 3 with 4 addresses gives 65533+3=65536. With one address, with selection 1
  // (bit 1 clear) or with selection 0, there is no step past 65535.
  const struct {
    const char* selection;
    const char* port;
    const char* addresses;
    const char* failure;
  } cases[] = {
      {"2", "65535", "10.0.0.1 10.0.0.2",
       "PORT 65535 with AddressSelection 2 takes the last of 2 addresses to port 65536, past 65535"},
      {"3", "65533", "10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4",
       "PORT 65533 with AddressSelection 3 takes the last of 4 addresses to port 65536, past 65535"},
      {"2", "65534", "10.0.0.1 10.0.0.2", ""},
      {"2", "65535", "10.0.0.1", ""},
      {"1", "65535", "10.0.0.1 10.0.0.2", ""},
      {"0", "0xFFFF", "10.0.0.1 10.0.0.2", ""},
  };
  for (const auto& c : cases) {
    configure(std::string("[CLIENT]\nAddressSelection=") + c.selection + "\n",
              std::string("[sales]\nPORT=") + c.port + "\nADDRESS=" + c.addresses + "\n");
    const int32_t r = dif_fetch_local(tree_, "sales", &ae_, nullptr);
    EXPECT_STREQ(dif_lastFailure(), c.failure) << c.selection << " " << c.port << " " << c.addresses;
    EXPECT_EQ(r, c.failure[0] == '\0' ? DIF_OK : DIF_BAD_VALUE) << c.port << " " << c.addresses;
  }
}

TEST_F(Directory, ResourceAddressesBecomeOneNetworkAddressWithBlankSeparators) {
  // 5000 is 0x1388; the two dotted addresses become one network address value.
  configure("", "[sales]\nPORT=5000\nADDRESS=10.0.0.1 10.0.0.2\n");
  ASSERT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_OK);
  EXPECT_EQ(octets(ae_.pAddress.tSel), (std::vector<uint8_t>{0x13, 0x88}));
  const auto* node = reinterpret_cast<const UL_NaddrEntry*>(ae_.pAddress.nAddrs.links.next);
  // The blank between the addresses stays in the value as the byte 0x20.
  EXPECT_EQ(octets(node->addr), (std::vector<uint8_t>{10, 0, 0, 1, 0x20, 10, 0, 0, 2}));
  EXPECT_TRUE(traced("dif_get_aedata(): PORT 5000 is set for Database:sales\n"));
}

TEST_F(Directory, ResourceKeysComeFromTheConnectionStringWhenTheFileHasNone) {
  // The file's only section is [other], so PORT and ADDRESS for sales come from the connection
  // string; 0x0102 gives the bytes 1 and 2.
  configure("", "[other]\nPORT=1\n");
  ASSERT_EQ(dif_fetch_local(tree_, "sales", &ae_, "DSN=x;PORT=0x0102;ADDRESS=192.168.7.9"), DIF_OK);
  EXPECT_EQ(octets(ae_.pAddress.tSel), (std::vector<uint8_t>{0x01, 0x02}));
  const auto* node = reinterpret_cast<const UL_NaddrEntry*>(ae_.pAddress.nAddrs.links.next);
  EXPECT_EQ(octets(node->addr), (std::vector<uint8_t>{192, 168, 7, 9}));
}

TEST_F(Directory, HostNamesAreResolvedInTheirPlace) {
  char* p = nullptr;
  char* s = nullptr;
  char* n = nullptr;
  char* t = nullptr;
  char* ae = nullptr;
  char* ns = nullptr;
  char* tc = nullptr;
  configure("", "[sales]\nPORT=5000\nADDRESS=10.0.0.1   localhost 127.2\n");
  // Unlike dif_fetch_local, this returns the looked-up texts themselves rather than the converted
  // structure.
  ASSERT_EQ(dif_get_aedata(tree_, "sales", &p, &s, &n, &t, &ae, &ns, &tc, nullptr), DIF_OK);
  EXPECT_STREQ(n, "10.0.0.1 127.0.0.1 127.0.0.2");
  EXPECT_STREQ(p, "0x44BB");
  EXPECT_STREQ(s, "0x44CC");
  EXPECT_STREQ(t, "5000");
  EXPECT_STREQ(ae, "{ 1 3 9999 42 7} 0");
  EXPECT_STREQ(ns, "");
  EXPECT_STREQ(tc, "");
}

TEST_F(Directory, UnresolvableHostNameGivesNoEntry) {
  configure("", "[sales]\nPORT=5000\nADDRESS=10.0.0.1 no-such-host.invalid\n");
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): Could not convert hostname no-such-host.invalid to ip address\n"));
}

TEST_F(Directory, MissingAddressGivesNoEntry) {
  configure("", "[sales]\nPORT=5000\n");
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): ADDRESS is not set for Database:sales\n"));
}

TEST_F(Directory, ResolvedListLongerThanTheTextGivesNoEntry) {
  // 16 short names, each resolved to a longer address: 95 characters become
  // 159, more than the 127 the text holds.
  std::string list;
  for (int i = 0; i < 16; ++i) list += (i > 0 ? " " : "") + std::string("127.1");
  configure("", "[sales]\nPORT=5000\nADDRESS=" + list + "\n");
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): ADDRESS list of Database:sales does not fit in 127 characters\n"));
}

TEST_F(Directory, AddressValueLongerThanTheTextGivesNoEntryAndIsNotCached) {
  std::string list;
  // Ten addresses of 12 characters each, plus 9 blanks, come to 129 characters, more than 127.
  for (int i = 0; i < 10; ++i) list += (i > 0 ? " " : "") + std::string("10.10.10.") + std::to_string(100 + i);
  ASSERT_GT(list.size(), 127u);
  configure("", "[sales]\nPORT=5000\nADDRESS=" + list + "\n");
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY);
  EXPECT_TRUE(traced("dif_get_aedata(): ADDRESS of Database:sales is longer than 127 characters\n"));
  // The cut value is left out of the cache, so the second lookup reads the file again and fails
  // the same way.
  EXPECT_STREQ(QvGetCachedAddrList(), "");
  EXPECT_EQ(dif_fetch_local(tree_, "sales", &ae_, nullptr), DIF_NO_ENTRY) << "a cut list is never used";
}

TEST_F(Directory, EmptyNameIsRejected) {
  configure("");
  EXPECT_EQ(dif_fetch_local(tree_, "", &ae_, nullptr), DIF_BAD_VALUE);
  EXPECT_EQ(dif_fetch_local(tree_, nullptr, &ae_, nullptr), DIF_BAD_VALUE);
}

TEST_F(Directory, DottedAddressCheck) {
  const struct {
    const char* text;
    int32_t valid;
  } cases[] = {
      {"255.255.255.255", 1}, {"0.0.0.0", 1},    {"00.00.00.00", 1}, {"10.0.0.1", 1},
      {"256.1.1.1", 0},       {"299.1.1.1", 0},  {"1.2.3", 0},       {"1.2.3.4.5", 0},
      {"1.2.3.", 0},          {".1.2.3", 0},     {"1..2.3", 0},      {"1.2.3.0001", 0},
      {"1.2.3.4 ", 0},        {"a.b.c.d", 0},    {"", 0},            {"localhost", 0},
  };
  // Worked values: "00" parts pass but a four-digit "0001" does not, a trailing blank fails the
  // check, and so do missing or empty parts.
  for (const auto& c : cases) EXPECT_EQ(checkAddr(c.text), c.valid) << c.text;
  EXPECT_EQ(checkAddr(nullptr), 0);
  EXPECT_TRUE(traced("checkAddr(): '255.255.255.255' was determined to be a valid IP addess"));
  EXPECT_TRUE(traced("checkAddr(): '256.1.1.1' was determined to not be a valid IP addess"));
}

TEST_F(Directory, SelectorTexts) {
  const struct {
    const char* text;
    int32_t n;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0x44BB", 2, {0x44, 0xBB}}, {"44bb", 2, {0x44, 0xBB}},   {"0X0a1B", 2, {0x0A, 0x1B}},
      {"\"AB\"", 2, {'A', 'B'}},   {"\"A B\"x", 3, {'A', ' ', 'B'}}, {"\"open", 4, {'o', 'p', 'e', 'n'}},
      {"0x", 0, {}},               {"0x44B", -1, {}},           {"0x4G", -1, {}},
      {"44 BB", -1, {}},
  };
  for (const auto& c : cases) {
    uint8_t out[kDifTextSize] = {};
    // The result is the byte count: hex digits with or without 0x, or a quoted text up to its
    // closing quote. An unclosed quote takes the rest of the text and "\"A B\"x" ignores what
    // follows the quote. An odd digit count, a non-hex digit or an inner blank gives -1, and "0x"
    // gives 0.
    ASSERT_EQ(DIFcvt_val(c.text, out, sizeof out), c.n) << c.text;
    if (c.n > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + c.n), c.bytes) << c.text;
    }
  }
  uint8_t small[2];
  // Three bytes do not fit the two-byte buffer, so both forms give -1 rather than a cut value.
  EXPECT_EQ(DIFcvt_val("0x112233", small, sizeof small), -1);
  EXPECT_EQ(DIFcvt_val("\"abc\"", small, sizeof small), -1);
  EXPECT_EQ(DIFhexval('f'), 15);
  EXPECT_EQ(DIFhexval('g'), -1);
}

TEST_F(Directory, PresentationAddressConversion) {
  UL_Paddress pa{};
  // Either selector failing to convert, an empty address list, or one address failing the dotted
  // check refuses the whole address.
  EXPECT_EQ(DIFfetch_local_addr(tree_, "0x44B", "0x44CC", "1.2.3.4", "1", &pa), DIF_BAD_VALUE);
  EXPECT_EQ(DIFfetch_local_addr(tree_, "0x44BB", "zz", "1.2.3.4", "1", &pa), DIF_BAD_VALUE);
  EXPECT_EQ(DIFfetch_local_addr(tree_, "", "", "", "1", &pa), DIF_BAD_VALUE);
  EXPECT_EQ(DIFfetch_local_addr(tree_, "", "", "1.2.3.4 5.6.7", "1", &pa), DIF_BAD_VALUE);
  EXPECT_EQ(DIFfetch_local_addr(tree_, "", "", "1.2.3.x", "1", &pa), DIF_BAD_VALUE);

  // Leading and trailing blanks are dropped and a run of blanks collapses to one 0x20; with both
  // selectors empty no selector bit is set.
  ASSERT_EQ(DIFfetch_local_addr(tree_, "", "", " 1.2.3.4  5.6.7.8 ", "", &pa), DIF_OK);
  EXPECT_EQ(pa.mask, 0u);
  const auto* node = reinterpret_cast<const UL_NaddrEntry*>(pa.nAddrs.links.next);
  EXPECT_EQ(octets(node->addr), (std::vector<uint8_t>{1, 2, 3, 4, 0x20, 5, 6, 7, 8}));

  // pa is reused, so this case also shows that the mask is set afresh to carry only the
  // presentation bit.
  ASSERT_EQ(DIFfetch_local_addr(tree_, "\"P\"", "", "1.2.3.4", "", &pa), DIF_OK);
  EXPECT_EQ(pa.mask, UL_PADDR_PSEL);
  EXPECT_EQ(octets(pa.pSel), (std::vector<uint8_t>{'P'}));
}

// Text before the opening brace is skipped, and an arc can reach 4294967295. A qualifier of -1
// leaves AEQUAL out of the mask, and empty braces leave APTITLE out. A missing brace, a
// non-numeric arc, an arc past 32 bits, or a missing, non-numeric or overflowing qualifier gives
// DIF_BAD_VALUE.
TEST_F(Directory, AeTitleTexts) {
  const struct {
    const char* text;
    int32_t result;
    std::vector<uint32_t> arcs;
    int64_t qualifier;
    uint32_t mask;
  } cases[] = {
      {"{ 1 3 9999 42 7} 0", DIF_OK, {1, 3, 9999, 42, 7}, 0, UL_AEID_APTITLE | UL_AEID_AEQUAL},
      {"x {4294967295}\t12", DIF_OK, {4294967295u}, 12, UL_AEID_APTITLE | UL_AEID_AEQUAL},
      {"{1 2} -1", DIF_OK, {1, 2}, -1, UL_AEID_APTITLE},
      {"{ } 3", DIF_OK, {}, 3, UL_AEID_AEQUAL},
      {"1 2} 0", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 2 0", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 x} 0", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 4294967296} 0", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 2}", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 2} q", DIF_BAD_VALUE, {}, 0, 0},
      {"{1 2} 99999999999", DIF_BAD_VALUE, {}, 0, 0},
  };
  for (const auto& c : cases) {
    UL_APTitle title{};
    UL_AEQual qual{};
    uint32_t mask = 0;
    ASSERT_EQ(DIFfetch_local_aetitle(tree_, c.text, &mask, &title, &qual), c.result) << c.text;
    if (c.result != DIF_OK) continue;
    EXPECT_EQ(mask, c.mask) << c.text;
    EXPECT_EQ(title.kind, UL_TITLE_OBJID);
    EXPECT_EQ(arcs(title.objId), c.arcs) << c.text;
    EXPECT_EQ(qual.kind, UL_QUAL_INTEGER);
    EXPECT_EQ(qual.integer, c.qualifier) << c.text;
  }
}

TEST_F(Directory, NetworkServiceAndTransportClassTexts) {
  // Starting at -9 shows that an empty network service text writes 0, not just leaves the value
  // alone.
  int32_t v = -9;
  EXPECT_EQ(DIFfetch_local_nserv(tree_, "", &v), DIF_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(DIFfetch_local_nserv(tree_, "2", &v), DIF_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(DIFfetch_local_nserv(tree_, "3", &v), DIF_BAD_VALUE);
  // A non-numeric transport class gives 4; "0" is accepted, while 5 and -1 are refused.
  EXPECT_EQ(DIFfetch_local_tclass(tree_, "abc", &v), DIF_OK);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(DIFfetch_local_tclass(tree_, "0", &v), DIF_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(DIFfetch_local_tclass(tree_, "5", &v), DIF_BAD_VALUE);
  EXPECT_EQ(DIFfetch_local_tclass(tree_, "-1", &v), DIF_BAD_VALUE);
}

TEST_F(Directory, DirectoryFileScanners) {
  {
    std::ofstream f("dir.txt");
    // Holds a comment, an empty line, a blank-only line, a near-miss name, the wanted entry with
    // leading whitespace and a tab, and two title lines.
    f << "# comment\n\n   \nqvserverX {9} 1\n  qvserver\t{1 3 9999 42 7} 0\n{1 2 3} 5\n{1 2} 7\n";
  }
  char buffer[kDifTextSize];
  FILE* f = std::fopen("dir.txt", "r");
  ASSERT_NE(f, nullptr);
  // qvserverX does not match qvserver, so the name must stand whole; the buffer keeps the matched
  // line with its leading blanks.
  EXPECT_EQ(DIFpass_to_after_entry("qvserver", f, buffer), 1);
  EXPECT_EQ(std::strncmp(buffer, "  qvserver\t", 11), 0);
  // Reading on from after qvserver finds no qvclient before end of file, giving 0.
  EXPECT_EQ(DIFpass_to_after_entry("qvclient", f, buffer), 0);
  std::rewind(f);
  // An empty name matches the first line that is not a comment or blank.
  EXPECT_EQ(DIFpass_to_after_entry("", f, buffer), 1);
  EXPECT_EQ(std::strncmp(buffer, "qvserverX", 9), 0);

  UL_AEId want{};
  uint32_t title[] = {1, 2};
  want.apTitle.kind = UL_TITLE_OBJID;
  // The object identifier is {arc count, arc array}, pointing at the local two-arc array.
  want.apTitle.objId = {2, title};
  want.aeQual.kind = UL_QUAL_INTEGER;
  want.aeQual.integer = 7;
  std::rewind(f);
  // {1 2 3} 5 differs in arcs and is passed over; the buffer holds the matching line, newline
  // included.
  EXPECT_EQ(DIFpass_to_after_title(&want, f, buffer), DIF_OK);
  EXPECT_STREQ(buffer, "{1 2} 7\n");
  want.aeQual.integer = 8;
  std::rewind(f);
  // Qualifier 8 matches no line, so the scan reaches end of file and reports DIF_BAD_VALUE.
  EXPECT_EQ(DIFpass_to_after_title(&want, f, buffer), DIF_BAD_VALUE);
  std::fclose(f);

  const char* text = " 12 7}";
  // Each call reads one number and moves the text past it; at the closing brace it gives -1 and
  // leaves the text pointing at the brace.
  EXPECT_EQ(getObjId(&text), 12);
  EXPECT_EQ(getObjId(&text), 7);
  EXPECT_EQ(getObjId(&text), -1);
  EXPECT_STREQ(text, "}");
}

}  // namespace
