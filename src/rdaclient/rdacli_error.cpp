/*
 * Keeps each handle's diagnostic records in a circular doubly linked list around a sentinel ring
 * node, with the oldest record at ring.next and the newest at ring.prev, and hands them out to
 * readers. Writers pick a row of the SQLSTATE table by index or give a state directly, build a
 * wide SQLSTATE and message from 8-bit, UTF-8 or wide input, and append the record; the "first"
 * path prepends instead and evicts the newest records to make room. Readers pop the oldest record
 * (rda_cliError), peek by index across the statement, connection and environment lists
 * (rda_cliErrorAt), or walk a per-thread cursor (rda_cliGetError). The row table is global:
 * rda_initErrorStateTable loads it once, under a global lock, from a file in the schema path or by
 * copying the built-in array, and rda_freeErrorStateTable releases it. Until it is loaded, row
 * lookups read the built-in array directly.
 */
#include "src/rdaclient/rdacli_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/qvthread.h"
#include "common/qvunicode.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/xm.h"

namespace {

// Source tag given to every trace in this file.
constexpr const char* kSrc = "src/rdacli_error";

// Longest message of a row followed by a text.
constexpr int32_t kJoinedMax = kQvMessageMax - 1;
// A schema path this long leaves no room for the file name.

// The load-balancing refusal of a server ends its message with this number
// in brackets.
constexpr int32_t kLoadBalancingRefusal = static_cast<int32_t>(0x81000001u);

}  // namespace

// Built-in rows, indexed by error row number: each pairs an SQLSTATE with its default message, and
// is used when no loaded table is installed or is copied by internalTable.
const RdaCliStateText RDAC_gSQLStateTable[kRdaCliErrorRows] = {
    {L"00000", L"No error"},
    {L"01002", L"Success with warning - Disconnect error"},
    {L"01004", L"Success with warning - string data, right truncation"},
    {L"01006", L"Success with warning - Privilege not revoked"},
    {L"07001", L"Dynamic SQL error - 'using-clause' does not match dynamic parameters"},
    {L"07006", L"Dynamic SQL error - restricted data type attribute violation"},
    {L"07008", L"Dynamic SQL error - Invalid descriptor count"},
    {L"08001", L"Connection exception - Client unable to establish connection"},
    {L"08002", L"Connection exception - Connection name in use"},
    {L"08003", L"Connection exception - Connection does not exist"},
    {L"08004", L"Connection exception - Connection failure"},
    {L"08007", L"Connection exception - Transaction resolution unknown"},
    {L"08S01", L"Connection exception - Communication failure"},
    {L"21S01", L"Cardinality violation - Insert value list does not match column list"},
    {L"21S02", L"Cardinality violation - Degree of derived table does not match column list"},
    {L"22001", L"Data exception - String data, right truncation"},
    {L"22003", L"Data exception - Numeric value out of range"},
    {L"22005", L"Data exception - Error in assignment"},
    {L"22012", L"Data exception - Division by zero"},
    {L"23000", L"Integrity constraint violation"},
    {L"24000", L"Invalid cursor state"},
    {L"25000", L"Invalid transaction state"},
    {L"25S02", L"Invalid transaction state - Transaction is still active"},
    {L"25S03", L"Invalid transaction state - Transaction is rolled back"},
    {L"28000", L"Invalid authorization specification"},
    {L"2D000", L"Invalid transaction termination"},
    {L"34000", L"Invalid cursor name"},
    {L"37000", L"Syntax error or access violation in PREPARE or EXECUTE IMMEDIATE"},
    {L"40000", L"Transaction rollback"},
    {L"40001", L"Transaction rollback - Statement completion unknown"},
    {L"HZ010", L"RDA error: Access control violation"},
    {L"HZ020", L"RDA error: Bad Repetition Count"},
    {L"HZ030", L"RDA error: Command handle unkown"},
    {L"HZ040", L"RDA error: Control authentication failure"},
    {L"HZ050", L"RDA error: Resource handle not specified"},
    {L"HZ060", L"RDA error: Resource handle unknown"},
    {L"HZ070", L"RDA error: Resource name not specified"},
    {L"HZ080", L"RDA error: Resource not available"},
    {L"HZ090", L"RDA error: Resource already open"},
    {L"HZ100", L"RDA error: Resource unknown"},
    {L"HZ110", L"RDA error: Dialogue ID unknown"},
    {L"HZ120", L"RDA error: Duplicate command handle"},
    {L"HZ130", L"RDA error: Duplicate data resource handle"},
    {L"HZ140", L"RDA error: Duplicate dialogue ID"},
    {L"HZ150", L"RDA error: Duplicate operation ID"},
    {L"HZ160", L"RDA error: Invalid sequence"},
    {L"HZ170", L"RDA error: Data resource not available"},
    {L"HZ180", L"RDA error: Operation aborted"},
    {L"HZ190", L"RDA error: Operation cancelled"},
    {L"HZ200", L"RDA error: Service not negotiated"},
    {L"HZ210", L"RDA error: Transaction rolled back"},
    {L"HZ220", L"RDA error: User authentication failure"},
    {L"HZ330", L"RDA error: SQL access violation"},
    {L"HZ350", L"RDA error: SQL argument count mismatch"},
    {L"HZ360", L"RDA error: SQL argument type mismatch"},
    {L"HZ370", L"RDA error: SQL DBL transaction statement not allowed"},
    {L"HZ340", L"RDA error: SQL database resource already open"},
    {L"HZ300", L"RDA error: Host identifier error"},
    {L"HZ310", L"RDA error: Invalid SQL conformance level"},
    {L"HZ320", L"RDA error: Transaction not open"},
    {L"HZ380", L"RDA error: SQL usage violation"},
    {L"HZ500", L"RDA error: Connection establishment error"},
    {L"HZ510", L"RDA error: Connection release error"},
    {L"HZ520", L"RDA error: Connection failure"},
    {L"S0001", L"Invalid name: Base table or view already exists"},
    {L"S0002", L"Invalid name: Base table not found"},
    {L"S0011", L"Invalid name: Index already exists"},
    {L"S0012", L"Invalid name: Index not found"},
    {L"S0021", L"Invalid name: Column exists"},
    {L"S1001", L"CLI error: Memory allocation error"},
    {L"S1002", L"CLI error: Invalid column name"},
    {L"S1003", L"CLI error: Program type out of range"},
    {L"S1004", L"CLI error: Data type out of range"},
    {L"S1008", L"CLI error: Operation cancelled"},
    {L"S1009", L"CLI error: Invalid argument value"},
    {L"S1010", L"CLI error: Function sequence error"},
    {L"S1012", L"CLI error: Invalid transaction operation code"},
    {L"S1013", L"CLI error: Memory management error"},
    {L"S1015", L"CLI error: No cursor name available"},
    {L"S1900", L"ACSE error: Implementation defined ACSE error"},
    {L"S1901", L"Duvik proprietary error: Implementation defined Duvik error"},
    {L"08900", L"Connection exception - Server lookup Failed"},
};

