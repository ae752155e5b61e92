/*
 * Drives an RDA association from the test side and turns what comes back into text.
 * Client::associate brings the stack up and associates. call, next and environmentEvent hand each
 * received GIDU to Got together with al_deleteGidu. The request builders take their operation id
 * from Client::nextOp, so each request built uses up one id. exec sends one ExecuteDBL request and
 * walks the confirmation's rings of result specs and rows into an ExecResult of column names, cell
 * texts, SQL states and a count; describe and cellText supply the text for failures and
 * comparisons.
 */
#include "support/peer_client.h"

#include <cstdio>
#include <sstream>

#include "src/acse/ai_rcv.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_idubuild.h"
#include "src/rda/rda_list.h"
#include "src/rda/rda_oid.h"
#include "src/rda/rda_sqlbuild.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/runtime/xm.h"
#include "support/credentials.h"

std::string Client::associate() {
  // The steps run in order and the first one that fails names itself in the returned text;
  // startRda must return exactly 1, and an empty string means the association is up.
  if (!side_.ok() || side_.startRda() != 1) return "start-up: " + side_.error();
  if (!c_.activate()) return "no activation";
  if (!c_.associate()) return "no association";
  return "";
}

Got Client::call(GIDU* req, int32_t seconds) { return Got(c_.call(req, seconds), al_deleteGidu); }

// Only the GIDU that ai_do_rcv returns is kept; its receive status is dropped, so a caller tells
// outcomes apart only by what Got holds.
Got Client::next(int32_t seconds) {
  int32_t status = 0;
  return Got(ai_do_rcv(c_.conn.tmpl, seconds, &status), al_deleteGidu);
}

// The same receive as next(), but on the environment's template rather than the connection's.
Got Client::environmentEvent(int32_t seconds) {
  int32_t status = 0;
  return Got(ai_do_rcv(&c_.env.tmpl, seconds, &status), al_deleteGidu);
}

void Client::send(GIDU* req) { c_.send(req); }

const RDAXOPENIdu& iduOf(const GIDU* g) { return *static_cast<const RDAXOPENIdu*>(g->idu); }

std::string describe(const GIDU* g) {
  if (g == nullptr) return "nothing";
  std::ostringstream s;
  s << "event 0x" << std::hex << g->event << std::dec << " error " << g->errNo;
  if (g->iduType == AL_IDU_RDA) {
    s << " RDA error " << rda_getSQLErr(g);
    const RDAErr* err = rda_rcError(g->idu, RdaFamily::Xopen);
    // The diagnostic text is appended only for an aborted operation that carries text, giving e.g.
    // "event 0x… error 0 RDA error N (text)", with the event in hex and the other numbers in
    // decimal.
    if (err != nullptr && rda_getSQLErr(g) == RDA_GENERR_OP_ABORTED && err->diag.text != nullptr)
      s << " (" << err->diag.text << ")";
  }
  return s.str();
}

GIDU* initRequest(Client& c, const std::string& user, const std::string& password, int level, bool controlled) {
  const bool scrambled = credentialsScrambled(level);
  const std::string name = scrambled ? scrambleCredential(user) : user;
  std::string pass = scrambled ? scrambleCredential(password) : password;
  std::string data = "KVO_RDA_CLIENT," + std::to_string(level) + ",127.0.0.1,DSN=rdatest;PWD=*****,V1";
  // Twelve fixed octets go out as the dialogue string, whose length comes from sizeof.
  uint8_t suffix[] = {127, 0, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7};
  const OctStgV dlg{sizeof suffix, suffix};
  RDAAuthData auth{};
  auth.code = RDA_AUTH_TEXT;
  // auth.text points into `pass`, and userData points into `data`, so both strings must live until
  // the builder returns.
  auth.text = pass.data();
  const OctStgV userData{static_cast<uint32_t>(data.size()), reinterpret_cast<uint8_t*>(data.data())};
  // The controlled flag is passed only when asked for; otherwise a null pointer leaves it out.
  const uint32_t flag = 1;
  return rda_createSQLInitReq(c.tmpl(), c.nextOp(), &dlg, name.c_str(), &auth, controlled ? &flag : nullptr, 0xFE,
                              rda_xopenIntegrityYes, &userData);
}

