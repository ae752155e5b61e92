// TP0 over TCP, calling side: endpoints, address choice and fallback, the
// port, the CR on the wire and the CC that opens or fails the connection.
#include <arpa/inet.h>

#include <cerrno>

#include "common/qvclock.h"
#include "src/session/tp0addr.h"
#include "tp0_fixture.h"

namespace {

class Tp0Connect : public Tp0Test {};

std::string octetHex(uint8_t o) { return toHex(std::string(1, static_cast<char>(o))); }

TEST_F(Tp0Connect, TheCrAsksForTheSizeAndNamesBothSelectors) {
  // Socket 7, local selector 00 01, called selector 13 88, size 2048.
  TCEP e{};
  e.socket = 7;
  e.tpduSize = 2048;
  const uint8_t local[2] = {0x00, 0x01};
  const uint8_t called[2] = {0x13, 0x88};
  tp0tcp_buildCR(&e, local, called);
  EXPECT_EQ(toHex(std::string(reinterpret_cast<const char*>(e.header) + 4, 18)),
            "11 E0 00 00 07 00 00 C1 02 00 01 C2 02 13 88 C0 01 0B");

  // On the wire, with its TPKT header, from the socket the connection got.
  Listener l;
  Smachine* s = calling(l.port());
  ASSERT_EQ(TCONreq(s), 0u);
  PeerFd peer = l.accept();
  const std::string cr = peer.readTpkt();
  const int sock = tcep(s)->socket;
  EXPECT_EQ(toHex(cr), "03 00 00 16 11 E0 00 00 " + octetHex(sock & 0xFF) + " " + octetHex((sock >> 8) & 0xFF) +
                           " 00 C1 02 00 01 C2 02 " + octetHex(l.port() >> 8) + " " + octetHex(l.port() & 0xFF) +
                           " C0 01 0B");
  EXPECT_EQ(tcep(s)->state, kTcepCrSent);
  EXPECT_EQ(s->texp, 0);
}

TEST_F(Tp0Connect, TheSizeAskedForIsTheSizeItsCodeStandsFor) {
  struct Case {
    uint32_t configured;
    uint32_t asked;
    const char* code;
  };
  const Case cases[] = {{2048, 2048, "0B"}, {3000, 2048, "0B"}, {65531, 65531, "FF"}, {100, 128, "07"}};
  for (const Case& c : cases) {
    QvGetStpParams()->tpduSize = c.configured;
    Listener l;
    Smachine* s = calling(l.port());
    ASSERT_EQ(TCONreq(s), 0u);
    PeerFd peer = l.accept();
    const std::string cr = peer.readTpkt();
    EXPECT_EQ(toHex(cr.substr(21)), c.code) << c.configured;
    EXPECT_EQ(tcep(s)->tpduSize, c.asked) << c.configured;
  }
}

TEST_F(Tp0Connect, ATwentyFirstConnectionIsRefused) {
  Listener l;
  for (int i = 0; i < kTcepCount; ++i) {
    Smachine* s = calling(l.port());
    ASSERT_EQ(TCONreq(s), 0u) << i;
    EXPECT_EQ(s->tcepId, i);
  }
  const int fds = openFds();
  Smachine* s = calling(l.port());
  EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
  EXPECT_TRUE(traced("TP0:\tConnect request failed.\n\tToo many connections.\n"));
  EXPECT_EQ(s->tcepId, -1);
  EXPECT_EQ(tls()->tp0.activeCount, 20u);
  EXPECT_EQ(openFds(), fds);
}

struct Attempt {
  std::string address;
  uint16_t port;
  bool operator==(const Attempt&) const = default;
};
std::vector<Attempt> gAttempts;

int refuseAll(int, const sockaddr* a, socklen_t) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(a);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  gAttempts.push_back({text, ntohs(in->sin_port)});
  errno = ECONNREFUSED;
  return -1;
}

TEST_F(Tp0Connect, AddressesAreTriedInListOrderEachOnANewSocket) {
  gTp0Sys.connect = refuseAll;
  struct Case {
    uint32_t selection;
    uint32_t seed;  // 8257: the first draw picks the third of three
    std::vector<Attempt> tried;
  };
  const Case cases[] = {
      {0, 1, {{"10.0.0.1", 5000}, {"10.0.0.2", 5000}, {"10.0.0.3", 5000}}},
      {2, 1, {{"10.0.0.1", 5000}, {"10.0.0.2", 5001}, {"10.0.0.3", 5002}}},
      {1, 8257, {{"10.0.0.3", 5000}, {"10.0.0.1", 5000}, {"10.0.0.2", 5000}, {"10.0.0.3", 5000}}},
      {3, 8257, {{"10.0.0.3", 5002}, {"10.0.0.1", 5000}, {"10.0.0.2", 5001}, {"10.0.0.3", 5002}}},
  };
  const int fds = openFds();
  for (const Case& c : cases) {
    gAttempts.clear();
    qvsrand(c.seed);
    QvGetStpParams()->addressSelection = c.selection;
    Smachine* s = calling(5000, {{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}});
    EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
    EXPECT_EQ(gAttempts, c.tried) << "selection " << c.selection;
    EXPECT_EQ(s->tcepId, -1);
    EXPECT_EQ(tls()->tp0.activeCount, 0u);
  }
  EXPECT_EQ(openFds(), fds) << "every socket of a failed attempt is closed";
  EXPECT_TRUE(traced("TP0:\tConnect request failed.\n\tUnable to connect to remote system.\n\tconnect() failed: errno "));
  qvsrand(1);
}