// The loaded row table; null until rda_initErrorStateTable succeeds and again after
// rda_freeErrorStateTable, and while it is null, lookups read RDAC_gSQLStateTable.
QvErrorRow* sQLStateTBL = nullptr;
// Header and section buffers of the error file, kept only while a table read from that file is
// installed; freeHeader releases both.
RdaBinHeader gRDABinHeader = {nullptr, nullptr};

// ---------------------------------------------------------------------------
// Rows

const wchar_t* rda_cliRowState(uint32_t errorIndex) {
  // An index past the table gives null, which copyWide turns into an empty text, so a bad row
  // yields an empty state rather than a read past the array.
  if (errorIndex >= kRdaCliErrorRows) return nullptr;
  return sQLStateTBL != nullptr ? sQLStateTBL[errorIndex].sqlState : RDAC_gSQLStateTable[errorIndex].sqlState;
}

const wchar_t* rda_cliRowMessage(uint32_t errorIndex) {
  if (errorIndex >= kRdaCliErrorRows) return nullptr;
  return sQLStateTBL != nullptr ? sQLStateTBL[errorIndex].message : RDAC_gSQLStateTable[errorIndex].message;
}

// ---------------------------------------------------------------------------
// Lists

namespace {

// A list whose ring was never linked (next is null) counts as empty, so a zero-filled list can be
// read before RDA_cliInitErrorList runs; append and prepend link it on first use.
bool isEmpty(const RDA_CliErrorList* list) { return list->ring.next == nullptr || list->ring.next == &list->ring; }

// Copies at most `max` characters of `src` to `dst` (which holds max + 1)
// and terminates; the characters copied.
int32_t copyWide(wchar_t* dst, const wchar_t* src, int32_t max) {
  int32_t n = 0;
  // A null source gives an empty, terminated text, so callers can pass row lookups straight
  // through.
  if (src != nullptr)
    while (n < max && src[n] != L'\0') {
      dst[n] = src[n];
      ++n;
    }
  dst[n] = L'\0';
  return n;
}

// Text converters into a wide buffer of max + 1 characters.
using Widen = int32_t (*)(const char* text, wchar_t* out, int32_t max);

// 8-bit text: through the locale when it can be, else octet by octet.
int32_t widen8(const char* text, wchar_t* out, int32_t max) {
  out[0] = L'\0';
  if (text == nullptr) return 0;
  // A null destination only measures; the result is (size_t)-1 when the text is not valid in the
  // locale.
  const size_t need = qvmbstowcs(nullptr, text, 0);
  // The locale is used only when the whole text fits in `max`; a text that is too long or does not
  // convert drops to the octet loop, which cuts it at `max` and gives each byte the character of
  // the same value.
  if (need != static_cast<size_t>(-1) && need <= static_cast<size_t>(max)) {
    qvmbstowcs(out, text, need + 1);
    return static_cast<int32_t>(need);
  }
  int32_t n = 0;
  for (; n < max && text[n] != '\0'; ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n] = L'\0';
  return n;
}

// UTF-8 text, cut after `max` characters; a text that does not convert is
// taken octet by octet.
int32_t widenUtf8(const char* text, wchar_t* out, int32_t max) {
  out[0] = L'\0';
  if (text == nullptr) return 0;
  // The octets of the first `max` characters: a character begins at every
  // octet that is not a continuation octet.
  int32_t take = 0;
  int32_t chars = 0;
  // Stops at the octet that starts character max + 1. With max 2 and "a", 0xC3, 0xB1, "b": the
  // count reaches 2 after 0xC3, the continuation 0xB1 is skipped, and "b" breaks the loop with
  // take 3, so only the first two characters are converted.
  for (; text[take] != '\0'; ++take) {
    if ((static_cast<unsigned char>(text[take]) & 0xC0) != 0x80 && chars++ == max) break;
  }
  if (take == 0) return 0;
  // A result of 0 or less means the octets did not convert; the fallback then ignores `take` and
  // copies raw octets up to `max`.
  const int32_t n = unix_utf8towcs(text, take, out, max);
  if (n > 0) {
    out[n] = L'\0';
    return n;
  }
  int32_t k = 0;
  for (; k < max && text[k] != '\0'; ++k) out[k] = static_cast<unsigned char>(text[k]);
  out[k] = L'\0';
  return k;
}

RDA_CliError* newEntry(XmTree* tree) {
  // Allocation comes from the caller's tree; every caller traces and gives up on a null result.
  return static_cast<RDA_CliError*>(_xm_allocItem(tree, sizeof(RDA_CliError), 0));
}

// The list holds as many entries as it keeps: a further one is dropped.
bool full(const RDA_CliErrorList* list) {
  // The added counter has already been raised by the caller, so a dropped record is still counted
  // as added.
  if (list->count < kRdaCliMaxErrors) return false;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "RDA_cliAddError(): the list holds %u entries, a further one is dropped\n",
           static_cast<unsigned>(list->count));
  return true;
}