namespace {

// Builds one descriptor in `tree` from an ArgSpec, with any type not listed becoming VARCHAR of
// s.length; the attribute number is set only on a descriptor that was built, so a failed build
// puts null in the list.
void* argSpec(XmTree* tree, const ArgSpec& s) {
  RDAXOPENSQLDataDescr* d = nullptr;
  switch (s.type) {
    case RDA_SQLTYPE_CHAR:
      d = rda_createXOPENCharType(tree, 1, nullptr, nullptr, s.length, 0);
      break;
    case RDA_SQLTYPE_NUMERIC:
      d = rda_createXOPENNumericType(tree, 0, nullptr, s.length, s.scale);
      break;
    case RDA_SQLTYPE_INTEGER:
      d = rda_createXOPENIntegerType(tree, 0, nullptr, s.length, 1);
      break;
    case RDA_SQLTYPE_DOUBLE:
      d = rda_createXOPENDoublePrecisionType(tree, 0, nullptr, s.length, 38);
      break;
    case RDA_SQLTYPE_BITVARYING:
      d = rda_createXOPENBitVaryingType(tree, 0, nullptr, s.length);
      break;
    case RDA_SQLTYPE_WCHAR:
      d = rda_createXOPENWCharType(tree, 0, nullptr, nullptr, s.length, 0);
      break;
    default:
      d = rda_createXOPENVarCharType(tree, 0, nullptr, nullptr, s.length);
      break;
  }
  if (d != nullptr) d->number = s.attributes;
  return d;
}

}  // namespace

GIDU* execRequest(Client& c, const std::string& sql, const std::vector<std::vector<Val>>& rows, int32_t repetition,
                  const std::vector<ArgSpec>& specs) {
  return execDBLRequest(c.tmpl(), c.nextOp(), sql, rows, repetition, specs);
}

// Every value list and descriptor is allocated in the one tree `vt`, which goes to the builder
// along with them; any failed list or value build returns null.
GIDU* execDBLRequest(const GIDU* ref, int32_t opId, const std::string& sql, const std::vector<std::vector<Val>>& rows,
                     int32_t repetition, const std::vector<ArgSpec>& specs) {
  XmTree* vt = _xm_allocTree(nullptr);
  std::vector<RDASQLValList*> lists;
  for (const auto& row : rows) {
    RDASQLValList* l = rda_createSQLValList(vt);
    if (l == nullptr) return nullptr;
    for (const Val& v : row) {
      // Wide values go to the builder as wide characters.
      const std::wstring wide(v.text.begin(), v.text.end());
      // The wide copy widens each byte to one wchar_t, so "ab" becomes two wide characters and the
      // length passed is a count of characters, not of bytes.
      const bool isWide = v.type == RDA_SQLVAL_WCHAR || v.type == RDA_SQLVAL_WVARCHAR;
      const OctStgV str = isWide ? OctStgV{static_cast<uint32_t>(wide.size()),
                                           reinterpret_cast<uint8_t*>(const_cast<wchar_t*>(wide.data()))}
                                 : OctStgV{static_cast<uint32_t>(v.text.size()),
                                           reinterpret_cast<uint8_t*>(const_cast<char*>(v.text.data()))};
      const BitStgV bits{0, static_cast<uint32_t>(v.text.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(v.text.data()))};
      // A Val of type 0 goes out as VARCHAR and only then carries its indicator; every typed value
      // is sent with indicator 0. The same octet string fills both string arguments.
      if (rda_addXOPENSQLVal(vt, &l->values, v.type == 0 ? RDA_SQLVAL_VARCHAR : v.type, &str, 0, v.integer, &str,
                             &bits, v.type == 0 ? v.indicator : 0, v.real) != 1)
        return nullptr;
    }
    lists.push_back(l);
  }
  std::vector<void*> descrs;
  // Descriptors keep the order of `specs`.
  for (const ArgSpec& s : specs) descrs.push_back(argSpec(vt, s));
  const OctStgV stmt{static_cast<uint32_t>(sql.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(sql.data()))};
  return rda_createSQLExecDBLReq(ref, opId, nullptr, nullptr, &stmt, static_cast<uint32_t>(descrs.size()),
                                 descrs.data(), 0, nullptr, static_cast<uint32_t>(lists.size()), lists.data(),
                                 repetition, vt);
}

