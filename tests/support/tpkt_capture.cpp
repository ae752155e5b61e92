/*
 * Records TPKT traffic through a loopback relay thread and hands it to text2pcap and tshark for
 * decoding. The RecordingRelay constructor binds an ephemeral listener, start() launches run() on
 * its own thread, and run() accepts one client, connects to the server and copies octets both ways
 * while logging each received chunk. finish() stops and joins that thread, after which tpkts()
 * cuts the chunks into TPKTs by their length fields. decodeTpktTraffic writes those packets as a
 * hex dump, converts it to pcap and runs tshark twice, and decodeCleanly wraps it with gtest
 * expectations. Octets queued for the client and the flood settings are guarded by toClientMutex_,
 * counters and flags are atomics, and chunks_ is read only after finish().
 */
#include "support/tpkt_capture.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Collects the command's whole standard output; the exit status is ignored, and a failed popen
// yields an empty string.
std::string runCommand(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

int loopbackSocket(int port, bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = listening ? ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0
                            : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops until all n octets are written, retrying after EINTR; an error or a zero-length send gives
// false, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool tsharkAvailable() {
  return std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") == 0;
}

TsharkView decodeTpktTraffic(const std::vector<CapturedTpkt>& packets, const std::string& dir, int serverPort,
                             const TsharkDecode& how) {
  TsharkView view;
  const std::string text = dir + "/traffic.txt";
  const std::string pcap = dir + "/traffic.pcap";
  {
    // text2pcap's hex dump: an offset per 16 octets, "I" or "O" before the
    // first line of a packet for its direction (-D).
    std::ofstream out(text);
    for (const CapturedTpkt& p : packets) {
      char line[32];
      for (size_t i = 0; i < p.octets.size(); ++i) {
        if (i % 16 == 0) {
          // A client packet of 20 octets gets "I 0000" before its first octet and "\n0010" before
          // its seventeenth; the blank line written after each packet separates packets for
          // text2pcap.
          std::snprintf(line, sizeof line, "%s%s%04zx", i == 0 ? "" : "\n", i == 0 ? (p.fromClient ? "I " : "O ") : "",
                        i);
          out << line;
        }
        std::snprintf(line, sizeof line, " %02x", static_cast<uint8_t>(p.octets[i]));
        out << line;
      }
      out << "\n\n";
    }
    if (!out) {
      view.error = "cannot write " + text;
      return view;
    }
  }
  const std::string port = std::to_string(serverPort);
  // -T invents TCP headers with 40000 as the client's port; the same server port goes into
  // tshark's -d rule so that port decodes as TPKT.
  if (std::system(("text2pcap -q -D -T 40000," + port + " " + text + " " + pcap + " >/dev/null 2>&1").c_str()) != 0) {
    view.error = "text2pcap failed on " + text;
    return view;
  }
  const std::string decode = "tshark -n -r " + pcap + " -d tcp.port==" + port + ",tpkt" +
                             (how.presentation ? "" : " --disable-protocol pres");
  std::string fields;
  for (const std::string& f : how.fields) fields += " -e " + f;
  view.fields = runCommand(decode + " -T fields -E separator=';'" + fields + " 2>/dev/null");
  view.detail = runCommand(decode + " -V 2>/dev/null");
  // Only an empty -V decode counts as a failure; an empty fields output is not flagged.
  if (view.detail.empty()) view.error = "tshark read nothing from " + pcap;
  return view;
}

// When binding or getsockname fails, listenFd_ stays -1, so ok() is false and start() does
// nothing.
RecordingRelay::RecordingRelay() {
  listenFd_ = loopbackSocket(0, true);
  if (listenFd_ < 0) return;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
}

// finish(0) stops and joins the thread at once, so run() never touches members after they are
// destroyed.
RecordingRelay::~RecordingRelay() {
  (void)finish(0);
  if (listenFd_ >= 0) ::close(listenFd_);
}

void RecordingRelay::sendToClient(const std::string& octets) {
  std::lock_guard<std::mutex> lock(toClientMutex_);
  toClient_ += octets;
  // Clearing outEmpty_ here makes sentToClient() false before the thread has picked the octets up;
  // only the thread sets it true again, once nothing is left unsent or unacknowledged.
  if (!octets.empty()) outEmpty_.store(false);
}

// Replaces any earlier flood unit; `total` is compared with flooded_, which is never reset, so a
// later flood only adds what earlier floods left below its total.
void RecordingRelay::floodClient(const std::string& octets, size_t total) {
  std::lock_guard<std::mutex> lock(toClientMutex_);
  flood_ = octets;
  floodTotal_ = total;
}

void RecordingRelay::start(int serverPort) {
  if (listenFd_ < 0 || thread_.joinable()) return;
  thread_ = std::thread(&RecordingRelay::run, this, serverPort);
}

// With no thread running, this reports how an earlier run ended. Otherwise it polls done_ every 5
// ms until the deadline, then forces the stop; the result is done_ as seen before stop_ was set.
bool RecordingRelay::finish(int seconds) {
  if (!thread_.joinable()) return done_.load();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done_.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool byThemselves = done_.load();
  stop_.store(true);
  thread_.join();
  return byThemselves;
}

void RecordingRelay::run(int serverPort) {
  // side[0] faces the client, side[1] the server.
  int side[2] = {-1, -1};
  // Accept waits in 20 ms polls so that a stop_ set while no client has come is still noticed.
  while (!stop_.load() && side[0] < 0) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) side[0] = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // If the server cannot be reached, both directions start closed, so the copy loop never runs and
  // the accepted client socket is closed at the end.
  if (side[0] >= 0) side[1] = loopbackSocket(serverPort, false);
  connected_.store(side[1] >= 0);
  bool open[2] = {side[1] >= 0, side[1] >= 0};  // each direction still carrying octets
  std::string out;                               // octets of sendToClient and the flood not yet sent
  size_t steeredOut = 0;                         // server TPKTs not yet taken in by the client whole
  bool toClient = side[1] >= 0;                  // the client's side takes octets
  while (!stop_.load() && (open[0] || open[1])) {
    if (reset_.load() && side[0] >= 0) {
      // SO_LINGER with a zero timeout makes close() send a reset to the client instead of a normal
      // end; the server side is simply closed.
      const linger abrupt{1, 0};
      (void)::setsockopt(side[0], SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
      ::close(side[0]);
      side[0] = -1;
      if (side[1] >= 0) ::close(side[1]);
      side[1] = -1;
      open[0] = open[1] = false;
      break;
    }
    {
      std::lock_guard<std::mutex> lock(toClientMutex_);
      out += toClient_;
      toClient_.clear();
      // The flood is added in whole units while out holds under 64 KiB, so memory stays bounded; a
      // unit of 1000 with total 2500 adds three units and counts 3000, since flooded_ is checked
      // before each add.
      while (!flood_.empty() && out.size() < 65536 && flooded_.load() < floodTotal_) {
        out += flood_;
        flooded_.fetch_add(flood_.size());
      }
      // Once a send to the client has failed, queued and flood octets are thrown away each round
      // instead of piling up.
      if (!toClient) out.clear();
      // Written, and acknowledged by the client's end: what was sent is
      // there for the client to read.
      int unacknowledged = 0;
      // SIOCOUTQ reports octets still in the kernel send queue, unacknowledged by the peer;
      // nothing in out and a zero queue means the client can read everything, and a failing ioctl
      // counts as not taken.
      const bool taken = out.empty() && (!toClient || (::ioctl(side[0], SIOCOUTQ, &unacknowledged) == 0 &&
                                                       unacknowledged == 0));
      if (taken) {
        // Server TPKTs handled since the last drained state are credited only now, so passedOn()
        // never counts a TPKT whose octets may still be in flight.
        passed_.fetch_add(steeredOut);
        steeredOut = 0;
      }
      outEmpty_.store(taken);
    }
    pollfd p[2];
    for (int i = 0; i < 2; ++i) p[i] = pollfd{open[i] ? side[i] : -1, POLLIN, 0};
    // Writability is asked for only while the relay's own octets wait, and the client side is
    // still polled for writing after its reading has ended.
    if (!out.empty()) p[0] = pollfd{side[0], static_cast<short>((open[0] ? POLLIN : 0) | POLLOUT), 0};
    if (::poll(p, 2, 20) <= 0) continue;
    if ((p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && !out.empty()) {
      // A non-blocking partial send drops only the octets written; EAGAIN, EWOULDBLOCK and EINTR
      // just retry on the next round.
      const ssize_t w = ::send(side[0], out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) out.erase(0, static_cast<size_t>(w));
      else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) toClient = false;
    }
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(side[i], buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        // The raw read is recorded before any steering, so tpkts() shows what each peer sent, not
        // what the relay passed on.
        chunks_.push_back({i == 0, std::string(buf, static_cast<size_t>(n))});
        if (i == 1 && steer_) {
          // Whole TPKTs go through the steering function.
          fromServer_.append(buf, static_cast<size_t>(n));
          bool sent = true;
          while (sent && fromServer_.size() >= 4) {
            // The TPKT length is big-endian in header octets 2 and 3 and counts the 4-octet
            // header, so 00 13 there means 19 octets; a length under 4 cannot frame, so everything
            // buffered goes to the steering function as one piece.
            const size_t len = static_cast<size_t>(static_cast<uint8_t>(fromServer_[2])) << 8 |
                               static_cast<uint8_t>(fromServer_[3]);
            if (len >= 4 && fromServer_.size() < len) break;
            const size_t take = len >= 4 ? len : fromServer_.size();
            const std::string steered = steer_(serverTpkts_++, fromServer_.substr(0, take));
            fromServer_.erase(0, take);
            // Behind octets of the relay's own still going out, in order.
            if (!out.empty()) {
              out += steered;
            } else {
              // An empty result drops the TPKT; a failed send ends the loop, and this direction is
              // closed below.
              sent = steered.empty() || sendAll(side[0], steered.data(), steered.size());
            }
            ++steeredOut;
          }
          if (sent) continue;
        } else if (i == 0 && steerClient_) {
          fromClient_.append(buf, static_cast<size_t>(n));
          bool sent = true;
          while (sent && fromClient_.size() >= 4) {
            const size_t len = static_cast<size_t>(static_cast<uint8_t>(fromClient_[2])) << 8 |
                               static_cast<uint8_t>(fromClient_[3]);
            if (len >= 4 && fromClient_.size() < len) break;
            const size_t take = len >= 4 ? len : fromClient_.size();
            const std::string steered = steerClient_(clientTpkts_++, fromClient_.substr(0, take));
            fromClient_.erase(0, take);
            sent = steered.empty() || sendAll(side[1], steered.data(), steered.size());
          }
          if (sent) continue;
        } else if (i == 1 && !out.empty()) {
          out.append(buf, static_cast<size_t>(n));
          continue;
        } else if (sendAll(side[1 - i], buf, static_cast<size_t>(n))) {
          continue;
        }
      }
      // The end of this direction (or a reset) passes on as the end of the
      // other side's incoming stream.
      open[i] = false;
      (void)::shutdown(side[1 - i], SHUT_WR);
    }
  }
  for (int fd : side)
    if (fd >= 0) ::close(fd);
  // True only when both directions ended; a loop cut short by stop_ leaves it false.
  done_.store(!open[0] && !open[1]);
}