void append(RDA_CliErrorList* list, RDA_CliError* e) {
  // The new record goes just before the sentinel, at the newest end that rda_cliDropNewestErrors
  // and the evictions take from.
  if (list->ring.next == nullptr) RDA_cliInitErrorList(list);
  e->next = &list->ring;
  e->prev = list->ring.prev;
  list->ring.prev->next = e;
  list->ring.prev = e;
  ++list->count;
}

void prepend(RDA_CliErrorList* list, RDA_CliError* e) {
  // The new record goes just after the sentinel, so it is the first one that rda_cliError and
  // RDA_cliFirstError return.
  if (list->ring.next == nullptr) RDA_cliInitErrorList(list);
  e->prev = &list->ring;
  e->next = list->ring.next;
  list->ring.next->prev = e;
  list->ring.next = e;
  ++list->count;
}

void unlink(RDA_CliErrorList* list, RDA_CliError* e) {
  // The node is linked to itself afterwards, so it no longer points into the list; the count never
  // goes below zero.
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->next = e->prev = e;
  if (list->count > 0) --list->count;
}

// The SQLSTATE of rows 79 and 80 given a text: computed from the native
// error.
void computedState(uint32_t errorIndex, int32_t nativeError, wchar_t* out) {
  const auto native = static_cast<uint32_t>(nativeError);
  char text[16] = "";
  // For the refused-association row the native error is printed in hex with at least three digits
  // after "S2", e.g. native 0x1F gives "S201f".
  if (errorIndex == RDA_CLI_ROW_ASSOC_REFUSED) {
    std::snprintf(text, sizeof text, "S2%03x", native);
  } else {
    const char* prefix = nullptr;
    // The native error's second byte chooses the prefix; e.g. 0xA012 shifts to 0xA0 (160), takes
    // "S6", and its low byte 0x12 makes "S6012".
    switch (native >> 8) {
      case 0: prefix = "S8"; break;
      case 128: prefix = "S7"; break;
      case 160: prefix = "S6"; break;
      case 192: prefix = "S5"; break;
      case 205: prefix = "S4"; break;
      case 207: prefix = "S3"; break;
      default: break;
    }
    // A native error whose second byte is none of these keeps the row's own SQLSTATE.
    if (prefix == nullptr) {
      copyWide(out, rda_cliRowState(errorIndex), kQvSqlStateSize - 1);
      return;
    }
    std::snprintf(text, sizeof text, "%s%03x", prefix, native & 0xFF);
  }
  int32_t i = 0;
  // The ASCII text is widened character by character and cut at kQvSqlStateSize - 1 characters.
  for (; i < kQvSqlStateSize - 1 && text[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = L'\0';
}

// A record says something: one given no text (a server's SQLSTATE without
// its message, a stack error without a name) takes the text of its
// SQLSTATE's row of the table, or says that none was given.
void ensureText(RDA_CliError* e) {
  // Most records arrive with text, so the table scan below runs only for an empty message.
  if (e->message[0] != L'\0') [[likely]]
    return;
  for (uint32_t row = 0; row < kRdaCliErrorRows; ++row) {
    const wchar_t* state = rda_cliRowState(row);
    // The first-character test skips the full compare for most rows; a row whose message is empty
    // lets the search go on to later rows with the same state.
    if (state != nullptr && state[0] == e->sqlState[0] && std::wcsncmp(state, e->sqlState, kQvSqlStateSize) == 0) {
      copyWide(e->message, rda_cliRowMessage(row), kQvMessageMax);
      if (e->message[0] != L'\0') return;
    }
  }
  // No row gave text: the fixed sentence is followed by the record's own SQLSTATE.
  const int32_t n = copyWide(e->message, L"No message text was given with SQLSTATE ", kQvMessageMax);
  copyWide(e->message + n, e->sqlState, kQvSqlStateSize - 1);
}

// Central writer behind RDA_cliAddError, RDA_cliAddErrorUtf8 and RDA_cliAddErrorFirst; `widen`
// chooses how `text` is read, and `first` puts the record at the front and makes room instead of
// dropping it.
void addError(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text, XmTree* tree,
              Widen widen, bool first = false) {
  if (list == nullptr) return;
  // Counted before any check, so refused, dropped and failed additions all raise `added`.
  ++list->added;
  if (errorIndex >= kRdaCliErrorRows) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "RDA_cliAddError() : Error index out range errorInx %d, nativeError 0x%lx\n",
             static_cast<int>(errorIndex), static_cast<unsigned long>(static_cast<uint32_t>(nativeError)));
    return;
  }
  // In front mode the newest records are freed until the count is below the cap, so the new one
  // always fits at the front.
  if (first) {
    // The newest entries make room.
    if (list->ring.next != nullptr)
      while (list->count >= kRdaCliMaxErrors && !isEmpty(list)) {
        auto* newest = static_cast<RDA_CliError*>(list->ring.prev);
        unlink(list, newest);
        _xm_freeItem(newest);
      }
  } else if (full(list)) {
    return;
  }
  RDA_CliError* e = newEntry(tree);
  if (e == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliAddError: can't create RDA_CliError\n");
    return;
  }
  e->nativeError = nativeError;
  // The two computed rows take their state from the native error and their message from `text`
  // alone; given no text they fall to the ordinary path below.
  if (text != nullptr && (errorIndex == RDA_CLI_ROW_ASSOC_REFUSED || errorIndex == RDA_CLI_ROW_STACK_ERROR)) {
    computedState(errorIndex, nativeError, e->sqlState);
    widen(text, e->message, kQvMessageMax);
  } else {
    // The connection-lost row always carries "08S01", the state RDA_cliLossRecord looks for.
    copyWide(e->sqlState, errorIndex == RDA_CLI_ROW_CONNECTION_LOST ? L"08S01" : rda_cliRowState(errorIndex),
             kQvSqlStateSize - 1);
    int32_t n = copyWide(e->message, rda_cliRowMessage(errorIndex), kJoinedMax);
    // The text is joined only when the separator and at least one more character fit, e.g.
    // "Invalid cursor state" and "no row" give "Invalid cursor state - no row".
    if (text != nullptr && n + 3 < kJoinedMax) {
      n += copyWide(e->message + n, L" - ", 3);
      widen(text, e->message + n, kJoinedMax - n);
    }
  }
  ensureText(e);
  if (first) prepend(list, e);
  else append(list, e);
}