std::string cellText(const RDAXOPENSQLVal* v) {
  // Bit 1 of the mask marks a value that is present; without it, indicator -1 gives "NULL" and any
  // other indicator gives "?".
  if ((v->mask & 1u) == 0) return v->indicator == -1 ? "NULL" : "?";
  const RDAXOPENSQLValue& x = v->value;
  char buf[64];
  switch (x.code) {
    case RDA_SQLVAL_INTEGER:
    case RDA_SQLVAL_SMALLINT:
      return std::to_string(x.integer);
    case RDA_SQLVAL_DOUBLE:
    case RDA_SQLVAL_FLOAT:
    case RDA_SQLVAL_REAL:
      // %.6g keeps six significant digits, so 1234567.0 prints as "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%.6g", x.real);
      return buf;
    case RDA_SQLVAL_CHAR:
    case RDA_SQLVAL_VARCHAR:
    case RDA_SQLVAL_WCHAR:
    case RDA_SQLVAL_WVARCHAR:
      // Wide values are returned as their raw octets, length taken as given.
      return std::string(reinterpret_cast<const char*>(x.octets.octets), x.octets.length);
    case RDA_SQLVAL_NUMERIC:
    case RDA_SQLVAL_DECIMAL:
      return std::string(reinterpret_cast<const char*>(x.numeric.octets), x.numeric.length);
    case RDA_SQLVAL_DATETIME:
      return x.dateTime;
    case RDA_SQLVAL_BITVARYING: {
      std::string hex;
      // Each octet becomes two uppercase hex digits, so octets 0x0A and 0xFF give "0AFF".
      for (uint32_t k = 0; k < x.bitString.count; ++k) {
        std::snprintf(buf, sizeof buf, "%02X", x.bitString.octets[k]);
        hex += buf;
      }
      return hex;
    }
    default:
      return "code " + std::to_string(x.code);
  }
}

ExecResult exec(Client& c, const std::string& sql, const std::vector<std::vector<Val>>& rows, int32_t repetition,
                const std::vector<ArgSpec>& specs) {
  ExecResult r;
  Got g = c.call(execRequest(c, sql, rows, repetition, specs));
  // Any reply other than an ExecuteDBL confirmation, a missing one included, sets only `failure`.
  if (g == nullptr || g->event != RDA_EXECDBL_CNF) {
    r.failure = sql + ": " + describe(g.get());
    return r;
  }
  const RDAExecDBL_Result& res = iduOf(g.get()).execDBL_RC.result;
  // Mask bit 1 marks result specs; a column's name is taken only from a descriptor whose mask has
  // bit 2 set, and is empty otherwise.
  if ((res.mask & 1u) != 0) {
    r.columns = res.resultSpecs.count;
    if (!rda_ringEmpty(res.resultSpecs))
      for (const UL_Link* p = res.resultSpecs.links.next; p != &res.resultSpecs.links; p = p->next) {
        const auto* d = static_cast<const RDAXOPENSQLDataDescr*>(reinterpret_cast<const RDADescrNode*>(p)->descr);
        r.names.push_back((d->mask & 2u) != 0 && d->colName != nullptr ? d->colName : "");
      }
  }
  if ((res.mask & 2u) == 0 || rda_ringEmpty(res.rows)) return r;
  for (const UL_Link* p = res.rows.links.next; p != &res.rows.links; p = p->next) {
    const RDAXOPENResultVals& row = reinterpret_cast<const RDAXOPENResultNode*>(p)->row;
    // An exception adds its SQL state and, when its diag has bit 1, overwrites `count`, so the
    // last such row decides the count.
    if (row.exception != nullptr) {
      if ((row.exception->mask & 1u) != 0) r.states.push_back(row.exception->sqlState);
      if ((row.exception->diag.mask & 1u) != 0) r.count = row.exception->diag.number;
    }
    // A row without values (mask bit 2 clear) contributes only its exception.
    if ((row.mask & 2u) == 0) continue;
    std::vector<std::string> cells;
    const RDAList& vals = row.values.values;
    if (!rda_ringEmpty(vals))
      for (const UL_Link* q = vals.links.next; q != &vals.links; q = q->next)
        cells.push_back(cellText(static_cast<const RDAXOPENSQLVal*>(reinterpret_cast<const RDAValNode*>(q)->val)));
    r.rows.push_back(cells);
  }
  return r;
}
