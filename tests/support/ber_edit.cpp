/*
 * Reads BER octets into BerNode trees, lets a test find and change elements, and writes them back
 * with every length computed again. editTpktUserData skips the fixed headers in front of the user
 * data and parses the rest with berRead. It then runs the caller's edit, rewrites the user data
 * with berWrite and patches the TPKT length. editExecuteAnswer narrows the edit to one element
 * found with berAt. A parse failure or a refused edit returns the input TPKT unchanged.
 */
#include "support/ber_edit.h"

namespace {

// TPKT header (4), data TPDU header (3), the session's Give Tokens and
// Data Transfer SPDUs (2 and 2): the user data follows.
constexpr size_t kUserDataAt = 4 + 3 + 2 + 2;

// Reads elements from o[at, end) into out. It recurses into each constructed element with that
// element's end as the bound, so an inner length reaching past its parent fails. Long-form lengths
// are decoded, up to four octets of them: 0x82 0x01 0x2C gives count 2 and length 0x012C = 300.
bool readRun(const std::string& o, size_t at, size_t end, std::vector<BerNode>* out) {
  while (at < end) {
    BerNode n;
    n.id = static_cast<uint8_t>(o[at++]);
    // A multi-octet tag (all five low bits set) is refused, as is an identifier with no length
    // octet after it.
    if ((n.id & 0x1F) == 0x1F || at >= end) return false;
    size_t length = static_cast<uint8_t>(o[at++]);
    if (length == 0x80) return false;
    if (length > 0x80) {
      const size_t count = length & 0x7F;
      if (count > 4 || end - at < count) return false;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(o[at++]);
    }
    if (end - at < length) return false;
    n.constructed = (n.id & 0x20) != 0;
    if (n.constructed) {
      if (!readRun(o, at, at + length, &n.inside)) return false;
    } else {
      n.octets = o.substr(at, length);
    }
    at += length;
    out->push_back(std::move(n));
  }
  return true;
}

// Short form below 0x80. Otherwise it writes 0x80 plus the count of big-endian octets: 300 gives
// 0x82 0x01 0x2C, and 0 gives the single octet 0x00.
std::string lengthOctets(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string v;
  for (; n != 0; n >>= 8) v.insert(v.begin(), static_cast<char>(n & 0xFF));
  return std::string(1, static_cast<char>(0x80 | v.size())) + v;
}

}  // namespace

BerNode BerNode::primitive(uint8_t id, const std::string& octets) {
  BerNode n;
  n.id = id;
  n.octets = octets;
  return n;
}

BerNode BerNode::made(uint8_t id, std::vector<BerNode> inside) {
  BerNode n;
  n.id = id;
  n.inside = std::move(inside);
  n.constructed = true;
  return n;
}

bool berRead(const std::string& octets, std::vector<BerNode>* out) {
  out->clear();
  return readRun(octets, 0, octets.size(), out);
}

std::string berWrite(const BerNode& node) {
  const std::string contents = node.constructed ? berWrite(node.inside) : node.octets;
  return std::string(1, static_cast<char>(node.id)) + lengthOctets(contents.size()) + contents;
}

std::string berWrite(const std::vector<BerNode>& nodes) {
  std::string out;
  for (const BerNode& n : nodes) out += berWrite(n);
  return out;
}

// With an empty path the loop never runs and null is returned.
BerNode* berAt(std::vector<BerNode>& nodes, std::initializer_list<uint8_t> path) {
  std::vector<BerNode>* level = &nodes;
  BerNode* found = nullptr;
  for (const uint8_t id : path) {
    found = nullptr;
    for (BerNode& n : *level) {
      if (n.id == id) {
        found = &n;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    level = &found->inside;
  }
  return found;
}

std::string editTpktUserData(const std::string& tpkt, const std::function<bool(std::vector<BerNode>&)>& edit) {
  std::vector<BerNode> nodes;
  if (tpkt.size() <= kUserDataAt || !berRead(tpkt.substr(kUserDataAt), &nodes) || !edit(nodes)) return tpkt;
  std::string out = tpkt.substr(0, kUserDataAt) + berWrite(nodes);
  if (out.size() > 0xFFFF) return tpkt;
  // Octets 2 and 3 of the TPKT hold its whole length, header included, big-endian: 300 octets give
  // 0x01 0x2C.
  out[2] = static_cast<char>(out.size() >> 8);
  out[3] = static_cast<char>(out.size() & 0xFF);
  return out;
}

std::string editExecuteAnswer(const std::string& tpkt, const std::function<bool(BerNode& result)>& edit) {
  return editTpktUserData(tpkt, [&edit](std::vector<BerNode>& nodes) {
    // The APDU is searched for within the element this path reaches: first the first 0xB4 element,
    // then the first 0xA0 inside that.
    BerNode* apdu = berAt(nodes, kRdaApduPath);
    if (apdu == nullptr) return false;
    BerNode* result = berAt(apdu->inside, {0xB4, 0xA0});
    return result != nullptr && edit(*result);
  });
}