// Adds a record from wide input; returns 0 only for a null list or a failed allocation, and 1 both
// when added and when dropped because the list is full.
int32_t addState(RDA_CliErrorList* list, const wchar_t* sqlState, int32_t nativeError, const wchar_t* message,
                 XmTree* tree) {
  if (list == nullptr) return 0;
  ++list->added;
  if (full(list)) return 1;
  RDA_CliError* e = newEntry(tree);
  if (e == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliAddSQLState: can't create RDA_CliError\n");
    return 0;
  }
  copyWide(e->sqlState, sqlState, kQvSqlStateSize - 1);
  e->nativeError = nativeError;
  copyWide(e->message, message, kQvMessageMax);
  ensureText(e);
  append(list, e);
  return 1;
}

int32_t addStateText(RDA_CliErrorList* list, const char* sqlState, int32_t nativeError, const char* message,
                     XmTree* tree, Widen widen) {
  wchar_t state[kQvSqlStateSize];
  // The state is widened into a local buffer before the list is checked; the message is widened
  // later by the same converter.
  widen(sqlState, state, kQvSqlStateSize - 1);
  // The message is converted into the entry's own buffer: no second copy
  // of 2049 characters on the stack.
  if (list == nullptr) return 0;
  ++list->added;
  if (full(list)) return 1;
  RDA_CliError* e = newEntry(tree);
  if (e == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliAddSQLState: can't create RDA_CliError\n");
    return 0;
  }
  copyWide(e->sqlState, state, kQvSqlStateSize - 1);
  e->nativeError = nativeError;
  widen(message, e->message, kQvMessageMax);
  ensureText(e);
  append(list, e);
  return 1;
}

}  // namespace

void RDA_cliInitErrorList(RDA_CliErrorList* list) {
  // Links the sentinel to itself and zeroes the count; `added` is left as it was.
  list->ring.next = list->ring.prev = &list->ring;
  list->count = 0;
}

RDA_CliError* RDA_cliFirstError(const RDA_CliErrorList* list) {
  // The oldest record, the one rda_cliError pops next.
  if (list == nullptr || isEmpty(list)) return nullptr;
  return static_cast<RDA_CliError*>(list->ring.next);
}

// A record is a warning when its SQLSTATE class is "01".
bool RDA_cliIsWarning(const RDA_CliError* e) { return e->sqlState[0] == L'0' && e->sqlState[1] == L'1'; }

void RDA_cliAddError(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                     XmTree* tree) {
  // `text` is 8-bit text in the locale, widened by widen8.
  addError(list, errorIndex, nativeError, text, tree, widen8);
}

void RDA_cliAddErrorUtf8(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                         XmTree* tree) {
  // `text` is UTF-8, widened by widenUtf8.
  addError(list, errorIndex, nativeError, text, tree, widenUtf8);
}

void RDA_cliAddErrorFirst(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                          XmTree* tree) {
  // Goes ahead of every record the list holds and evicts the newest when the list is full, instead
  // of being dropped.
  addError(list, errorIndex, nativeError, text, tree, widen8, true);
}

int32_t RDA_cliAddSQLState(RDA_CliErrorList* list, const char* sqlState, int32_t nativeError, const char* message,
                           XmTree* tree) {
  // Returns 1 when the record was added or dropped because the list was full, and 0 for a null
  // list or a failed allocation.
  return addStateText(list, sqlState, nativeError, message, tree, widen8);
}

int32_t RDA_cliAddSQLStateW(RDA_CliErrorList* list, const wchar_t* sqlState, int32_t nativeError,
                            const wchar_t* message, XmTree* tree) {
  return addState(list, sqlState, nativeError, message, tree);
}

int32_t RDA_cliAddSQLStateUtf8(RDA_CliErrorList* list, const char* sqlState, int32_t nativeError,
                               const char* message, XmTree* tree) {
  return addStateText(list, sqlState, nativeError, message, tree, widenUtf8);
}

void RDA_cliClearErrorListNow(RDA_CliErrorList* list) {
  if (list == nullptr) return;
  // A never-linked list holds nothing to free; it is only linked.
  if (list->ring.next == nullptr) {
    RDA_cliInitErrorList(list);
    return;
  }
  // Frees from the oldest end until the ring points at itself.
  while (!isEmpty(list)) {
    auto* e = static_cast<RDA_CliError*>(list->ring.next);
    unlink(list, e);
    _xm_freeItem(e);
  }
  list->count = 0;
}

void RDA_cliClearErrorsButLoss(RDA_CliErrorList* list) {
  if (list == nullptr || list->ring.next == nullptr || isEmpty(list)) return;
  // Only the first "08S01" record survives; every other record is removed, including any further
  // "08S01" ones.
  const RDA_CliError* loss = RDA_cliLossRecord(list);
  for (RDA_CliErrLink* l = list->ring.next; l != &list->ring;) {
    // The successor is taken before removal, because removal self-links and frees the node.
    RDA_CliErrLink* next = l->next;
    if (l != loss) RDA_cliRemoveError(list, static_cast<RDA_CliError*>(l));
    l = next;
  }
}

