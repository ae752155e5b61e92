// Allocation and release of the client's environment, connection and
// statement blocks.
#include "src/rdaclient/rdacli_handles.h"

#include <cstdio>

#include "common/qvthread.h"
#include "src/acse/gidu_queue.h"
#include "src/rda/rda_ae.h"
#include "src/rda/rda_gidu.h"
#include "src/rda/rda_perror.h"
#include "src/rda/rda_stackbuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_result.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/xm.h"

namespace {

// Names this file as the source in every trace line it writes.
constexpr const char* kSrc = "src/rdacli_handles";

// Native error of an environment that finds no RDA user to call from.
constexpr int32_t kNoUserForActivation = 52507;

// Storage of the environment ring: henvList points here while at least one environment exists, and
// the ring is set up again each time the first environment is allocated.
RdaCliRing gHenvRing;

// The operation-id seed of the connections: each takes it and moves it on
// by 1000. A statement's operation id, and so the seeds, stay below those
// of the transaction requests (kRdaCliFirstTransOpId): one association
// must never have both kinds meet (the server refuses a request whose id
// an outstanding one holds, and the client tells answers apart by them),
// so the seeds run 1, 1001, ..., 65001 and start again. Under
// hSerializeRdaCliMutex.
uint32_t gOpIdSeed = 1;
// Each connection takes the current seed and the next connection's seed is 1000 higher, so two
// connections usually start their statement ids in different thousands.
constexpr uint32_t kOpIdStep = 1000;
constexpr const char* kAllIdsHeld =
    "the connection's statements hold every operation id (65535): free one first";
// A seed at or above kLastSeed goes back to 1 instead of advancing, so no seed comes closer than
// one step to kRdaCliLastStmtOpId.
constexpr uint32_t kLastSeed = kRdaCliLastStmtOpId - kOpIdStep;

// The connection's next statement operation id: the one after its last,
// 1 after kRdaCliLastStmtOpId, and once its ids have started again one
// that no statement of the connection holds; 0 when every one is held.
uint32_t nextStmtOpId(RDA_CliHDBC* conn) {
  // Each id from 1 to kRdaCliLastStmtOpId is tried at most once, so 0 comes back only after every
  // one has been seen held by a live statement.
  for (uint32_t tried = 0; tried < kRdaCliLastStmtOpId; ++tried) {
    // The id moves on before it is returned, so the seed itself is never handed out: a connection
    // seeded 1001 gives its first statement 1002, and after kRdaCliLastStmtOpId the next id is 1.
    conn->opId = conn->opId >= kRdaCliLastStmtOpId ? 1 : conn->opId + 1;
    // Once the ids have wrapped, the flag stays set for the connection (nothing here clears it),
    // and every later id is checked against the live statements.
    if (conn->opId == 1) conn->opIdsAgain = 1;
    // Before the first wrap each id is new to the connection, so the lookup is skipped; after it,
    // an id still held by a statement is passed over.
    if (conn->opIdsAgain == 0 || RDA_cliGetStmtHndl(conn, conn->opId) == nullptr) return conn->opId;
  }
  return 0;
}

// The cast is valid only because the ring link is the first member of every block kept in these
// rings.
template <class Block>
Block* blockOf(RdaCliLink* l) {
  return reinterpret_cast<Block*>(l);
}

// The diagnostics of a statement about to be dropped go to its connection.
void keepOnConnection(RDA_CliHSTMT* stmt) {
  // The copies are made in the connection's tree, because the statement's tree and every error in
  // it are freed right after.
  RDA_CliHDBC* conn = stmt->conn;
  // The walk stops at the list's head, or at null when the list was never linked.
  for (const RDA_CliErrLink* l = stmt->errors.ring.next; l != nullptr && l != &stmt->errors.ring; l = l->next) {
    const auto* e = static_cast<const RDA_CliError*>(l);
    RDA_cliAddSQLStateW(&conn->errors, e->sqlState, e->nativeError, e->message, conn->tree);
  }
}

// Records an error by its row index alone, with native error 0 and the given text (or none).
void addIndex(RDA_CliErrorList* list, uint32_t index, const char* text, XmTree* tree) {
  RDA_cliAddError(list, index, 0, text, tree);
}

// Frees an environment that is linked in henvList; stops the stack with the
// last one.
void releaseEnv(RDA_CliHENV* env) {
  // Removal comes first so that the count tested below no longer includes this environment.
  RDA_cliRingRemove(henvList, &env->links);
  // The tag is complemented before the block leaves the live set, so a handle kept after the free
  // fails its check.
  env->tag = ~RDA_CLI_TAG_HENV;
  RDA_cliUnlinkBlock(env);
  {
    // The environment's event queue is emptied under hSerializeRdaCliMutex, as every purge of a
    // queue in this file is.
    QvCheckedLock lock(hSerializeRdaCliMutex);
    RDA_cliPurgeEventQueue(&env->tmpl);
  }
  RDA_cliClearErrorList(&env->errors);
  // The tree holds the block itself: env must not be read after this.
  _xm_freeTree(env->tree);
  // With the last environment gone the ring is dropped and the stack is stopped, so the next
  // rda_cliAllocEnv starts both again.
  if (henvList->count == 0) {
    henvList = nullptr;
    RDA_cliDuvikTerm(RDA_CLI_MODE_FIRST);
  }
}

}  // namespace