// Reassembles each direction with the same length rule as run(); TPKTs come out in the order they
// completed across both directions, and partial leftovers go last, the client's first.
std::vector<CapturedTpkt> RecordingRelay::tpkts() const {
  std::vector<CapturedTpkt> out;
  std::string pending[2];
  for (const Chunk& c : chunks_) {
    std::string& b = pending[c.fromClient ? 0 : 1];
    b += c.octets;
    while (b.size() >= 4) {
      const size_t len = static_cast<size_t>(static_cast<uint8_t>(b[2])) << 8 | static_cast<uint8_t>(b[3]);
      if (len >= 4 && b.size() < len) break;
      const size_t take = len >= 4 ? len : b.size();
      out.push_back({c.fromClient, b.substr(0, take)});
      b.erase(0, take);
    }
  }
  for (int i = 0; i < 2; ++i)
    if (!pending[i].empty()) out.push_back({i == 0, pending[i]});
  return out;
}

// Works in a fresh directory under /tmp that is removed after decoding; each string of `what` is
// counted by restarting the search one octet past the last hit, so overlapping occurrences count
// separately.
std::map<std::string, size_t> decodeCleanly(const std::vector<CapturedTpkt>& traffic, int serverPort,
                                            const std::vector<std::string>& what, std::string* fields) {
  std::map<std::string, size_t> times;
  char dir[] = "/tmp/tpktXXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "no directory for the capture";
    return times;
  }
  TsharkDecode how;
  how.presentation = true;
  how.fields = {"cotp.type", "ses.type", "pres.mode_value"};
  const TsharkView view = decodeTpktTraffic(traffic, dir, serverPort, how);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(view.error, "");
  EXPECT_EQ(view.detail.find("Malformed"), std::string::npos) << view.detail;
  EXPECT_EQ(view.detail.find("Expert Info (Error"), std::string::npos) << view.detail;
  const std::string noDissector = "BER: Dissector for OID not implemented";
  for (size_t at = view.detail.find("Expert Info (Warning"); at != std::string::npos;
       at = view.detail.find("Expert Info (Warning", at + 1))
    EXPECT_NE(view.detail.substr(at, view.detail.find('\n', at) - at).find(noDissector), std::string::npos)
        << view.detail.substr(at, 200);
  for (const std::string& w : what) {
    size_t n = 0;
    for (size_t at = view.detail.find(w); at != std::string::npos; at = view.detail.find(w, at + 1)) ++n;
    times[w] = n;
  }
  if (fields != nullptr) *fields = view.fields;
  return times;
}

