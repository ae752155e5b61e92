// TPKT traffic as it crossed a TCP connection, and an outside decoder's view
// of it: the packets are written as a text2pcap dump with made-up TCP
// headers and read back through tshark's TPKT, COTP and session dissectors.
//
// RecordingRelay sits between a client and a server on 127.0.0.1: the client
// connects to the relay's port, the relay connects to the server and copies
// the octets both ways, keeping every chunk with its direction and order.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One TPKT as it crossed the connection.
struct CapturedTpkt {
  bool fromClient;
  std::string octets;
};

// tshark's view of a capture.
struct TsharkView {
  std::string error;   // empty when the capture was made and read
  std::string fields;  // one line per packet: the fields asked for, ';' between them
  std::string detail;  // the full decode (-V), for the expert items
};

// What tshark is asked for.
struct TsharkDecode {
  // Whether the session user data is decoded as presentation PDUs (and so
  // ACSE APDUs); off, the presentation dissector stays out.
  bool presentation = false;
  std::vector<std::string> fields = {"cotp.type", "ses.type"};
};

// True when tshark and text2pcap can be run.
bool tsharkAvailable();

// Decodes `packets` as TCP traffic between port 40000 (the client) and
// `serverPort`, with that port decoded as TPKT. `dir` holds the files.
TsharkView decodeTpktTraffic(const std::vector<CapturedTpkt>& packets, const std::string& dir, int serverPort,
                             const TsharkDecode& how = {});

// tshark's reading of the traffic, with the presentation layer decoded:
// well formed throughout, and every warning is about a syntax without a
// dissector. How often each of `what` occurs in the decode; the fields
// (COTP type, SPDU types, presentation mode) into `fields` when given.
std::map<std::string, size_t> decodeCleanly(const std::vector<CapturedTpkt>& traffic, int serverPort,
                                            const std::vector<std::string>& what, std::string* fields = nullptr);

// The RDA APDU tag each TPKT of `octets` carries, in order (-1 for a TPKT
// of another shape): past the TPKT and data TPDU headers (7 octets), the
// session's Give Tokens and Data Transfer SPDUs (4), the presentation user
// data (APPLICATION 1, then a SEQUENCE holding the context identifier, an
// INTEGER of one octet, and the single ASN.1 type, [0]): the octet after
// that [0]'s length. R-BeginTransaction-RI is 0xA5, R-Commit-RI 0xA7,
// R-ExecuteDBL-RI 0xB3, R-Commit-RC 0xA8.
std::vector<int> rdaApduTags(const std::string& octets);

class RecordingRelay {
 public:
  // Listens on an ephemeral port of 127.0.0.1; ok() tells whether it could.
  RecordingRelay();
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }

  // What the relay passes on for each whole TPKT from the server (counted
  // from 0): the TPKT itself, more, or nothing. Set before start().
  using Steer = std::function<std::string(size_t index, const std::string& tpkt)>;
  void steerFromServer(Steer steer) { steer_ = std::move(steer); }
  // The same for each whole TPKT from the client, on its way to the server.
  void steerFromClient(Steer steer) { steerClient_ = std::move(steer); }

  // Octets for the client the relay sends as if the server had sent them:
  // once, as soon as it can (sendToClient), or again and again without
  // pause until `total` octets have gone or the client's side ends
  // (floodClient). Neither is kept among the recorded chunks.
  void sendToClient(const std::string& octets);
  void floodClient(const std::string& octets, size_t total);
  // The octets of the flood sent so far.
  size_t flooded() const { return flooded_.load(); }
  // Whether every octet of sendToClient has reached the client: written,
  // and acknowledged by the client's end, so that the client can read it.
  bool sentToClient() const { return outEmpty_.load(); }
  // TPKTs from the server passed on so far: what the steering function made
  // of each (nothing, when it dropped one) has reached the client as
  // sentToClient() has it.
  size_t passedOn() const { return passed_.load(); }

  // Ends both connections at once, the client's with a reset (as a network
  // that drops the connection, or a server host that restarts).
  void resetClient() { reset_.store(true); }

  // Starts the copying thread: one client, relayed to `serverPort`.
  void start(int serverPort);
  // Waits up to `seconds` for both sides to end their connection, then
  // stops the thread. True when both ended by themselves.
  bool finish(int seconds);

  // The recorded octets cut into TPKTs, in the order each one was complete.
  // A TPKT with a length below 4, or octets left over at the end of a
  // direction, come out as they are (a decoder then flags them).
  std::vector<CapturedTpkt> tpkts() const;
  // Whether the relay could reach the server.
  bool connected() const { return connected_.load(); }

 private:
  void run(int serverPort);

  struct Chunk {
    bool fromClient;
    std::string octets;
  };
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> connected_{false};
  std::atomic<size_t> flooded_{0};
  std::atomic<bool> outEmpty_{true};
  std::atomic<size_t> passed_{0};
  std::atomic<bool> reset_{false};
  std::mutex toClientMutex_;
  std::string toClient_;     // octets waiting to go to the client
  std::string flood_;        // the flood's unit, empty when there is none
  size_t floodTotal_ = 0;
  std::vector<Chunk> chunks_;  // written by the thread, read after finish()
  Steer steer_;
  std::string fromServer_;  // octets of a TPKT from the server not yet whole
  size_t serverTpkts_ = 0;
  Steer steerClient_;
  std::string fromClient_;  // octets of a TPKT from the client not yet whole
  size_t clientTpkts_ = 0;
};