void RDA_cliDropNewestErrors(RDA_CliErrorList* list, uint32_t keep) {
  if (list == nullptr || list->ring.next == nullptr) return;
  // Frees from the newest end until `keep` remain, so a caller that saved the count beforehand can
  // undo the records added since.
  while (list->count > keep && !isEmpty(list)) {
    auto* e = static_cast<RDA_CliError*>(list->ring.prev);
    unlink(list, e);
    _xm_freeItem(e);
  }
}

void RDA_cliRemoveError(RDA_CliErrorList* list, RDA_CliError* entry) {
  if (list == nullptr || entry == nullptr) return;
  // Frees the record through _xm_freeItem after unlinking it, so `entry` must not be used
  // afterwards.
  unlink(list, entry);
  _xm_freeItem(entry);
}

RDA_CliError* RDA_cliLossRecord(const RDA_CliErrorList* list) {
  if (list == nullptr || isEmpty(list)) return nullptr;
  // Searched from the oldest end: the first record with SQLSTATE "08S01".
  for (RDA_CliErrLink* l = list->ring.next; l != &list->ring; l = l->next) {
    auto* e = static_cast<RDA_CliError*>(l);
    if (std::wcsncmp(e->sqlState, L"08S01", 5) == 0) return e;
  }
  return nullptr;
}

void RDA_cliCountAgain(RDA_CliErrorList* list) {
  // Counts an addition without adding a record.
  if (list != nullptr) ++list->added;
}

void RDA_cliExtendMessage(RDA_CliError* e, const char* more) {
  if (e == nullptr || more == nullptr) return;
  auto n = static_cast<int32_t>(qvwcslen(e->message));
  // Same limit as addError's join: nothing is appended unless the separator and at least one
  // character fit.
  if (n + 3 >= kJoinedMax) return;
  n += copyWide(e->message + n, L" - ", 3);
  widen8(more, e->message + n, kJoinedMax - n);
}

bool RDA_cliIsStackRecord(const RDA_CliError* e) {
  if (e == nullptr || e->sqlState[0] != L'S') return false;
  // The two stack rows, or a state of the form S2 to S8, the prefixes computedState produces.
  if (std::wcsncmp(e->sqlState, L"S1900", 5) == 0 || std::wcsncmp(e->sqlState, L"S1901", 5) == 0) return true;
  return e->sqlState[1] >= L'2' && e->sqlState[1] <= L'8';
}

// Copies every record of `from` that `to` does not already hold (same native error, SQLSTATE and
// message) to the front of `to`, in `from`'s order, then passes `from` to RDA_cliClearErrorList.
void RDA_cliMoveErrorsAhead(RDA_CliErrorList* from, RDA_CliErrorList* to, XmTree* toTree) {
  if (from == nullptr || to == nullptr || from == to || isEmpty(from)) return;
  // Which records `to` holds already is settled before it changes.
  const auto heldIn = [to](const RDA_CliError* e) {
    if (isEmpty(to)) return false;
    for (const RDA_CliErrLink* t = to->ring.next; t != &to->ring; t = t->next) {
      const auto* k = static_cast<const RDA_CliError*>(t);
      if (k->nativeError == e->nativeError && std::wcsncmp(k->sqlState, e->sqlState, 5) == 0 &&
          std::wcscmp(k->message, e->message) == 0)
        return true;
    }
    return false;
  };
  // `held` has one bit per record, so the cap must not exceed 64.
  static_assert(kRdaCliMaxErrors <= 64, "one bit a record");
  uint64_t held = 0;  // bit i: the i-th record of `from`
  uint32_t i = 0;
  // Settled before any copy goes in, so the copies made in this call never count as held.
  for (const RDA_CliErrLink* l = from->ring.next; l != &from->ring && i < kRdaCliMaxErrors; l = l->next, ++i)
    if (heldIn(static_cast<const RDA_CliError*>(l))) held |= uint64_t{1} << i;
  // The newest first, each put at the front: the moved records keep their
  // order ahead of those `to` had.
  i = from->count;
  for (RDA_CliErrLink* l = from->ring.prev; l != &from->ring; l = l->prev) {
    --i;
    if (i < kRdaCliMaxErrors && (held & (uint64_t{1} << i)) != 0) continue;
    const auto* e = static_cast<const RDA_CliError*>(l);
    // Each record copied is counted as added, even one whose allocation fails and is skipped.
    ++to->added;
    RDA_CliError* copy = newEntry(toTree);
    if (copy == nullptr) continue;
    copyWide(copy->sqlState, e->sqlState, kQvSqlStateSize - 1);
    copy->nativeError = e->nativeError;
    copyWide(copy->message, e->message, kQvMessageMax);
    // A full list gives up its newest entry, as for a lost association.
    while (to->count >= kRdaCliMaxErrors && !isEmpty(to)) {
      auto* newest = static_cast<RDA_CliError*>(to->ring.prev);
      unlink(to, newest);
      _xm_freeItem(newest);
    }
    prepend(to, copy);
  }
  RDA_cliClearErrorList(from);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The handles rda_cliError reads, each missing one taken from the one below
// it; false (traced) for a handle that is not live.
bool resolveHandles(RDA_CliHENV** henv, RDA_CliHDBC** hdbc, RDA_CliHSTMT* hstmt) {
  // A given statement must be live and supplies the connection when none is given; the connection
  // in turn supplies the environment.
  if (hstmt != nullptr) {
    if (!RDA_cliIsLiveBlock(hstmt, RDA_CLI_TAG_HSTMT)) {
      TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliError: invalid statement handle\n");
      return false;
    }
    if (*hdbc == nullptr) *hdbc = hstmt->conn;
  }
  if (*hdbc != nullptr) {
    if (!RDA_cliIsLiveBlock(*hdbc, RDA_CLI_TAG_HDBC)) {
      TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliError: invalid connection handle\n");
      return false;
    }
    // A handle the caller gives is kept even when it is not the one the handle below points to.
    if (*henv == nullptr) *henv = (*hdbc)->env;
  }
  if (*henv != nullptr && !RDA_cliIsLiveBlock(*henv, RDA_CLI_TAG_HENV)) {
    TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliError: invalid environment handle\n");
    return false;
  }
  return true;
}

// The outputs of "no record".
int32_t noRecord(wchar_t* sqlState, int32_t* nativeError, wchar_t* message, int32_t messageSize, int32_t* length) {
  // Writes "00000", a zero native error, a zero length and an empty message where there is room,
  // and returns 100 (no data).
  if (sqlState != nullptr) copyWide(sqlState, L"00000", kQvSqlStateSize - 1);
  if (nativeError != nullptr) *nativeError = 0;
  if (length != nullptr) *length = 0;
  if (message != nullptr && messageSize > 0) message[0] = L'\0';
  return 100;
}

// A record's outputs: the message cut to messageSize - 1 characters, and
// *length -3 when it fitted, else its whole length.
void copyOut(const RDA_CliError* e, wchar_t* sqlState, int32_t* nativeError, wchar_t* message, int32_t messageSize,
             int32_t* length) {
  if (sqlState != nullptr) copyWide(sqlState, e->sqlState, kQvSqlStateSize - 1);
  if (nativeError != nullptr) *nativeError = e->nativeError;
  const auto full = static_cast<int32_t>(qvwcslen(e->message));
  // A message that cannot fit with its terminator is cut: 10 characters with messageSize 10 copy 9
  // and set *length to 10, while messageSize 11 copies all 10 and sets -3.
  if (full >= messageSize) {
    // Cut: as much as fits with its terminator, and the whole length.
    if (message != nullptr && messageSize > 0) copyWide(message, e->message, messageSize - 1);
    if (length != nullptr) *length = full;
  } else {
    if (message != nullptr) copyWide(message, e->message, full);
    if (length != nullptr) *length = -3;
  }
}

}  // namespace