namespace {

// Octets of the BER length at `at` (its first octet and those it counts);
// 0 past the end.
size_t berLengthOctets(const std::string& o, size_t at) {
  // Short form: a first octet under 0x80 is the length itself. Long form: 0x80 plus k is followed
  // by k length octets, so 0x82 gives 3.
  if (at >= o.size()) return 0;
  const auto first = static_cast<uint8_t>(o[at]);
  return first < 0x80 ? 1 : 1 + (first & 0x7Fu);
}

int tagOf(const std::string& t) {
  // Skips the 7 octets of the TPKT and data TPDU headers and the 4 of the two SPDUs.
  size_t i = 7 + 4;
  // Each of the two headers must carry exactly this tag and a readable length; parsing enters
  // their contents instead of skipping them.
  for (const uint8_t expected : {0x61, 0x30}) {
    if (i >= t.size() || static_cast<uint8_t>(t[i]) != expected) return -1;
    const size_t n = berLengthOctets(t, i + 1);
    if (n == 0) return -1;
    i += 1 + n;
  }
  // The context identifier must be an INTEGER of one octet, 02 01 and its value, three octets in
  // all.
  if (i + 3 >= t.size() || t[i] != 0x02 || t[i + 1] != 0x01) return -1;
  i += 3;
  if (i + 1 >= t.size() || static_cast<uint8_t>(t[i]) != 0xA0) return -1;
  const size_t n = berLengthOctets(t, i + 1);
  if (n == 0 || i + 1 + n >= t.size()) return -1;
  // The octet right after the [0] length is the inner APDU's tag; any failed check before it gives
  // -1.
  return static_cast<uint8_t>(t[i + 1 + n]);
}

}  // namespace

// Walks TPKTs back to back and stops at the first length under 4 or at a TPKT running past the
// end, so trailing octets get no entry.
std::vector<int> rdaApduTags(const std::string& octets) {
  std::vector<int> tags;
  for (size_t at = 0; at + 4 <= octets.size();) {
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(octets[at + 2])) << 8 |
                           static_cast<uint8_t>(octets[at + 3]);
    if (length < 4 || at + length > octets.size()) break;
    tags.push_back(tagOf(octets.substr(at, length)));
    at += length;
  }
  return tags;
}