RdaCliRing* henvList = nullptr;

// ---------------------------------------------------------------------------
// Rings

void RDA_cliRingInit(RdaCliRing* ring) {
  // An empty ring is its head linked to itself, with count 0.
  ring->head.next = ring->head.prev = &ring->head;
  ring->count = 0;
}

void RDA_cliRingAppend(RdaCliRing* ring, RdaCliLink* link) {
  // A ring still zero-filled (its head's next is null, as in a new XM_ZERO block) is set up on its
  // first append.
  if (ring->head.next == nullptr) RDA_cliRingInit(ring);
  link->next = &ring->head;
  link->prev = ring->head.prev;
  ring->head.prev->next = link;
  ring->head.prev = link;
  ++ring->count;
}

void RDA_cliRingRemove(RdaCliRing* ring, RdaCliLink* link) {
  // A link never appended (next null) or already removed (linked to itself) is left alone, so a
  // second removal neither breaks the ring nor lowers the count again.
  if (link->next == nullptr || link->next == link) return;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  // Linking the removed link to itself marks it as out of any ring.
  link->next = link->prev = link;
  // The ring may be null; the count never goes below zero.
  if (ring != nullptr && ring->count > 0) --ring->count;
}

// ---------------------------------------------------------------------------
// Environment

int32_t rda_cliAllocEnv(RDA_CliHENV** out) {
  // Without the calling thread's client storage nothing is allocated and no lock is taken.
  if (getRdaCliTLS(0) == nullptr) return RDA_CLI_ERROR;
  QvGlobalLock lock;
  // The output is cleared first, so most failures below leave it null.
  if (out != nullptr) *out = nullptr;
  gQVRunMode = 2;
  // The first environment brings the stack up and gives henvList its ring; later ones find both in
  // place.
  if (henvList == nullptr) {
    uint32_t err = 0;
    if (RDA_cliDuvikInit(&err, RDA_CLI_MODE_FIRST) == 0) {
      char name[kRdaErrorNameSize] = "";
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocEnv: can't initialize the Duvik RDA stack, err=%s\n",
               rda_printError(err, name));
      return RDA_CLI_ERROR;
    }
    RDA_cliRingInit(&gHenvRing);
    henvList = &gHenvRing;
  }

  // The block is allocated with its own tree, and the tree is read back as the item's parent, so
  // freeing env->tree frees the block too.
  auto* env = static_cast<RDA_CliHENV*>(_xm_allocItemWithTree(sizeof(RDA_CliHENV), XM_ZERO));
  if (env != nullptr) {
    env->tag = RDA_CLI_TAG_HENV;
    env->tree = xm_getParentOfItem(env);
    // A block that cannot enter the live set is freed at once and handled as an allocation
    // failure.
    if (RDA_cliLinkBlock(env) == 0) {
      _xm_freeTree(env->tree);
      env = nullptr;
    }
  }
  if (env == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocEnv: can't crate RDA_CliHENV\n");
    // A count of 0 means this would have been the only environment: the stack started above is
    // stopped again.
    if (henvList->count == 0) {
      henvList = nullptr;
      RDA_cliDuvikTerm(RDA_CLI_MODE_FIRST);
    }
    return RDA_CLI_ERROR;
  }
  const RdaCliConfInfo* conf = QvGetRdaCliConfInfo();
  // Without configuration the fetch size is 0; connections copy it from here when they are
  // allocated.
  env->fetchSize = conf != nullptr ? conf->fetchBlockSize : 0;
  RDA_cliRingInit(&env->conns);
  RDA_cliInitErrorList(&env->errors);
  // The template's self-linked links make the environment's event queue empty.
  al_selfLink(&env->tmpl);
  // The environment is in the ring before the user lookup, so the count passed to RDA_cliGetUser
  // includes it: 1 for the first environment.
  RDA_cliRingAppend(henvList, &env->links);
  if (out != nullptr) *out = env;

  env->user = RDA_cliGetUser(henvList->count);
  if (env->user == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocEnv: can't find address for this activation\n");
    // The environment stays allocated, linked and returned through out, with the diagnostic on it;
    // since it was never activated, rda_cliFreeEnv frees it without a Deactivate.
    RDA_cliAddError(&env->errors, RDA_CLI_ROW_NO_ERROR, kNoUserForActivation, nullptr, env->tree);
    return RDA_CLI_ERROR;
  }
  env->tmpl.ue = env;
  // Only ue is set before activation; the header gives pe as the UCB once activated.
  env->tmpl.pe = env->tmpl.uc = env->tmpl.pc = nullptr;
  GIDU* act = rda_createActivateReq(&env->tmpl, env->user, kRdaRoleClient);
  if (act == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocEnv: can't create Activate request\n");
    // releaseEnv also stops the stack when this was the only environment, so the caller gets a
    // null handle.
    releaseEnv(env);
    if (out != nullptr) *out = nullptr;
    return RDA_CLI_ERROR;
  }
  // The send's own result is not used: success is read from RDA_CLI_ENV_ACTIVATED after the wait,
  // and on failure the environment stays allocated and returned.
  RDA_cliSendEvent(act, RDA_CLI_SEND_WAIT);
  if ((env->flags & RDA_CLI_ENV_ACTIVATED) != 0) return RDA_CLI_SUCCESS;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocEnv: activation failed\n");
  return RDA_CLI_ERROR;
}

