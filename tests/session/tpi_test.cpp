// The transport provider interface: start-up with its fork switch and
// signal dispositions, binding, transport requests, and the event loop pass.
#include <sys/socket.h>

#include "src/session/stimer.h"
#include "tp0_fixture.h"

namespace {

// Tests the transport provider interface on the Tp0Test fixture. init_ifc decides whether the
// thread forks per connection and installs the SIGCHLD handler only then; close_ifc puts the
// earlier disposition back and closes the listening socket. s_tp_bind takes only the TP0TCP
// provider, and only once. Transmit, disconnect and do_session_queue run over real loopback
// connections, with poll, connect and timers hooked so the tests can count and steer them.
class Tpi : public Tp0Test {};

TEST_F(Tpi, AClientThreadReadsNoForkSwitchAndBindsNothing) {
  // ForkOnConnect is set only in the server section, and a client thread must not read it, so
  // forking stays off and bind opens no listening socket.
  configure("", "[SERVER]\nForkOnConnect=1\n");
  TpLocalAddr local{};
  ASSERT_EQ(init_ifc(&local), 0u);
  EXPECT_EQ(QvIsMultiProcessed(), 0u);
  EXPECT_TRUE(traced("TPI:\tRunning in Client Mode. Forking is Disabled\n"));
  EXPECT_EQ(s_tp_bind("TP0TCP", "duvik-1", nullptr), 0u);
  EXPECT_EQ(tls()->tp0.listenSocket, -1);
  EXPECT_EQ(tls()->bound, 0u);
  EXPECT_EQ(close_ifc(), 0u);
}

TEST_F(Tpi, AServerThreadTakesTheForkSwitchFromTheConfiguration) {
  struct Case {
    const char* server;
    uint32_t fork;
  };
  const Case cases[] = {
      {"", 0},
      {"[SERVER]\nForkOnConnect=0\n", 0},
      {"[SERVER]\nForkOnConnect=1\n", 1},
  };
  for (const Case& c : cases) {
    configure("", c.server);
    QvGetStpParams()->listenQLen = 255;
    TpLocalAddr local{};
    ASSERT_EQ(init_ifc(&local), 0u);
    EXPECT_EQ(QvIsMultiProcessed(), c.fork) << c.server;
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    // The handler is there exactly when forking is on, and close_ifc must remove it again in every
    // case.
    EXPECT_EQ(now.sa_handler == processTermChld_handler, c.fork == 1) << c.server;
    EXPECT_EQ(close_ifc(), 0u);
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_NE(now.sa_handler, processTermChld_handler) << "the previous disposition is back";
  }

  // A thread that makes an outgoing connection never forks afterwards.
  TpLocalAddr local{};
  ASSERT_EQ(init_ifc(&local), 0u);
  ASSERT_EQ(QvIsMultiProcessed(), 1u);
  // An empty address list makes TCONreq fail, but the outgoing attempt alone is enough to turn
  // forking off.
  Smachine* s = calling(1, {});
  EXPECT_EQ(TCONreq(s), kTpiConnectFailed);
  EXPECT_EQ(QvIsMultiProcessed(), 0u);
  EXPECT_EQ(close_ifc(), 0u);
}

TEST_F(Tpi, TheTcpProviderBindsOnceAndOnlyByItsName) {
  EXPECT_EQ(s_tp_bind("TP4", "duvik-1", nullptr), kTpiNoProvider);
  QvGetStpParams()->listenQLen = 255;
  giQuietMode = 1;
  TpLocalAddr local{};  // empty selector: a port of the system's choice
  ASSERT_EQ(init_ifc(&local), 0u);
  EXPECT_EQ(s_tp_bind("TP0TCP", "duvik-1", nullptr), 0u);
  const int listening = tls()->tp0.listenSocket;
  ASSERT_GE(listening, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ASSERT_EQ(local.tsap.len, 2u) << "the selector holds the port used";
  // The port is stored big-endian in the two selector octets, so port 5000 reads back as 0x13
  // 0x88.
  EXPECT_EQ(local.tsap.sel[0] << 8 | local.tsap.sel[1], ntohs(a.sin_port));
  // A second bind fails with kTpiAlreadyBound and writes a trace line; the first binding and its
  // socket are kept.
  EXPECT_EQ(s_tp_bind("TP0TCP", "duvik-1", nullptr), kTpiAlreadyBound);
  EXPECT_TRUE(traced("TPI:\tAttempt to bind to TP0TCP more than once.\n"));
  EXPECT_EQ(close_ifc(), 0u);
  EXPECT_EQ(tls()->tp0.listenSocket, -1);
  giQuietMode = 0;
}

TEST_F(Tpi, TransmitWithoutEndpointLeavesTheUnitQueued) {
  // A machine in STA713 has no transport endpoint, so transmit reports success but leaves the unit
  // in outQ and confirms nothing.
  Smachine* s = connection(STA713, user_);
  queueUnit(s, 10);
  EXPECT_EQ(s_transmit(s), 0u);
  EXPECT_EQ(s->outQ.count, 1u);
  EXPECT_TRUE(sq_empty(&s->cnfQ));
}

TEST_F(Tpi, DisconnectEndsInSta01EvenWhenTheDrCannotBeWritten) {
  Listener l;
  Smachine* s = nullptr;
  PeerFd peer = openConnection(l, &s);
  ASSERT_EQ(shutdown(tcep(s)->socket, SHUT_WR), 0);  // every write fails from now on
  // The DR write fails and disconnect returns -1, yet the machine still reaches STA01 and its
  // endpoint is freed.
  EXPECT_EQ(static_cast<int32_t>(disconnect(s)), -1);
  EXPECT_EQ(s->state, STA01);
  EXPECT_EQ(s->tcepId, -1);
  EXPECT_EQ(tls()->tp0.activeCount, 0u);
  EXPECT_TRUE(peer.closedByOther());
}

int gPolls = 0;
int gFired = 0;

TEST_F(Tpi, WithoutASocketThePassEndsAtOnceAndNoTimerRuns) {
  gPolls = 0;
  gFired = 0;
  gTp0Sys.poll = [](pollfd*, nfds_t, int) {
    ++gPolls;
    return 0;
  };
  newtimer(1, 1, 0, 0, 0, [](uint64_t, uint32_t, uint64_t, uint32_t) -> uint32_t {
    ++gFired;
    return 0;
  });
  // With no socket to watch, the pass returns -1 before any poll, and the timer registered above
  // is not run.
  EXPECT_EQ(do_session_queue(), -1);
  EXPECT_EQ(gPolls, 0) << "nothing to wait for";
  EXPECT_EQ(gFired, 0) << "no timer after a failed pass";
  EXPECT_TRUE(traced("No socket alive\n"));

  // With a socket to watch, the pass is followed by the timers.
  gTp0Sys.poll = ::poll;
  Listener l;
  Smachine* s = nullptr;
  PeerFd peer = openConnection(l, &s);
  // Once there is a socket to watch, a pass that succeeds is followed by the timers, so the timer
  // fires once.
  EXPECT_EQ(passNow(), 0);
  EXPECT_EQ(gFired, 1);
}

int gPipeSignals = 0;
void countPipeSignal(int) { ++gPipeSignals; }

// The process's SIGPIPE disposition is the host program's: starting the
// interface leaves it as it is, and a write to a connection the other side
// has closed fails without raising the signal.
TEST_F(Tpi, SigpipeIsLeftAsTheHostHasItAndNoWriteRaisesIt) {
  struct sigaction a {};
  sigemptyset(&a.sa_mask);
  a.sa_handler = SIG_DFL;
  // The default disposition is set first so the check after init_ifc shows that init leaves it
  // unchanged.
  ASSERT_EQ(sigaction(SIGPIPE, &a, nullptr), 0);
  TpLocalAddr local{};
  ASSERT_EQ(init_ifc(&local), 0u);
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);

  gPipeSignals = 0;
  a.sa_handler = countPipeSignal;
  a.sa_flags = SA_RESTART;
  // A counting handler with SA_RESTART, followed by a second init_ifc, shows that a custom handler
  // and its flags also survive.
  ASSERT_EQ(sigaction(SIGPIPE, &a, nullptr), 0);
  ASSERT_EQ(init_ifc(&local), 0u);
  Listener l;
  Smachine* s = nullptr;
  PeerFd peer = openConnection(l, &s);
  ASSERT_EQ(shutdown(tcep(s)->socket, SHUT_WR), 0);  // every write meets a closed pipe
  queueUnit(s, 10);
  EXPECT_EQ(s_transmit(s), 0u) << "the connection's end is for the next pass to report";
  EXPECT_EQ(tcep(s)->state, kTcepFailed) << "the write failed";
  // The failed write only marks the endpoint failed, and no SIGPIPE reaches the counting handler.
  EXPECT_EQ(gPipeSignals, 0);
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, countPipeSignal);
  EXPECT_EQ(now.sa_flags & SA_RESTART, SA_RESTART);
}

}  // namespace