// Pops one record: it is removed from its list, copied out and freed, so each record is reported
// once.
int32_t rda_cliError(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, wchar_t* sqlState,
                     int32_t* nativeError, wchar_t* message, int32_t messageSize, int32_t* length) {
  if (!resolveHandles(&henv, &hdbc, hstmt)) return -2;
  RDA_CliErrorList* list = nullptr;
  // The first list that holds a record, in the order statement, connection, environment; the
  // environment's list is taken even when empty.
  if (hstmt != nullptr && !isEmpty(&hstmt->errors)) list = &hstmt->errors;
  else if (hdbc != nullptr && !isEmpty(&hdbc->errors)) list = &hdbc->errors;
  else if (henv != nullptr) list = &henv->errors;
  // All three handles null: 100 without touching any output.
  if (list == nullptr && hdbc == nullptr && hstmt == nullptr) return 100;
  // No environment given and nothing recorded: the connection's or statement's empty list, so the
  // outputs below are set to "no record".
  if (list == nullptr) list = hdbc != nullptr ? &hdbc->errors : &hstmt->errors;

  RDA_CliError* e = RDA_cliFirstError(list);
  if (e == nullptr) return noRecord(sqlState, nativeError, message, messageSize, length);
  // Unlinked before the copy, so the record leaves the list even when the outputs are cut.
  unlink(list, e);
  copyOut(e, sqlState, nativeError, message, messageSize, length);
  _xm_freeItem(e);
  return 0;
}

void rda_cliTakeConnectionRecords(RDA_CliHSTMT* hstmt) {
  // Both the statement and its connection must be live; the connection's records go ahead of the
  // statement's own.
  if (!RDA_cliIsLiveBlock(hstmt, RDA_CLI_TAG_HSTMT) || !RDA_cliIsLiveBlock(hstmt->conn, RDA_CLI_TAG_HDBC)) return;
  RDA_cliMoveErrorsAhead(&hstmt->conn->errors, &hstmt->errors, hstmt->tree);
}

bool rda_cliTakeUntoldLoss(RDA_CliHDBC* hdbc, wchar_t* message, int32_t* nativeError) {
  if (!RDA_cliIsLiveBlock(hdbc, RDA_CLI_TAG_HDBC)) return false;
  const RDA_CliError* loss = RDA_cliLossRecord(&hdbc->errors);
  if (loss == nullptr) return false;
  // `message` must hold kQvMessageMax + 1 characters; afterwards every connection record, not only
  // the loss record, is passed to RDA_cliClearErrorList.
  copyWide(message, loss->message, kQvMessageMax);
  if (nativeError != nullptr) *nativeError = loss->nativeError;
  RDA_cliClearErrorList(&hdbc->errors);
  return true;
}

int32_t rda_cliErrorAt(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, uint32_t index, wchar_t* sqlState,
                       int32_t* nativeError, wchar_t* message, int32_t messageSize, int32_t* length) {
  // Reads without removing anything, so the same index keeps returning the same record until the
  // lists change.
  if (!resolveHandles(&henv, &hdbc, hstmt)) return -2;
  // rda_cliError takes the statement's records, then the connection's, then
  // the environment's.
  const RDA_CliErrorList* lists[] = {hstmt != nullptr ? &hstmt->errors : nullptr,
                                     hdbc != nullptr ? &hdbc->errors : nullptr,
                                     henv != nullptr ? &henv->errors : nullptr};
  for (const RDA_CliErrorList* list : lists) {
    if (list == nullptr || isEmpty(list)) continue;
    for (const RDA_CliErrLink* l = list->ring.next; l != &list->ring; l = l->next) {
      // Index 0 is the first record; the count runs on across lists, so with two statement records
      // and three connection records, index 3 is the connection's second.
      if (index-- > 0) continue;
      copyOut(static_cast<const RDA_CliError*>(l), sqlState, nativeError, message, messageSize, length);
      return 0;
    }
  }
  // An index past every record gives the "no record" outputs and 100.
  return noRecord(sqlState, nativeError, message, messageSize, length);
}