// A port that the address's place takes past 65535 is never wrapped round
// to a low one: the walk stops there (the base port may come from [COMMON]
// tsapd, which the resource lookup does not see).
TEST_F(Tp0Connect, AStepPastTheLastPortEndsTheWalk) {
  gTp0Sys.connect = refuseAll;
  struct Case {
    uint32_t selection;
    uint32_t seed;  // 8257: the first draw picks the third of three
    std::vector<Attempt> tried;
  };
  const Case cases[] = {
      {2, 1, {{"10.0.0.1", 65534}, {"10.0.0.2", 65535}}},
      {3, 8257, {}},
  };
  const int fds = openFds();
  for (const Case& c : cases) {
    gAttempts.clear();
    gTraceLines.clear();
    qvsrand(c.seed);
    QvGetStpParams()->addressSelection = c.selection;
    Smachine* s = calling(65534, {{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}});
    EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
    EXPECT_EQ(gAttempts, c.tried) << "selection " << c.selection;
    EXPECT_TRUE(traced("TP0:\tConnect request failed.\n\tPort 65536 is past 65535.\n")) << c.selection;
    EXPECT_EQ(tls()->tp0.activeCount, 0u);
  }
  EXPECT_EQ(openFds(), fds) << "every socket of a failed attempt is closed";
  qvsrand(1);
}

// The longest list a resource can name (sixteen addresses) is walked to its
// last entry, each address with its place in the list added to the port
// when address selection asks for it.
TEST_F(Tp0Connect, SixteenAddressesAreTriedToTheLast) {
  gTp0Sys.connect = refuseAll;
  gAttempts.clear();
  QvGetStpParams()->addressSelection = 2;
  std::vector<std::array<uint8_t, 4>> list;
  std::vector<Attempt> expected;
  for (uint8_t k = 1; k <= 16; ++k) {
    list.push_back({10, 0, 0, k});
    expected.push_back({"10.0.0." + std::to_string(k), static_cast<uint16_t>(5000 + k - 1)});
  }
  Smachine* s = calling(5000, list);
  EXPECT_EQ(s->peerAddr.nsap.len, 79u);
  EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
  EXPECT_EQ(gAttempts, expected);
}

TEST_F(Tp0Connect, ARefusedAddressGivesWayToTheNext) {
  Listener l("127.0.0.1");
  Smachine* s = calling(l.port(), {{127, 0, 0, 2}, {127, 0, 0, 3}, {127, 0, 0, 1}});
  ASSERT_EQ(TCONreq(s), 0u);
  PeerFd peer = l.accept();
  EXPECT_GE(peer.get(), 0);
  EXPECT_EQ(peer.readTpkt().size(), 22u);
  EXPECT_TRUE(traced("TP0:\tTrying to connect using IP address 127.0.0.3\n"));
  EXPECT_EQ(s->peerAddr.nsap.len, 4u) << "the address that answered";
  EXPECT_EQ(s->peerAddr.nsap.addr[3], 1);
}

int gConnects = 0;
int gWaits = 0;

TEST_F(Tp0Connect, AConnectInProgressIsWaitedForNotRetried) {
  gConnects = 0;
  gWaits = 0;
  gTp0Sys.connect = [](int fd, const sockaddr* a, socklen_t len) {
    ++gConnects;
    if (::connect(fd, a, len) != 0 && errno != EINPROGRESS) return -1;
    errno = EINPROGRESS;  // as a connect that has not finished at once
    return -1;
  };
  gTp0Sys.poll = [](pollfd* fds, nfds_t n, int ms) {
    ++gWaits;
    return ::poll(fds, n, ms);
  };
  Listener l;
  Smachine* s = calling(l.port());
  ASSERT_EQ(TCONreq(s), 0u);
  EXPECT_EQ(gConnects, 1);
  EXPECT_EQ(gWaits, 1);

  // Nobody listening: the outcome read after the wait is the failure.
  uint16_t port = 0;
  {
    Listener gone;
    port = gone.port();
  }
  Smachine* s2 = calling(port);
  EXPECT_EQ(TCONreq(s2), kTp0ConnectFailed);
  EXPECT_EQ(s2->tcepId, -1);
}

