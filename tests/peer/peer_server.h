// The test peer's server user: the answers of an RDA server with SQLite
// behind it, as handlers of the shared scripted server user.
//
// Each accepted association gets its own SQLite connection: the database
// file of the options, or a new in-memory database, with the catalog of
// peer_catalog.h. R-Initialize checks the user's identity (unscrambled when
// the client's level word says it is scrambled) and settles the dialogue's
// optimisation level and numeric form as the client reads the answer;
// R-Open attaches the database its resource name names (a file of that name
// in the scratch directory) and R-Close detaches it, where the options name
// no database file (with one, that file is every resource and R-Open makes
// nothing); R-BeginTransaction,
// R-Commit and R-Rollback run BEGIN, COMMIT and ROLLBACK; R-ExecuteDBL runs
// its text (peer_texts.h, peer_sql.h). When the association ends in any
// way, an open transaction is rolled back and the connection closed.
//
// For the client's error paths the peer can misbehave: refuse every
// association, abort each association after n RDA requests, never answer
// an RDA request, answer R-Initialize, R-Open or R-Terminate with an error,
// answer R-Initialize with other user data, stop answering R-ExecuteDBL,
// refuse an R-BeginTransaction, turn an R-Commit into a rollback, or fail
// a FETCH and let the next one go on (a server that allows further
// fetches after a failed one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer/peer_auth.h"
#include "peer/peer_catalog.h"

class ServerUser;

namespace peer {

class Recorder;

struct PeerOptions {
  std::string database;                       // SQLite file; "": in-memory, one per association
  std::filesystem::path scratch;              // where R-Open finds the databases it attaches
  std::map<std::string, std::string> users;   // user name -> password; none: anyone may log on
  bool refuseAssociation = false;
  int abortAfter = -1;                        // RDA requests answered before the next gets an A-ABORT (-1: never)
  bool mute = false;                          // associations accepted, RDA requests never answered
  bool failInitialize = false;                // R-Initialize answered with an error
  std::string failInitText;                   // its text; "": kInitRefusedText
  // R-Initialize's user data; nothing: the answer carries none.
  std::optional<std::string> initData = std::string(kServerUserData);
  // R-Open answered with this error (0: none): 10 (open already, handle 1),
  // 11, or 17 (invalid sequence, with openErrorState as its state).
  uint32_t openError = 0;
  int32_t openErrorState = 0;
  bool failTerminate = false;                 // R-Terminate answered with error 19
  int muteAfter = -1;                         // R-ExecuteDBL answered so often, then never (-1: always)
  std::vector<int> failBegin;                 // these R-BeginTransactions (by number) get error 19
  int commitRollback = 0;                     // the n-th R-Commit rolls back and answers code 7 (0: none)
  int failRollback = 0;                       // the n-th R-Rollback refused, nothing undone (0: none)
  int failFetch = 0;                          // the n-th FETCH fails, its cursor left as it was (0: none)
  // The first R-ExecuteDBL of an association inside a transaction the
  // client began whose text holds this is not run: the transaction is
  // rolled back and the request answered with error 23, transaction rolled
  // back, as a server that ended it on its own (a deadlock's victim)
  // answers ("": none).
  std::string execRolledBack;
  // The same of the first FETCH, inside such a transaction, of a cursor
  // whose query holds this ("": none).
  std::string fetchRolledBack;
  bool keepAutocommit = false;                // SET_INFO SQL_AUTOCOMMIT '0' refused (autocommit applied here)
  int answerRows = 0;                         // rows of an answer, whatever the request asks (0: as asked)
  int extraValues = 0;                        // each row carries so many values more than its columns
  bool missingValue = false;                  // each row lacks its last column's value
  bool bareValue = false;                     // each row's last value has neither data nor a NULL indicator
  InfoValues info = defaultInfo();            // QV_INFO
  std::shared_ptr<Recorder> record;           // what clients send; NULL: nothing recorded
};

// The diagnostic texts of refused requests.
inline constexpr const char* kBadLogonText = "invalid user name or password";
inline constexpr const char* kInitRefusedText = "initialization refused";
inline constexpr const char* kTermRefusedText = "termination refused";
inline constexpr const char* kBeginRefusedText = "transaction refused";
inline constexpr const wchar_t* kCommitRolledBackText = L"the commit was turned into a rollback";
// The answer of the commit of a transaction that SQLite rolled back as one
// of its statements failed (INSERT OR ROLLBACK, RAISE(ROLLBACK)).
inline constexpr const wchar_t* kTransactionRolledBackText =
    L"the transaction was rolled back as one of its statements failed: nothing of it is stored";

// Whether octets a client sent, whole TPKTs from the start of a packet on
// (the last one may be cut short), hold a disconnect request or a session
// abort: an AB SPDU that begins a data TPDU's user data (after a GT, if one
// goes first) and fills it, in a TPDU that ends its unit, as every abort is
// sent. Other units (requests sent ahead) say nothing. The peer looks for
// them while a client's statement runs, to interrupt it (watchClient in
// peer_sql.h).
bool clientAbortIn(const std::vector<uint8_t>& octets);

// Registers the peer's handlers with `server` (before it starts).
void installPeer(ServerUser& server, const PeerOptions& options);

}  // namespace peer