namespace {

// Entry `n` (from 0) of `list`, or NULL.
RDA_CliError* entryAt(const RDA_CliErrorList* list, uintptr_t n) {
  // Steps n links from the oldest; a position past the newest gives null.
  if (isEmpty(list)) return nullptr;
  const RDA_CliErrLink* l = list->ring.next;
  for (; l != &list->ring && n > 0; l = l->next) --n;
  return l != &list->ring ? static_cast<RDA_CliError*>(const_cast<RDA_CliErrLink*>(l)) : nullptr;
}

// A wide text as UTF-8 in `out` (size octets), cut at a character boundary.
void narrow(const wchar_t* text, char* out, int32_t size) {
  // Each wide character is encoded alone, and the copy stops before one that would leave no room
  // for the terminator or that fails to encode: with size 4, "añb" gives "añ" (1 + 2 octets).
  if (out == nullptr || size <= 0) return;
  int32_t used = 0;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    char one[8];
    const int32_t n = unix_wcstoutf8(p, 1, one, sizeof one);
    if (n <= 0 || used + n > size - 1) break;
    std::memcpy(out + used, one, static_cast<size_t>(n));
    used += n;
  }
  out[used] = '\0';
}

}  // namespace

// Reads the list of the first handle given (statement before connection before environment), one
// record per call, without removing it.
int32_t rda_cliGetError(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, char* sqlState, char* message,
                        int32_t messageSize, int32_t first) {
  const RDA_CliErrorList* list = nullptr;
  if (hstmt != nullptr) {
    if (!RDA_cliIsLiveBlock(hstmt, RDA_CLI_TAG_HSTMT)) {
      TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliGetError: invalid statement handle\n");
      return -2;
    }
    // An empty statement list returns 100 without writing the SQLSTATE; an empty connection or
    // environment list writes "00000" first.
    if (isEmpty(&hstmt->errors)) return 100;
    list = &hstmt->errors;
  } else if (hdbc != nullptr) {
    if (!RDA_cliIsLiveBlock(hdbc, RDA_CLI_TAG_HDBC)) {
      TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliGetError: invalid connection handle\n");
      return -2;
    }
    list = &hdbc->errors;
  } else if (henv != nullptr) {
    if (!RDA_cliIsLiveBlock(henv, RDA_CLI_TAG_HENV)) {
      TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliGetError: invalid environment handle\n");
      return -2;
    }
    list = &henv->errors;
  } else {
    TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliGetError: No valid handle\n");
    return -2;
  }
  if (isEmpty(list)) {
    if (sqlState != nullptr) std::memcpy(sqlState, "00000", kQvSqlStateSize);
    return 100;
  }
  // The cursor lives in thread-local state, so each thread reads through the records on its own.
  RdaCliTLS* t = check_and_getRdaCliTLS(0);
  if (t == nullptr) return 100;
  // The cursor counts the entries read, not where they are: the list may
  // have lost entries since the last call.
  if (first == 1) t->diagCursor = 0;
  RDA_CliError* e = entryAt(list, t->diagCursor);
  if (e == nullptr) return 100;
  // The cursor advances only when a record was found.
  ++t->diagCursor;
  narrow(e->sqlState, sqlState, kQvSqlStateSize);
  narrow(e->message, message, messageSize);
  return 0;
}

int32_t rda_cli_IsLoadBalancingError(RDA_CliHDBC* hdbc) {
  if (!RDA_cliIsLiveBlock(hdbc, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 4, kSrc, "*** rda_cliError: invalid connection handle\n");
    return 0;
  }
  int32_t result = 0;
  // Only the oldest connection record is looked at, and only a message ending in "]" is read.
  if (const RDA_CliError* e = RDA_cliFirstError(&hdbc->errors)) {
    const wchar_t* m = e->message;
    const auto len = static_cast<int32_t>(qvwcslen(m));
    if (len > 1 && m[len - 1] == L']') {
      int32_t open = len - 2;
      while (open > 0 && m[open] != L'[') --open;
      if (open > 0) {
        wchar_t digits[24];
        const int32_t n = len - 1 - (open + 1);
        // Up to 23 digits are copied between the brackets and parsed as decimal.
        if (n > 0 && n < static_cast<int32_t>(sizeof digits / sizeof digits[0])) {
          qvwmemcpy(digits, m + open + 1, static_cast<size_t>(n));
          digits[n] = L'\0';
          const long long v = std::wcstoll(digits, nullptr, 10);
          // Only the low 32 bits are compared, so the refusal number matches whether it was
          // written signed or unsigned.
          if (static_cast<int32_t>(static_cast<uint32_t>(v)) == kLoadBalancingRefusal) result = 1;
        }
      }
    }
  }
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "rda_cli_IsLoadBalancingError returns. iIsLoadBalancingError=%d\n", result);
  return result;
}

void rda_cli_ClearPrevError(RDA_CliHDBC* hdbc) {
  // Ignored for a handle that is not live.
  if (RDA_cliIsLiveBlock(hdbc, RDA_CLI_TAG_HDBC)) RDA_cliClearErrorList(&hdbc->errors);
}

// ---------------------------------------------------------------------------
// The table