// The connect's deadline is shared among the attempts still to make: a
// connect that the network never answers (its SYNs dropped) holds each
// address for its share, and one refused at once leaves its share to
// those after it. The clock is steered: each wait moves it by the time
// waited, as a wait that nothing ends.
int64_t gNowMicros = 0;
std::vector<int> gWaitsMs;
bool gFirstRefused = false;

TEST_F(Tp0Connect, TheConnectsDeadlineIsSharedAmongTheAttemptsLeft) {
  struct Case {
    uint32_t selection;
    uint32_t seed;     // 8257: the first draw picks the third of three
    bool firstRefused;  // 10.0.0.1 refuses at once
    std::vector<int> waits;
  };
  const Case cases[] = {
      {0, 1, false, {1000, 1000, 1000}},
      {0, 1, true, {1500, 1500}},
      {1, 8257, false, {750, 750, 750, 750}},
  };
  const QvClockFn savedClock = gQvClockHook;
  gQvClockHook = [](timeval* tv) {
    tv->tv_sec = gNowMicros / 1000000;
    tv->tv_usec = gNowMicros % 1000000;
  };
  gTp0Sys.poll = [](pollfd*, nfds_t, int ms) {
    gWaitsMs.push_back(ms);
    if (ms > 0) gNowMicros += static_cast<int64_t>(ms) * 1000;
    return 0;
  };
  for (const Case& c : cases) {
    gAttempts.clear();
    gWaitsMs.clear();
    gNowMicros = int64_t{1000000} * 1000000;
    qvsrand(c.seed);
    QvGetStpParams()->addressSelection = c.selection;
    QvGetStpParams()->connectDeadline = gNowMicros + 3000000;
    gFirstRefused = c.firstRefused;
    gTp0Sys.connect = [](int, const sockaddr* a, socklen_t len) {
      refuseAll(0, a, len);
      errno = gFirstRefused && gAttempts.back().address == "10.0.0.1" ? ECONNREFUSED : EINPROGRESS;
      return -1;
    };
    Smachine* s = calling(5000, {{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}});
    EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
    EXPECT_EQ(gWaitsMs, c.waits) << "selection " << c.selection << (c.firstRefused ? ", first refused" : "");
    EXPECT_EQ(gNowMicros, int64_t{1000000} * 1000000 + 3000000) << "the connect ends at its deadline";
    EXPECT_EQ(s->tcepId, -1);
  }
  EXPECT_TRUE(traced("connect() failed: errno " + std::to_string(ETIMEDOUT) + ", "));
  QvGetStpParams()->connectDeadline = 0;
  gQvClockHook = savedClock;
  qvsrand(1);
}

