// A server's answer changed in flight: the BER of the session user data a
// TPKT carries, read into a tree of elements that a test changes (a value
// emptied, an element added, an identifier made primitive) and written back
// with every length worked out again, the TPKT's own included. With
// RecordingRelay's steering it plays answers no server of ours would send.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// One element of definite length: its identifier octet (low tags only),
// and its contents: the elements inside it when it was read constructed,
// else its octets. Written back, a node with elements writes them as its
// contents whatever its identifier says, so that an identifier made
// primitive (0x30 to 0x10) keeps the elements inside it as octets.
struct BerNode {
  uint8_t id = 0;
  std::string octets;            // a primitive element's contents
  std::vector<BerNode> inside;   // a constructed element's elements
  bool constructed = false;      // read constructed: `inside` holds the contents

  static BerNode primitive(uint8_t id, const std::string& octets);
  static BerNode made(uint8_t id, std::vector<BerNode> inside);
};

// The elements of `octets`, read whole; false when they are no such run
// of elements (an indefinite length, a high tag, a length past the end).
bool berRead(const std::string& octets, std::vector<BerNode>* out);
std::string berWrite(const std::vector<BerNode>& nodes);
std::string berWrite(const BerNode& node);

// The element reached from `nodes` by taking, level by level, the first
// element of each identifier of `path`; NULL when there is none.
BerNode* berAt(std::vector<BerNode>& nodes, std::initializer_list<uint8_t> path);

// The TPKT (as RecordingRelay hands it over) whose session user data
// `edit` changed, with the TPKT's length made to fit; the TPKT as it was
// when it carries no such user data or `edit` answers false.
std::string editTpktUserData(const std::string& tpkt, const std::function<bool(std::vector<BerNode>&)>& edit);

// The path from the session user data to an RDA APDU: the presentation
// user data (APPLICATION 1), its PDV (SEQUENCE) and the single ASN.1 type
// ([0]); then the APDU's own identifier follows.
inline constexpr std::initializer_list<uint8_t> kRdaApduPath = {0x61, 0x30, 0xA0};

// The R-ExecuteDBL answer of `tpkt` changed by `edit` (given the APDU's
// result, [0] inside [20]); the TPKT as it was when it carries none.
std::string editExecuteAnswer(const std::string& tpkt, const std::function<bool(BerNode& result)>& edit);