int32_t rda_cliFreeEnv(RDA_CliHENV* env) {
  QvGlobalLock lock;
  if (!RDA_cliIsLiveBlock(env, RDA_CLI_TAG_HENV)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeEnv: invalid environment handle %lx\n",
             reinterpret_cast<unsigned long>(env));
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&env->errors);
  // The free is refused while connections remain, and nothing is released; the count goes into the
  // diagnostic.
  if (env->conns.count > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%d connection handles still exist under this environment handle",
                  static_cast<int>(env->conns.count));
    addIndex(&env->errors, RDA_CLI_ROW_SEQUENCE, text, env->tree);
    return RDA_CLI_ERROR;
  }
  // A Deactivate goes only to an activated environment; if the flag is still set after the wait,
  // the environment is kept.
  if ((env->flags & RDA_CLI_ENV_ACTIVATED) != 0) {
    GIDU* deact = rda_createDeactivateReq(&env->tmpl);
    if (deact == nullptr) {
      addIndex(&env->errors, RDA_CLI_ROW_NO_MEMORY, nullptr, env->tree);
      return RDA_CLI_ERROR;
    }
    RDA_cliSendEvent(deact, RDA_CLI_SEND_WAIT);
    if ((env->flags & RDA_CLI_ENV_ACTIVATED) != 0) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeEnv: Deactivate request failed\n");
      return RDA_CLI_ERROR;
    }
  }
  releaseEnv(env);
  return RDA_CLI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Connection

