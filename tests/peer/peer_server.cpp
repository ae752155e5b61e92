#include "peer/peer_server.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "peer/peer_auth.h"
#include "peer/peer_record.h"
#include "peer/peer_rollback.h"
#include "peer/peer_sql.h"
#include "peer/peer_texts.h"
#include "src/acse/acse_apdu.h"
#include "src/acse/sao.h"
#include "src/acse/sur.h"
#include "src/presentation/pmachine.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_idubuild.h"
#include "src/rda/rda_oid.h"
#include "src/rda/rda_srvrules.h"
#include "src/rda/rda_stackbuild.h"
#include "src/session/sessiontls.h"
#include "src/session/spdu.h"
#include "src/session/tp0tcp.h"
#include "support/credentials.h"
#include "support/server_user.h"

namespace peer {

namespace {

// What the peer keeps of an association: its SQLite session and counts of
// the requests the misbehaviour options count.
struct PeerAssoc {
  Session session;
  std::string opened;    // the data resource R-Open opened, "" for none
  bool attached = false;  // as a file of the scratch directory, attached under its name
  bool initialised = false;
  // An R-BeginTransaction was refused, and no other has come since: the
  // requests the client sent with it belong to no transaction.
  bool beginRefused = false;
  int executes = 0;
  bool execRolledBack = false;  // options.execRolledBack has been met
  bool fetchRolledBack = false;  // options.fetchRolledBack has been met
  int begins = 0;
  int commits = 0;
  int rollbacks = 0;
};

PeerAssoc* stateOf(const ServerCall& call) {
  return call.assoc != nullptr ? static_cast<PeerAssoc*>(call.assoc->data.get()) : nullptr;
}

const RDAXOPENIdu& iduOf(const ServerCall& call) { return *static_cast<const RDAXOPENIdu*>(call.ind->idu); }

// The error response of generic error `number` with its parameter (see
// rda_createGenErrIdu); the indication goes with it.
// The RDA state an invalid-sequence error names for a request that needs an
// open transaction.
constexpr int32_t kTransactionNotOpen = 4;
constexpr int32_t kTransactionTerminating = 6;  // "RDA transaction terminating"

GIDU* errorAnswer(ServerCall& call, uint32_t number, const void* diag) {
  GIDU* err = rda_createGenErrIdu(call.ind, number, diag);
  // Without an answer the builder may or may not have freed the indication:
  // it is left alone rather than freed twice.
  call.taken = true;
  return err;
}

// Error 19 ("operation aborted") with a diagnostic text.
GIDU* refuse(ServerCall& call, const std::string& text) {
  RDAErrDiag diag{};
  diag.mask = 1u << 1;
  diag.text = const_cast<char*>(text.c_str());
  return errorAnswer(call, RDA_GENERR_OP_ABORTED, &diag);
}

// A data resource name the peer attaches as a file of its directory:
// letters, digits and '_', as long as a client's resource names may be.
bool plainName(const char* s) {
  if (s == nullptr || *s == '\0' || std::strlen(s) > 128) return false;
  for (const char* p = s; *p != '\0'; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

std::string textOf(const OctStgV& o) {
  return o.octets != nullptr ? std::string(reinterpret_cast<const char*>(o.octets), o.length) : std::string();
}

GIDU* initialize(const PeerOptions& options, ServerCall& call) {
  PeerAssoc* a = stateOf(call);
  const RDAInit_RI& ri = iduOf(call).init_RI;
  const RDAInit_Req& req = ri.req;
  if (options.record) options.record->initialize(req);
  if (options.failInitialize || a == nullptr)
    return refuse(call, options.failInitText.empty() ? kInitRefusedText : options.failInitText);

  const bool hasUserData = (req.mask & (1u << 6)) != 0 && (req.sql.mask & 2u) != 0;
  const std::optional<int> level = clientLevelWord(hasUserData ? textOf(req.sql.userData) : "");
  const bool scrambled = level.has_value() && credentialsScrambled(*level);
  std::string user = req.identityOfUser != nullptr ? req.identityOfUser : "";
  std::string password;
  if ((req.mask & (1u << 3)) != 0) {
    const RDAAuthData& auth = req.userAuthData;
    if (auth.code == RDA_AUTH_TEXT && auth.text != nullptr) password = auth.text;
    else if (auth.code == RDA_AUTH_OCTETS) password = textOf(auth.octets);
  }
  if (scrambled) {
    user = unscrambleCredential(user);
    password = unscrambleCredential(password);
  }
  if (!options.users.empty()) {
    const auto it = options.users.find(user);
    if (it == options.users.end() || it->second != password) return refuse(call, kBadLogonText);
  }

  a->initialised = true;
  // SQL_USER_NAME (and {fn USER()}) answer who logged on.
  if (a->session.db != nullptr) (void)setInfoText(a->session.db, 47, user);
  const Negotiated n = negotiate(hasUserData ? std::optional<std::string_view>(textOf(req.sql.userData)) : std::nullopt,
                                 options.initData.has_value() ? std::optional<std::string_view>(*options.initData)
                                                              : std::nullopt);
  a->session.level = n.level;
  a->session.eightByteNumerics = n.eightByteNumerics;
  const std::string& data = options.initData.value_or("");
  const OctStgV userData{static_cast<uint32_t>(data.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()))};
  // Control service only where the client asked for it; then it comes with
  // authentication data of the server's.
  const uint32_t controlled = (req.mask & (1u << 4)) != 0 && req.flag != 0 ? 1 : 0;
  const uint32_t flag = 1;
  RDAAuthData serverAuth{};
  serverAuth.code = RDA_AUTH_TEXT;
  serverAuth.text = const_cast<char*>("rdapeer");
  return rda_createSQLInitRsp(call.ind, ri.opId, controlled, controlled != 0 ? &flag : nullptr,
                              controlled != 0 ? &serverAuth : nullptr, req.functionalUnits,
                              options.initData.has_value() ? &userData : nullptr);
}

GIDU* open(const PeerOptions& options, ServerCall& call) {
  PeerAssoc* a = stateOf(call);
  const RDAOpen_RI& ri = iduOf(call).open_RI;
  const char* name = (ri.req.mask & (1u << 2)) != 0 ? ri.req.dataResourceName : nullptr;
  if (options.openError != 0) {
    const uint32_t handle = 1;
    const RDAInvSequence state{1u, options.openErrorState};
    return errorAnswer(call, options.openError,
                       options.openError == RDA_GENERR_DATA_RSRC_OPEN ? static_cast<const void*>(&handle)
                       : options.openError == RDA_GENERR_INV_SEQUENCE ? static_cast<const void*>(&state)
                                                                      : nullptr);
  }
  if (a == nullptr || a->session.db == nullptr) return refuse(call, "no database");
  if (name != nullptr && *name != '\0') {
    if (!plainName(name)) return refuse(call, std::string("not a database name: ") + name);
    if (!a->opened.empty()) return refuse(call, "a database is open already");
    // With a database file of its own, the peer's one file is every
    // resource: nothing is made for the name.
    if (options.database.empty()) {
      const std::string file = (options.scratch / (std::string(name) + ".sqlite")).string();
      char* sql = sqlite3_mprintf("ATTACH DATABASE %Q AS \"%w\"", file.c_str(), name);
      a->session.guard.own = true;
      const std::string failed = runPlain(a->session.db, sql);
      a->session.guard.own = false;
      sqlite3_free(sql);
      if (!failed.empty()) return refuse(call, failed);
      a->attached = true;
      shareDatabase(a->session, name);
    }
    a->opened = name;
  }
  return rda_createSQLOpenRsp(call.ind, ri.opId, 0, nullptr, nullptr);
}

GIDU* close(ServerCall& call) {
  PeerAssoc* a = stateOf(call);
  const int32_t op = call.opId();
  if (a != nullptr && a->session.db != nullptr && a->attached) {
    // The cursors go with the data resource.
    a->session.cursors.clear();
    char* sql = sqlite3_mprintf("DETACH DATABASE \"%w\"", a->opened.c_str());
    a->session.guard.own = true;
    const std::string failed = runPlain(a->session.db, sql);
    a->session.guard.own = false;
    sqlite3_free(sql);
    if (!failed.empty()) return refuse(call, failed);
    a->attached = false;
  }
  if (a != nullptr) a->opened.clear();
  return rda_createSQLCloseRsp(call.ind, op);
}

// A request the client sent with an R-BeginTransaction that was refused
// (in the same write, before the refusal reached it): it is not carried out
// (its transaction is not open) but answered, with the invalid-sequence
// error the stack gives a request that comes after the refusal, so that the
// client does not wait for its answer. NULL for a request of a transaction
// that stands.
GIDU* outsideRefusedTransaction(ServerCall& call) {
  const PeerAssoc* a = stateOf(call);
  if (a == nullptr || !a->beginRefused) return nullptr;
  const RDAInvSequence notOpen{1u, 4};  // "RDA transaction not open"
  return errorAnswer(call, RDA_GENERR_INV_SEQUENCE, &notOpen);
}

GIDU* beginTransaction(const PeerOptions& options, ServerCall& call) {
  PeerAssoc* a = stateOf(call);
  if (a == nullptr || a->session.db == nullptr) return refuse(call, "no database");
  a->beginRefused = true;
  ++a->begins;
  if (std::find(options.failBegin.begin(), options.failBegin.end(), a->begins) != options.failBegin.end())
    return refuse(call, kBeginRefusedText);
  // In autocommit mode applied here each statement is its own SQLite
  // transaction.
  const std::string failed = autocommitHere(a->session) ? std::string() : runPlain(a->session.db, "BEGIN");
  a->session.inTransaction = failed.empty();
  a->session.rolledBack = false;
  a->beginRefused = !failed.empty();
  // Begun: there is no positive answer.
  return failed.empty() ? nullptr : refuse(call, failed);
}

void rollBack(PeerAssoc* a) {
  if (a == nullptr) return;
  a->session.inTransaction = false;
  a->session.rolledBack = false;
  if (a->session.db == nullptr || sqlite3_get_autocommit(a->session.db) != 0) return;
  // The open cursors that hold what it undoes are closed; the others read
  // on after it.
  closeUndoneCursors(a->session);
  (void)runPlain(a->session.db, "ROLLBACK");
  noteTransactionEnd(a->session);
}

GIDU* commit(const PeerOptions& options, ServerCall& call) {
  if (GIDU* refused = outsideRefusedTransaction(call)) return refused;
  PeerAssoc* a = stateOf(call);
  const int32_t op = call.opId();
  if (a != nullptr && ++a->commits == options.commitRollback) {
    rollBack(a);
    return rda_createSQLCommitRsp(call.ind, op, 7, kCommitRolledBackText);
  }
  // SQLite rolled the transaction back as a statement failed: what came
  // after is rolled back too, and the commit says so.
  if (a != nullptr && a->session.rolledBack) {
    rollBack(a);
    return rda_createSQLCommitRsp(call.ind, op, 7, kTransactionRolledBackText);
  }
  if (a == nullptr || a->session.db == nullptr) return rda_createSQLCommitRsp(call.ind, op, 1, L"no database");
  a->session.inTransaction = false;
  // Nothing is open in autocommit mode applied here: each statement has
  // committed.
  std::string failed = sqlite3_get_autocommit(a->session.db) != 0 && autocommitHere(a->session)
                           ? std::string()
                           : runPlain(a->session.db, "COMMIT");
  if (failed.empty()) {
    noteTransactionEnd(a->session);
    return rda_createSQLCommitRsp(call.ind, op, 0, nullptr);
  }
  if (const int code = sqlite3_extended_errcode(a->session.db); busyCode(code))
    failed = busyText(failed.c_str(), heldByOwnStatement(a->session.db, code));
  // The commit failed: what was done is rolled back, and the answer says so.
  rollBack(a);
  const std::wstring text(failed.begin(), failed.end());
  return rda_createSQLCommitRsp(call.ind, op, 1, text.c_str());
}

GIDU* rollback(const PeerOptions& options, ServerCall& call) {
  if (GIDU* refused = outsideRefusedTransaction(call)) return refused;
  PeerAssoc* a = stateOf(call);
  // Refused, with the one error of an R-Rollback that is no duplicate
  // operation id: the transaction goes on as it was.
  if (a != nullptr && ++a->rollbacks == options.failRollback) {
    const RDAInvSequence terminating{1u, kTransactionTerminating};
    return errorAnswer(call, RDA_GENERR_INV_SEQUENCE, &terminating);
  }
  rollBack(a);
  return rda_createSQLRollbackRsp(call.ind, call.opId());
}

GIDU* execute(const PeerOptions& options, ServerCall& call) {
  PeerAssoc* a = stateOf(call);
  if (options.record) options.record->execute(iduOf(call).execDBL_RI.req);
  if (GIDU* refused = outsideRefusedTransaction(call)) return refused;
  if (a == nullptr || a->session.db == nullptr) return refuse(call, "no database");
  if (!autocommitHere(a->session) && !a->session.inTransaction) {
    // Where the client commits (the driver for it, or the client itself
    // with autocommit switched off), its statements run in the
    // transactions it begins: one that comes with none begun would run in
    // SQLite's own autocommit and be stored, while its commit is refused.
    // It is refused as that commit is: the transaction is not open.
    const RDAInvSequence state{1u, kTransactionNotOpen};
    return errorAnswer(call, RDA_GENERR_INV_SEQUENCE, &state);
  }
  if (options.muteAfter >= 0 && ++a->executes > options.muteAfter) return nullptr;
  if (!options.execRolledBack.empty() && !a->execRolledBack && !autocommitHere(a->session) &&
      textOf(iduOf(call).execDBL_RI.req.stmt.text).find(options.execRolledBack) != std::string::npos) {
    a->execRolledBack = true;
    rollBack(a);
    return errorAnswer(call, RDA_GENERR_ROLLED_BACK, nullptr);
  }
  if (!options.fetchRolledBack.empty() && !a->fetchRolledBack && !autocommitHere(a->session)) {
    const ClientText t = parseClientText(textOf(iduOf(call).execDBL_RI.req.stmt.text));
    if (t.form == TextForm::Fetch &&
        declaredQuery(a->session, t.cursor).find(options.fetchRolledBack) != std::string::npos) {
      a->fetchRolledBack = true;
      rollBack(a);
      return errorAnswer(call, RDA_GENERR_ROLLED_BACK, nullptr);
    }
  }
  GIDU* rsp = answerExecDBL(a->session, call.ind);
  return rsp != nullptr ? rsp : refuse(call, "no memory for the answer");
}

// Whether the client of association `acb` has gone: its transport
// connection closed or failed, or a disconnect or an abort of it waits to
// be read. The stack does not run while a statement does, so the
// association's records stand as they were when its request came; what
// cannot be followed to its socket is not taken as gone.
bool clientGone(const ACB* acb) {
  if (AL_surValidateACB(acb, nullptr) != 1) return false;
  const auto* sao = static_cast<const SaoCB*>(acb->aeAssocRef);
  Pmachine* pm = sao != nullptr ? find_pm_pm(static_cast<const Pmachine*>(sao->pconn)) : nullptr;
  if (pm == nullptr || pm->s == nullptr) return false;
  if (pm->s->tcepId < 0) return true;
  const TCEP* e = tp0tcp_tcepOf(pm->s);
  if (e == nullptr || e->state == kTcepFailed) return true;
  if (e->socket < 0 || e->socket == kNoSocket) return false;
  pollfd fd{e->socket, POLLIN | POLLRDHUP, 0};
  if (poll(&fd, 1, 0) != 1) return false;
  if ((fd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) return true;
  // What the transport read and has not handed up yet, then what waits
  // in the socket.
  std::vector<uint8_t> octets;
  if (e->rcvBuf != nullptr && e->rxEnd > e->rxStart)
    octets.assign(e->rcvBuf->area + e->rxStart, e->rcvBuf->area + e->rxEnd);
  const size_t had = octets.size();
  octets.resize(had + 65536);
  const ssize_t n = recv(e->socket, octets.data() + had, octets.size() - had, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  octets.resize(had + static_cast<size_t>(n));
  return clientAbortIn(octets);
}

// The RDA services the peer answers.
struct Service {
  uint32_t event;
  GIDU* (*answer)(const PeerOptions&, ServerCall&);
};
constexpr Service kServices[] = {
    {RDA_INIT_IND, initialize},
    {RDA_TERM_IND,
     [](const PeerOptions& o, ServerCall& c) {
       return o.failTerminate ? refuse(c, kTermRefusedText) : rda_createSQLTermRsp(c.ind, c.opId());
     }},
    {RDA_OPEN_IND, open},
    {RDA_CLOSE_IND, [](const PeerOptions&, ServerCall& c) { return close(c); }},
    {RDA_BGNTRANS_IND, beginTransaction},
    {RDA_COMMIT_IND, commit},
    {RDA_ROLLBACK_IND, rollback},
    {RDA_EXECDBL_IND, execute},
};

}  // namespace

bool clientAbortIn(const std::vector<uint8_t>& octets) {
  size_t at = 0;
  while (octets.size() - at >= kTpktHeaderSize + 2) {
    const uint8_t* p = octets.data() + at;
    const size_t length = static_cast<size_t>(p[2]) << 8 | p[3];
    if (p[0] != kTpktVersion + encryptMode || length < kTpktHeaderSize + 2) return false;
    const uint8_t li = p[4];
    const uint8_t code = p[5] & 0xF0;
    if (code == kTpduDR) return true;
    if (length > octets.size() - at) return false;
    if (code == kTpduDT && li == kTpduFixedDT && length >= kTpktHeaderSize + 3 && (p[6] & kTpduEOT) != 0) {
      const uint8_t* u = p + kTpktHeaderSize + 1 + li;
      size_t n = length - kTpktHeaderSize - 1 - li;
      if (n >= 2 && u[0] == SI_GT && u[1] == 0) {
        u += 2;
        n -= 2;
      }
      if (n >= 2 && u[0] == SI_AB) {
        size_t body = u[1];
        size_t head = 2;
        if (u[1] == 0xFF && n >= 4) {
          body = static_cast<size_t>(u[2]) << 8 | u[3];
          head = 4;
        }
        if (head + body == n) return true;
      }
    }
    at += length;
  }
  return false;
}

void installPeer(ServerUser& server, const PeerOptions& options) {
  {
    // The catalog database is made now, so that the children of a forking
    // peer find it made.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
      (void)setUpCatalog(db, options.info);
    sqlite3_close(db);
  }
  server.on(AL_IDU_ACSE, AL_A_ASSOC_IND, [options](ServerCall& call) -> GIDU* {
    const auto* apdu = static_cast<const AcseApdu*>(call.ind->idu);
    const bool xopen = apdu != nullptr && apdu->code == AC_APDU_AARQ &&
                       ul_objidvcmp(&apdu->aarq.contextName, rda_xopenAppCtxName) == 1;
    auto state = std::make_shared<PeerAssoc>();
    const std::string file = options.database.empty() ? ":memory:" : options.database;
    const bool opened = xopen && !options.refuseAssociation &&
                        sqlite3_open_v2(file.c_str(), &state->session.db,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) == SQLITE_OK;
    bool ready = false;
    if (opened && call.assoc != nullptr) {
      shareDatabase(state->session);
      state->session.serverCommits = appliesAutocommit(options.info);
      state->session.keepAutocommit = options.keepAutocommit;
      state->session.answerRows = options.answerRows;
      state->session.extraValues = options.extraValues;
      state->session.missingValue = options.missingValue;
      state->session.bareValue = options.bareValue;
      state->session.failFetch = options.failFetch;
      // The foreign keys a table declares hold, with the rules of their
      // deletes and updates, as the catalog and the information answers
      // say: SQLite enforces them only when a connection asks.
      (void)runPlain(state->session.db, "PRAGMA foreign_keys = ON");
      // Before the guard, which refuses attaches: the catalog database of
      // the process is attached to every connection.
      ready = setUpCatalog(state->session.db, options.info).empty();
      guardFiles(state->session.db, &state->session.guard);
      const auto* acb = static_cast<const ACB*>(call.assoc->acb);
      state->session.clientGone = [acb] { return clientGone(acb); };
      watchClient(state->session);
      if (ready) call.assoc->data = state;
    }
    return rda_createAssocRsp(call.ind, rda_xopenAppCtxName, ready ? AC_RESULT_ACCEPTED : AC_RESULT_REJECTED_PERMANENT,
                              nullptr, SR_DUPLEX);
  });
  for (const Service& s : kServices) {
    const auto answer = s.answer;
    server.on(AL_IDU_RDA, s.event, [options, answer](ServerCall& call) -> GIDU* {
      if (options.abortAfter >= 0 && call.assoc != nullptr &&
          call.assoc->indications > static_cast<uint32_t>(options.abortAfter))
        return rda_createAbortReq(call.ind);
      if (options.mute) return nullptr;
      return answer(options, call);
    });
  }
}

}  // namespace peer