// On the wire: a host that drops the connect's SYNs (a listener whose
// accept queue is full, on 127.0.0.2) holds the connect for its share of
// the deadline, then the next address (127.0.0.1, the same port) connects.
// Without the bound the connect waits out the system's SYN retries (over
// two minutes).
TEST_F(Tp0Connect, AHostThatDropsTheConnectGivesWayToTheNextAddress) {
  Listener live("127.0.0.1");
  PeerFd dropping(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(live.port());
  ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  ASSERT_EQ(::bind(dropping.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(dropping.get(), 0), 0);
  // The queue's one place taken: a connection that is never accepted.
  PeerFd filler(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(::connect(filler.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::usleep(100000);

  // The real clock: the kernel's SYN retries follow it.
  const QvClockFn savedClock = gQvClockHook;
  gQvClockHook = nullptr;
  QvGetStpParams()->connectDeadline = QvMonoMicros() + 2000000;
  Smachine* s = calling(live.port(), {{127, 0, 0, 2}, {127, 0, 0, 1}});
  const int64_t start = QvMonoMicros();
  ASSERT_EQ(TCONreq(s), 0u);
  const int64_t spent = QvMonoMicros() - start;
  QvGetStpParams()->connectDeadline = 0;
  gQvClockHook = savedClock;
  EXPECT_EQ(s->peerAddr.nsap.addr[3], 1) << "the address that answered";
  EXPECT_GE(spent, 500000) << "127.0.0.2 answered: its SYNs were not dropped";
  EXPECT_LT(spent, 20000000);
  PeerFd peer = live.accept();
  EXPECT_EQ(peer.readTpkt().size(), 22u);
}

TEST_F(Tp0Connect, TsapdIsThePortWhateverTheSelectorHolds) {
  Listener l;
  tsapd_port = l.port();  // as the process's first start read it
  // A later start (a connection's own) reads it no more.
  configure("tsapd=1\n");
  ASSERT_EQ(tp0tcp_init(), 0u);
  EXPECT_EQ(tsapd_port, l.port());
  Smachine* s = calling(1);
  s->peerAddr.tsap.len = 0;
  ASSERT_EQ(TCONreq(s), 0u);
  PeerFd peer = l.accept();
  EXPECT_GE(peer.get(), 0);
}

TEST_F(Tp0Connect, AnEmptySelectorWithoutTsapdIsRefusedBeforeAnySocket) {
  Smachine* s = calling(1);
  s->peerAddr.tsap.len = 0;
  gTraceLines.clear();
  EXPECT_EQ(TCONreq(s), kTp0ConnectFailed);
  EXPECT_TRUE(traced("TP0:\tConnect request failed.\n\tInvalid remote port.\n"));
  EXPECT_FALSE(traced("createNewSocket() called"));
  // Nor is an empty address list taken for an address.
  Smachine* s2 = calling(5000, {});
  EXPECT_EQ(TCONreq(s2), kTp0ConnectFailed);
  EXPECT_TRUE(traced("TP0:\tConnect request failed.\n\tInvalid remote network address.\n"));
}

TEST_F(Tp0Connect, TheCcSetsTheSizeOrFailsTheConnection) {
  struct Case {
    uint8_t code;  // of the size parameter; 0: none
    bool opens;
    uint32_t size;
  };
  const Case cases[] = {{0x0A, true, 1024}, {0x0B, true, 2048}, {0, true, 2048}, {0x0C, false, 0}, {0x05, false, 0}};
  for (const Case& c : cases) {
    Listener l;
    Smachine* s = nullptr;
    PeerFd peer = connectTo(l, &s, c.code);
    gSeen.clear();
    EXPECT_EQ(do_session_queue(), 0);
    if (c.opens) {
      EXPECT_EQ(tcep(s)->state, kTcepOpen) << int(c.code);
      EXPECT_EQ(tcep(s)->tpduSize, c.size) << int(c.code);
      EXPECT_GE(tcep(s)->rcvBuf->capacity, c.size + 4) << "the receive area takes the longest packet";
      EXPECT_EQ(s->state, STA01B) << "the confirm comes with the next pass";
      (void)do_session_queue();
      EXPECT_EQ(s->state, STA02A) << int(c.code);
      tp0tcp_close_con(tcep(s));
    } else {
      EXPECT_EQ(tcep(s)->state, kTcepFailed) << int(c.code);
      EXPECT_TRUE(seenEvents().empty());
      EXPECT_EQ(do_session_queue(), -1) << "reported, and nothing left to watch";
      EXPECT_EQ(seenEvents(), std::vector<uint32_t>{SI_PAB_IND}) << int(c.code);
      EXPECT_EQ(tls()->tp0.activeCount, 0u);
      EXPECT_TRUE(peer.closedByOther());
    }
  }
}

TEST_F(Tp0Connect, ASecondCcFailsTheConnection) {
  Listener l;
  Smachine* s = nullptr;
  PeerFd peer = connectTo(l, &s);
  (void)do_session_queue();
  (void)do_session_queue();
  ASSERT_EQ(s->state, STA02A);
  s->credit = 1;
  peer.write(ccPacket(cr_));
  gSeen.clear();
  (void)do_session_queue();
  EXPECT_EQ(tcep(s)->state, kTcepFailed);
  (void)do_session_queue();
  EXPECT_EQ(seenEvents(), std::vector<uint32_t>{SI_PAB_IND});
  EXPECT_TRUE(peer.closedByOther());
}

TEST_F(Tp0Connect, ACcWithCreditBitsIsDroppedAndTheConnectionWaitsOn) {
  Listener l;
  Smachine* s = nullptr;
  PeerFd peer = connectTo(l, &s, 0x0B, 0xD1);
  EXPECT_EQ(do_session_queue(), 0);
  EXPECT_EQ(tcep(s)->state, kTcepCrSent);
  EXPECT_EQ(tcep(s)->confirmPending, 0);
  peer.write(ccPacket(cr_));
  EXPECT_EQ(do_session_queue(), 0);
  EXPECT_EQ(tcep(s)->state, kTcepOpen);
}

TEST_F(Tp0Connect, ACcParameterRunningPastTheHeaderEndsTheWalk) {
  Listener l;
  Smachine* s = calling(l.port());
  ASSERT_EQ(TCONreq(s), 0u);
  PeerFd peer = l.accept();
  const std::string cr = peer.readTpkt();
  // LI 9: the size parameter claims 5 octets where 1 is left.
  peer.write(tpkt(hex("09 D0") + cr.substr(8, 2) + hex("00 09 00 C0 05 0A")));
  (void)do_session_queue();
  EXPECT_EQ(tcep(s)->state, kTcepOpen);
  EXPECT_EQ(tcep(s)->tpduSize, 2048u);
}

}  // namespace