int32_t rda_cliAllocConnect(RDA_CliHENV* env, RDA_CliHDBC** out) {
  // The output is cleared before the handle check, so every failure leaves it null.
  if (out != nullptr) *out = nullptr;
  if (!RDA_cliIsLiveBlock(env, RDA_CLI_TAG_HENV)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocConnect: invalid environment handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&env->errors);
  XmTree* tree = nullptr;
  {
    // The environment's tree is shared by the connections of every thread.
    QvCheckedLock lock(hSerializeRdaCliMutex);
    tree = _xm_allocTree(env->tree);
  }
  // The connection block lives in a subtree of the environment's tree, so freeing the connection's
  // tree frees the block.
  auto* conn = tree != nullptr ? static_cast<RDA_CliHDBC*>(_xm_allocItem(tree, sizeof(RDA_CliHDBC), XM_ZERO)) : nullptr;
  // Every failure below is reported as no memory on the environment; the tree, and with it the
  // block and any template moved into it, is freed under the same mutex as its allocation.
  auto fail = [&](const char* line) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "%s", line);
    if (tree != nullptr) {
      QvCheckedLock lock(hSerializeRdaCliMutex);
      _xm_freeTree(tree);
    }
    addIndex(&env->errors, RDA_CLI_ROW_NO_MEMORY, nullptr, env->tree);
    return RDA_CLI_ERROR;
  };
  if (conn == nullptr) return fail("*** rda_cliAllocConnect: can't create connection handle\n");
  conn->tag = RDA_CLI_TAG_HDBC;
  conn->tree = tree;
  conn->env = env;
  conn->fetchSize = env->fetchSize;
  conn->decimalPoint = '.';
  conn->maxRowsSupport = 1;
  conn->stmtOptionsSupport = 3;
  conn->alwaysUseCursor = 1;
  // The template takes the environment's UCB as pe, and the connection is set as uc.
  conn->tmpl = rda_createTemplateGidu(env, conn, env->tmpl.pe, nullptr);
  if (conn->tmpl == nullptr) return fail("*** rda_cliAllocConn: can't build template gidu\n");
  // The template dies with the connection.
  _xm_moveTree(tree, xm_getParentOfItem(conn->tmpl));
  // The template's self-linked links make the connection's event queue empty.
  al_selfLink(conn->tmpl);
  RDA_cliRingInit(&conn->stmts);
  RDA_cliInitErrorList(&conn->errors);
  RDA_cliInitErrorList(&conn->txn.late);
  RDA_cliInitErrorList(&conn->loginRefusal);
  // A link failure comes after the template was moved into the tree, so the fail path frees the
  // template as well.
  if (RDA_cliLinkBlock(conn) == 0) return fail("*** rda_cliAllocConnect: can't create connection handle\n");
  {
    QvCheckedLock lock(hSerializeRdaCliMutex);
    // The connection takes the seed and the seed moves on under the same lock: the first
    // connection gets 1, the next 1001.
    conn->opId = gOpIdSeed;
    gOpIdSeed = gOpIdSeed >= kLastSeed ? 1 : gOpIdSeed + kOpIdStep;
    RDA_cliRingAppend(&env->conns, &conn->links);
  }
  if (out != nullptr) *out = conn;
  return RDA_CLI_SUCCESS;
}

// The free is refused while the association is open or statements remain; in both cases nothing is
// released.
int32_t rda_cliFreeConnect(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeConnect: invalid connection handle %lx\n",
             reinterpret_cast<unsigned long>(conn));
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&conn->errors);
  if ((conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
    addIndex(&conn->errors, RDA_CLI_ROW_SEQUENCE, "Connection has not been released", conn->tree);
    return RDA_CLI_ERROR;
  }
  if (conn->stmts.count > 0) {
    char text[96];
    std::snprintf(text, sizeof text, " %d statement handles still exist under this connection handle",
                  static_cast<int>(conn->stmts.count));
    addIndex(&conn->errors, RDA_CLI_ROW_SEQUENCE, text, conn->tree);
    return RDA_CLI_ERROR;
  }
  RDA_CliHENV* env = conn->env;
  // Records of a commit nobody will report go with the connection.
  RDA_cliTxnDropLate(conn);
  // The tag is complemented and the block leaves the live set before anything is freed, so the
  // handle is refused from here on.
  conn->tag = ~RDA_CLI_TAG_HDBC;
  RDA_cliUnlinkBlock(conn);
  // The lock is held to the end of the function, covering the ring removal, the purge and the
  // freeing of the tree.
  QvCheckedLock lock(hSerializeRdaCliMutex);
  RDA_cliRingRemove(&env->conns, &conn->links);
  if (conn->tmpl != nullptr) {
    // What is still queued is delivered to no one.
    RDA_cliPurgeEventQueue(conn->tmpl);
    al_deleteGidu(conn->tmpl);
  }
  // The connection's tree holds the block itself: conn must not be read after this.
  _xm_freeTree(conn->tree);
  (void)xm_giveBackFreed();
  return RDA_CLI_SUCCESS;
}