namespace {

void traceReader(void*, bool error, const char* text) {
  // Reader failures trace at level 8, progress at level 64.
  TM_TRACE(rda_cliTMHandle, error ? 8 : 64, kSrc, "%s\n", text);
}

QvErrorRow* allocReaderRows(void*, int32_t rows) {
  TM_TRACE(rda_cliTMHandle, 64, kSrc, "Creating error message array.\n");
  // The reader asks for its row array through this callback, and it is freed with _xm_freeItem, as
  // sQLStateTBL is.
  return static_cast<QvErrorRow*>(
      _xm_allocItem(nullptr, static_cast<uint32_t>(rows) * static_cast<uint32_t>(sizeof(QvErrorRow)), 0));
}

void freeReaderRows(void*, QvErrorRow* rows) { _xm_freeItem(rows); }

void freeHeader() {
  // Both pointers are nulled afterwards, so a second call frees nothing.
  if (gRDABinHeader.header != nullptr) _xm_freeItem(gRDABinHeader.header);
  if (gRDABinHeader.section != nullptr) _xm_freeItem(gRDABinHeader.section);
  gRDABinHeader = {nullptr, nullptr};
}

// 1 when the table came from the file.
int32_t fromCustomFile() {
  char schema[QV_PATH_SIZE] = "";
  // The file is looked for in the directory qv_getInfo reports as the schema path.
  qv_getInfo(QV_INFO_SCHEMAPATH, 0, schema, sizeof schema, rda_cliTMHandle);
  // kQvErrorSchemaPathMax bounds the schema path so that the file name still fits after it.
  if (std::strlen(schema) > kQvErrorSchemaPathMax) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "Full schema path too large to fit into buffer.\n");
    return 0;
  }
  char path[QV_PATH_SIZE];
  // The length was checked above; a path that would be cut is no path.
  const int written = std::snprintf(path, sizeof path, "%s%s", schema, kQvErrorFileName);
  if (written < 0 || static_cast<size_t>(written) >= sizeof path) return 0;
  TM_TRACE(rda_cliTMHandle, 64, kSrc, "Attempting to open: %s.\n", path);
  // Both buffers are zero-filled; they stay allocated while the table they describe is installed.
  gRDABinHeader.header = static_cast<QvErrorFileHeader*>(_xm_allocItem(nullptr, sizeof(QvErrorFileHeader), XM_ZERO));
  if (gRDABinHeader.header == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "Error allocating memory to hold header data.\n");
    return 0;
  }
  gRDABinHeader.section = static_cast<QvErrorSection*>(_xm_allocItem(nullptr, sizeof(QvErrorSection), XM_ZERO));
  if (gRDABinHeader.section == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "Error allocating memory to hold section header data.\n");
    freeHeader();
    return 0;
  }
  // The reader is given the "RDAC" tag, the row count the table must have, and the allocation and
  // trace callbacks above.
  const QvErrorFileReader reader{"RDAC", static_cast<int32_t>(kRdaCliErrorRows), allocReaderRows, freeReaderRows,
                                 traceReader, nullptr};
  QvErrorRow* table = nullptr;
  switch (qvReadErrorFile(path, reader, gRDABinHeader.header, gRDABinHeader.section, &table)) {
    case QvErrorFileResult::Loaded:
      // Only a loaded table keeps the header buffers; every other result frees them below.
      sQLStateTBL = table;
      return 1;
    case QvErrorFileResult::Missing:
      TM_TRACE(rda_cliTMHandle, 64, kSrc, "Binary error message file could not be found.\n");
      break;
    case QvErrorFileResult::Failed:
      break;
  }
  freeHeader();
  return 0;
}

int32_t internalTable() {
  // Copies the built-in rows into an allocated table of the same layout as a loaded one, so
  // rda_freeErrorStateTable frees either the same way.
  auto* table = static_cast<QvErrorRow*>(
      _xm_allocItem(nullptr, static_cast<uint32_t>(kRdaCliErrorRows * sizeof(QvErrorRow)), 0));
  if (table == nullptr) return 0;
  for (uint32_t r = 0; r < kRdaCliErrorRows; ++r) {
    const RdaCliStateText& row = RDAC_gSQLStateTable[r];
    // An over-long key or message is only traced; copyWide cuts it to the field's size.
    if (qvwcslen(row.sqlState) > kQvSqlStateSize - 1)
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "Key %d was too long and has been truncated to %d characters.\n",
               static_cast<int>(r), kQvSqlStateSize - 1);
    if (qvwcslen(row.message) > kQvMessageMax)
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "Message %d was too long and has been truncated to %d characters.\n",
               static_cast<int>(r), kQvMessageMax);
    copyWide(table[r].sqlState, row.sqlState, kQvSqlStateSize - 1);
    copyWide(table[r].message, row.message, kQvMessageMax);
  }
  sQLStateTBL = table;
  return 1;
}

}  // namespace

int32_t rda_initErrorStateTable() {
  // The lock makes concurrent first calls load the table once; later calls return 1 at once.
  QvGlobalLock lock;
  if (sQLStateTBL != nullptr) return 1;
  // The file comes first; the built-in rows are copied only when it cannot be read.
  if (fromCustomFile() == 1) return 1;
  TM_TRACE(rda_cliTMHandle, 8, kSrc,
           "rda_initErrorStateTableFromCustomFile() was not successful. Internal SQLStateTable will be used.\n");
  if (internalTable() == 1) return 1;
  TM_TRACE(rda_cliTMHandle, 8, kSrc,
           "*** rda_initErrorStateTableInternal(): Error initializing the error message module\n");
  // 0 only when even the built-in copy could not be allocated; lookups then keep reading the
  // built-in array.
  return 0;
}

void rda_freeErrorStateTable() {
  // Under the same lock as loading; afterwards lookups fall back to the built-in array, and a
  // later rda_initErrorStateTable loads again.
  QvGlobalLock lock;
  if (sQLStateTBL != nullptr) _xm_freeItem(sQLStateTBL);
  sQLStateTBL = nullptr;
  freeHeader();
}