// Returns 0 even when the handle is not a live connection; then nothing is purged.
int32_t rda_cliPurgeEnvQueue(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || conn->env == nullptr) return 0;
  QvCheckedLock lock(hSerializeRdaCliMutex);
  RDA_cliPurgeEventQueue(&conn->env->tmpl);
  return 0;
}

// ---------------------------------------------------------------------------
// Statement

int32_t rda_cliAllocStmt(RDA_CliHDBC* conn, RDA_CliHSTMT** out) {
  if (out != nullptr) *out = nullptr;
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocStmt: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorsButLoss(&conn->errors);
  // A statement needs an open association; otherwise no id is used and nothing is allocated.
  if ((conn->state & RDA_CLI_ST_ASSOCIATED) == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocStmt: connection is not opened\n");
    addIndex(&conn->errors, RDA_CLI_ROW_NO_CONNECTION, nullptr, conn->tree);
    return RDA_CLI_ERROR;
  }
  // The id is taken before the allocation, so a failed allocation still moves the connection's
  // running id past it.
  const uint32_t opId = nextStmtOpId(conn);
  if (opId == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocStmt: every statement operation id is held\n");
    addIndex(&conn->errors, RDA_CLI_ROW_NO_MEMORY, kAllIdsHeld, conn->tree);
    return RDA_CLI_ERROR;
  }
  XmTree* tree = _xm_allocTree(conn->tree);
  auto* stmt = tree != nullptr ? static_cast<RDA_CliHSTMT*>(_xm_allocItem(tree, sizeof(RDA_CliHSTMT), XM_ZERO)) : nullptr;
  if (stmt != nullptr) {
    stmt->tag = RDA_CLI_TAG_HSTMT;
    if (RDA_cliLinkBlock(stmt) == 0) stmt = nullptr;
  }
  if (stmt == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliAllocStmt: can't create new statement handle\n");
    _xm_freeTree(tree);
    addIndex(&conn->errors, RDA_CLI_ROW_NO_MEMORY, nullptr, conn->tree);
    return RDA_CLI_ERROR;
  }
  stmt->tree = tree;
  stmt->conn = conn;
  stmt->opId = opId;
  RDA_cliRingInit(&stmt->params);
  RDA_cliRingInit(&stmt->cols);
  RDA_cliRingInit(&stmt->paramDescs);
  RDA_cliInitErrorList(&stmt->errors);
  // The statement copies the connection's fetch size, row limit and query time-out now; a later
  // change to the connection does not reach statements that already exist.
  stmt->fetchState = 1;
  stmt->fetchSize = conn->fetchSize;
  stmt->maxRows = conn->maxRows;
  stmt->queryTimeOut = conn->queryTimeOut;
  // Only the RDA_CLI_STMT_OPTIONS_SUPPORT bit of the connection's support word is kept, and
  // RDA_CLI_STMT_OPT32 is added: with the default support of 3, the flags are 2 | 32 = 34.
  stmt->optionFlags = (conn->stmtOptionsSupport & RDA_CLI_STMT_OPTIONS_SUPPORT) | RDA_CLI_STMT_OPT32;
  RDA_cliRingAppend(&conn->stmts, &stmt->links);
  if (out != nullptr) *out = stmt;
  return RDA_CLI_SUCCESS;
}

// A ring that is still zero-filled is only set up; otherwise every record is unlinked and freed as
// an item, since its links come first.
void RDA_cliFreeRecords(RdaCliRing* ring) {
  if (ring->head.next == nullptr) {
    RDA_cliRingInit(ring);
    return;
  }
  while (ring->head.next != &ring->head) {
    RdaCliLink* l = ring->head.next;
    RDA_cliRingRemove(ring, l);
    // The link's address is the record's address, because the links are the record's first member.
    _xm_freeItem(l);
  }
  ring->count = 0;
}

// The statement leaves its connection's ring and the live set before its tree, which holds the
// block, is freed.
void RDA_cliDropStmt(RDA_CliHSTMT* stmt) {
  RDA_cliRingRemove(&stmt->conn->stmts, &stmt->links);
  stmt->tag = ~RDA_CLI_TAG_HSTMT;
  RDA_cliUnlinkBlock(stmt);
  _xm_freeTree(stmt->tree);
  (void)xm_giveBackFreed();
}

int32_t rda_cliFreeStmt(RDA_CliHSTMT* stmt, int16_t option) {
  if (!RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeStmt: invalid statement handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&stmt->errors);
  const bool open = (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0;
  switch (option) {
    case 0: {
      // Any close clears the mark of a cursor closed behind the application, whether or not a
      // cursor is open.
      stmt->closedBehind = 0;
      if (!open) return RDA_CLI_SUCCESS;
      // A nonzero answer from RDA_cliCloseCursor means the server was told of the close.
      const bool told = RDA_cliCloseCursor(stmt) != 0;
      if (!told) {
        // The server could not be told (it has gone, or refused): the
        // cursor is closed on the client all the same, so that the
        // statement can run again, and the diagnostics say what happened.
        TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeStmt: the server was not told, the cursor is closed\n");
        RDA_cliDropCursor(stmt);
      }
      // The cursor's rows went with it.
      (void)xm_giveBackFreed();
      return told ? RDA_CLI_SUCCESS : RDA_CLI_SUCCESS_WITH_INFO;
    }
    case 1: {
      // The statement goes whatever the server answers: what it was not
      // told, it drops with the association, and the caller learns of it
      // from the connection.
      bool told = !open || RDA_cliCloseCursor(stmt) != 0;
      // A prepared statement is released on the server too, and a failed release also ends in
      // SUCCESS_WITH_INFO.
      if ((stmt->state & RDA_CLI_STMT_PREPARED) != 0 && RDA_cliReleaseSQL(stmt) == 0) told = false;
      if (!told) {
        TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliFreeStmt: the server was not told, the statement is freed\n");
        // The statement's diagnostics are copied to the connection before the drop frees them.
        keepOnConnection(stmt);
      }
      RDA_cliDropStmt(stmt);
      return told ? RDA_CLI_SUCCESS : RDA_CLI_SUCCESS_WITH_INFO;
    }
    // Unbinding an open cursor only clears each column's bound flag; without an open cursor the
    // column records are freed.
    case 2:
      if (open) {
        // The records and their received values stay for the open cursor.
        for (RdaCliLink* l = stmt->cols.head.next; l != &stmt->cols.head; l = l->next)
          blockOf<RDA_CliCol>(l)->flags &= ~RDA_CLI_COL_BOUND;
      } else {
        RDA_cliFreeCols(stmt);
      }
      return RDA_CLI_SUCCESS;
    // All parameter records are freed and the count of output values is reset.
    case 3:
      RDA_cliFreeRecords(&stmt->params);
      stmt->returnValues = 0;
      return RDA_CLI_SUCCESS;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "SQLFreeStmt fOption %d is invalid", static_cast<int>(option));
      addIndex(&stmt->errors, RDA_CLI_ROW_INVALID_ARGUMENT, text, stmt->tree);
      return RDA_CLI_ERROR;
    }
  }
}

// A linear walk of the connection's statements, oldest first; the first one with the id is
// returned.
RDA_CliHSTMT* RDA_cliGetStmtHndl(RDA_CliHDBC* conn, uint32_t opId) {
  return RDA_cliWalkStmts(conn, [opId](const RDA_CliHSTMT* stmt) { return stmt->opId == opId; });
}

// ---------------------------------------------------------------------------
// Connection options

int32_t rda_cliSetConnectOption(RDA_CliHDBC* conn, int32_t option, uint32_t value) {
  // An invalid handle and an unknown option both answer success and change nothing.
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) return RDA_CLI_SUCCESS;
  switch (option) {
    case RDA_CLI_CONN_OPT_QUERY_TIMEOUT:
      conn->queryTimeOut = value;
      break;
    case RDA_CLI_CONN_OPT_MAX_ROWS:
      conn->maxRows = value;
      break;
    case RDA_CLI_CONN_OPT_CONNECTION_TIMEOUT:
      conn->connTimeOut = value;
      break;
    case RDA_CLI_CONN_OPT_AUTOCOMMIT:
      // Any nonzero value turns autocommit on, while the two flag options below are set only by
      // exactly 1.
      if (value != 0) conn->optionFlags |= RDA_CLI_CONN_AUTOCOMMIT;
      else conn->optionFlags &= ~RDA_CLI_CONN_AUTOCOMMIT;
      break;
    case RDA_CLI_CONN_OPT_1000:
      conn->option1000 = value;
      break;
    case RDA_CLI_CONN_OPT_1001:
      if (value == 1) conn->optionFlags |= RDA_CLI_CONN_OPT1001;
      else conn->optionFlags &= ~RDA_CLI_CONN_OPT1001;
      break;
    case RDA_CLI_CONN_OPT_ROLLBACK_CLOSES:
      if (value == 1) conn->optionFlags |= RDA_CLI_CONN_ROLLBACK_CLOSES;
      else conn->optionFlags &= ~RDA_CLI_CONN_ROLLBACK_CLOSES;
      break;
    default:
      break;
  }
  return RDA_CLI_SUCCESS;
}

int32_t rda_cliGetConnectOption(RDA_CliHDBC* conn, int32_t option, uint32_t* value) {
  // Nothing is written for an invalid handle, a null output or an unknown option, yet the answer
  // is still success.
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || value == nullptr) return RDA_CLI_SUCCESS;
  switch (option) {
    case RDA_CLI_CONN_OPT_QUERY_TIMEOUT:
      *value = conn->queryTimeOut;
      break;
    case RDA_CLI_CONN_OPT_MAX_ROWS:
      *value = conn->maxRows;
      break;
    case RDA_CLI_CONN_OPT_CONNECTION_TIMEOUT:
      *value = conn->connTimeOut;
      break;
    case RDA_CLI_CONN_OPT_ASSOCIATED:
      *value = conn->state & RDA_CLI_ST_ASSOCIATED;
      break;
    default:
      break;
  }
  return RDA_CLI_SUCCESS;
}

namespace {
// The setters of one field each: the value is stored as given.
template <class T, T RDA_CliHDBC::*Field>
int32_t setField(RDA_CliHDBC* conn, T value) {
  // The field is chosen by a pointer to member; an invalid handle is ignored and still answers
  // success.
  if (RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) conn->*Field = value;
  return RDA_CLI_SUCCESS;
}
}  // namespace

int32_t rda_cliSetDecimalPointOption(RDA_CliHDBC* conn, char value) {
  return setField<char, &RDA_CliHDBC::decimalPoint>(conn, value);
}
int32_t rda_cliSetMaxRowsOption(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::maxRowsSupport>(conn, value);
}
int32_t rda_cliSetStmtOptionsSupport(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::stmtOptionsSupport>(conn, value);
}
int32_t rda_cliSetQueryTimeoutSupport(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::queryTimeoutSupport>(conn, value);
}
int32_t rda_cliSetConnOptionAlwaysUseCursor(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::alwaysUseCursor>(conn, value);
}
int32_t rda_cliSetProductType(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::productType>(conn, value);
}
int32_t rda_cliSetMapDefaultWcharAsChar(RDA_CliHDBC* conn, uint32_t value) {
  return setField<uint32_t, &RDA_CliHDBC::mapDefaultWcharAsChar>(conn, value);
}
