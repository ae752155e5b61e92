// Pass frames, the error escape, pass set-up and collection, and the cursor
// and hook globals of the BER runtime.
#include <atomic>
#include <cstdarg>

#include "common/qvthread.h"
#include "common/timer2.h"
#include "src/asn1/ber_runtime.h"

namespace {

// The first failure of this thread's last outermost parse pass.
constinit thread_local uint32_t tParseFailure = 0;

constexpr const char* kSrcMng = "src/rtp_mng_";
constexpr const char* kSrcAaer = "src/rtp_aaer";

// Defaults used until a pool is set: no copying, no buffer and no release.
uint64_t noCopy(const void*, void*, uint64_t) { return 0; }
SessionBuffer* noBuffer(int32_t) { return nullptr; }
void noRelease(SessionBuffer*) {}

// Set once per process by the session layer (from any thread that sets up a
// pool; every thread sets the same pair).
std::atomic<AaAllocFn> gPoolAlloc{noBuffer};
std::atomic<AaFreeFn> gPoolRelease{noRelease};

// One trace line; the caller holds hSerializeTmMutex and tested the site.
__attribute__((format(printf, 4, 5))) void writeLine(TmHandle handle, uint32_t bits, uint32_t line, const char* format,
                                                     ...) {
  // The arguments are forwarded to _tm_trace under this file's source name and the given position.
  va_list args;
  va_start(args, format);
  _tm_trace(handle, bits, kSrcAaer, static_cast<int32_t>(line), format, args);
  va_end(args);
}

// Widens a pointer for the %lx trace formats.
unsigned long addr(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Drops the marks a pass pushed and did not pop before it escaped, so that no
// mark item outlives the tree it was allocated in.
void unwindMarks(const RtpFrame& f) {
  while (aa_context_stack != nullptr && aa_context_stack != f.markTop) popMark();
  // Pops marks until the stack top is the one the frame saw on entry. When the stack ends up
  // empty, the preallocated count is lowered back to its value on entry.
  if (aa_context_stack == nullptr && pre_allocated_count > f.markCount) pre_allocated_count = f.markCount;
}

// Enters a frame (after the lock is held) and leaves it on every way out.
class FrameScope {
 public:
  explicit FrameScope(bool locked) : locked_(locked) {
    // A locked frame takes the global mutex before it records the state, so the saved stack and
    // count are read under the lock.
    if (locked_) QvCheckAndWaitForSingleObject(hSerializeGlobalMutex);
    // The frame saves the enclosing frame, the mark stack top, the preallocated count and the
    // thread; its last member is left null.
    frame_ = RtpFrame{rtp_env, aa_context_stack, pre_allocated_count, QvGetThreadId(), nullptr};
    // Passes nested inside see this frame as their outer one until the destructor restores
    // rtp_env.
    rtp_env = &frame_;
  }
  ~FrameScope() {
    // rtp_env is restored before the mutex is released, on a normal return and after an escape
    // alike.
    rtp_env = frame_.outer;
    if (locked_) QvCheckAndReleaseMutex(hSerializeGlobalMutex);
  }
  // Copying is refused because rtp_env holds the address of frame_.
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
  const RtpFrame& frame() const { return frame_; }

 private:
  RtpFrame frame_{};
  bool locked_;
};

// The frames' trace lines, by frame.
void tracePush(bool parse, bool locked, const RtpFrame* f) {
  const unsigned long a = addr(f);
  // One message for each of the four pass kinds, chosen by parse or format and locked or not.
  if (parse && locked) TM_TRACE(rtp_TM_handle, 64, kSrcMng, "p_parse(): pushing addr = %lx\n\n", a);
  else if (parse) TM_TRACE(rtp_TM_handle, 64, kSrcMng, "rtp_parse(): pushing addr = %lx\n\n", a);
  else if (locked) TM_TRACE(rtp_TM_handle, 64, kSrcMng, "p_format: pushing addr=%lx\n", a);
  else TM_TRACE(rtp_TM_handle, 64, kSrcMng, "rtp_format: pushing addr=%lx\n", a);
}

void tracePopParse(bool locked, const RtpFrame* f, uint32_t code, const void* result) {
  if (locked)
    TM_TRACE(rtp_TM_handle, 64, kSrcMng, "p_parse: popping addr=%lx loc_aaerror=%x return_val=%lx\n", addr(f), code,
             addr(result));
  else
    TM_TRACE(rtp_TM_handle, 64, kSrcMng, "rtp_parse: popping addr=%lx loc_aaerror=%x return_val=%lx\n", addr(f), code,
             addr(result));
}

void tracePopFormat(bool locked, const RtpFrame* f, uint32_t code, int64_t result) {
  // The result is truncated to unsigned for the %x format.
  const auto r = static_cast<unsigned>(result);
  if (locked)
    TM_TRACE(rtp_TM_handle, 64, kSrcMng, "p_format: popping addr=%lx loc_aaerror=%x return_val=%x\n", addr(f), code, r);
  else
    TM_TRACE(rtp_TM_handle, 64, kSrcMng, "rtp_format: popping addr=%lx loc_aaerror=%x return_val=%x\n", addr(f), code,
             r);
}

void* parseFrame(bool locked, AaParseFn fn, void* arg, int32_t* err) {
  FrameScope scope(locked);
  // Only an outermost parse clears the thread's failure code; nested passes keep the first one
  // recorded.
  if (scope.frame().outer == nullptr) tParseFailure = 0;
  tracePush(true, locked, &scope.frame());
  void* result = nullptr;
  uint32_t code = 0;
  try {
    if (err != nullptr) *err = 0;
    if (fn != nullptr) {
      // A locked pass given an argument returns that argument itself when fn succeeds, and null
      // otherwise.
      if (!locked) result = fn(arg);
      else if (arg != nullptr) result = fn(arg) != nullptr ? arg : nullptr;
      else result = fn(nullptr);
    }
    // A null result counts as a failure even without an escape, and is reported through err when
    // one is given, else as the OSI error.
    if (result == nullptr) {
      if (err != nullptr) *err = AAE_INVVALUE;
      else QvSetOsiError(AAE_INVVALUE);
      // Only the first failure of the outermost pass is kept.
      if (tParseFailure == 0) tParseFailure = AAE_INVVALUE;
    }
  } catch (const AaEscape& e) {
    // AaEscape is what aaerror and aa_jump_out throw; the frame's marks are unwound only on this
    // path.
    code = e.code;
    if (tParseFailure == 0) tParseFailure = code;
    result = nullptr;
    unwindMarks(scope.frame());
    if (err != nullptr) *err = static_cast<int32_t>(code);
    else QvSetOsiError(static_cast<int32_t>(code));
  }
  // The pop is traced after any catch, with code 0 on success.
  tracePopParse(locked, &scope.frame(), code, result);
  return result;
}

int64_t formatFrame(bool locked, AaFormatFn fn, void* arg, uint32_t* err) {
  FrameScope scope(locked);
  tracePush(false, locked, &scope.frame());
  int64_t result = 0;
  uint32_t code = 0;
  try {
    if (fn != nullptr) result = fn(arg);
    // Only locked format passes treat a zero length with no OSI error set as a failure.
    if (locked && result == 0 && QvGetOsiError() == 0) QvSetOsiError(AAE_INVVALUE);
  } catch (const AaEscape& e) {
    code = e.code;
    result = 0;
    unwindMarks(scope.frame());
    // Unlike parsing, an escape sets the OSI error even when err is given.
    if (err != nullptr) *err = code;
    QvSetOsiError(static_cast<int32_t>(code));
  }
  tracePopFormat(locked, &scope.frame(), code, result);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Globals

uint8_t* aapdu = nullptr;
// aabuf ends the data of the current buffer being read, and afpdu is the format write position,
// which moves down towards afbuf.
uint8_t* aabuf = nullptr;
uint8_t* afpdu = nullptr;
uint8_t* afbuf = nullptr;
SessionBuffer* currentBuffer = nullptr;
SessionBuffer* headOfBufferChain = nullptr;
int32_t lev = 0;
// eop[l] ends level l; null stands for an indefinite length.
uint8_t* eop[kAaLevels] = {};
// Only level 0 starts with remaining -1; the other entries are zero.
EopEnv eopenv[kAaLevels] = {{-1, nullptr, nullptr}};
uint32_t cons = 0;
const char* aafile = "";
uint32_t aaline = 0;
uint32_t aaextensibility = 0;
uint32_t freeall = 0;
// Handles start at -1 until trace set-up assigns them.
TmHandle rtp_TM_handle = -1;
TmHandle tm_ts_modCB = -1;
RtpFrame* rtp_env = nullptr;

// Hook table: rtp_setp and rtp_setf reassign these for each pass. aaCopy and the pool hooks start
// as the no-op defaults.
AaEndOfDataFn getEndOfData = findEnd;
AaLengthOfDataFn getLengthOfData = findLength;
AaVoidFn overFlow = over_flow;
AaVoidFn underFlow = under_flow;
AaVoidFn markSingleContext = markSingleCtxt;
AaVoidFn restoreSingleContext = restoreSingleCtxt;
AaMarkFn aaPushMark = pushMark;
AaMarkFn aaPopMark = popMark;
AaMarkFn aaPopRestore = popRestore;
AaVoidFn aaSkip = skipField;
AaExtensFn aaExtens = extensSkip;
AaCopyFn aaCopy = noCopy;
AaAllocFn allocateBuffer = noBuffer;
AaFreeFn deallocateBuffer = noRelease;
AaSetUpFn aSetUp = rtp_setp;
AaSetUpFn fSetUp = rtp_setf;
AaGetfFn fGetf = rtp_getf;

const char* const rtpErrorTab[kRtpErrorCount] = {  // code n at entry n - 1
    "OVFLO", "DUPPARAM", "MSGPARAM", "REQEOC", "MAX_NESTING", "NOTINSET",
    "NOTINCHOICE", "SEQOFOVFLO", "EOCATANY", "OBJIDOVFLO", "NOTEOC", "BADOBJID",
    "FMTERR", "BADOFS", "BADENC", "DTVALID", "MAXENC", "NOMEM",
    "ENCOVFLO", "NOTPRIM", "NOTBITS", "NOTOCTS", "RESIDUE", "IDERR",
    "LENERR", "BUFOVFLO", "NOTCONS", "LISTFULL", "FILE_NOT_AVAIL", "BADTAG",
    "NONSPEC", "INVVALUE", "UNKNOWN_ANY",
};

namespace {

// Read in step with rtpErrorTab: code n is at entry n - 1.
constexpr const char* kErrorWhat[kRtpErrorCount] = {
    "a value longer than its type holds, or a list of no element",       // 1
    "an element given twice",                                            // 2
    "a mandatory element missing",                                       // 3
    "contents left over at the end of an element",                       // 4
    "elements nested too deep",                                          // 5
    "an element its set does not have",                                  // 6
    "an alternative its type does not have",                             // 7
    "a list longer than its type holds",                                 // 8
    "an end of contents in the place of a value",                        // 9
    "an object identifier of too many arcs",                             // 10
    "an end of contents missing",                                        // 11
    "a malformed object identifier",                                     // 12
    "a malformed value",                                                 // 13
    "a malformed time offset",                                           // 14
    "an encoding its type does not allow",                               // 15
    "a date or time out of range",                                       // 16
    "an encoding too long",                                              // 17
    "no memory for the message",                                         // 18
    "an encoding past its buffer",                                       // 19
    "a primitive value in constructed form",                             // 20
    "a bit string segment that is no bit string",                        // 21
    "an octet string segment that is no octet string",                   // 22
    "unused bits inside a segmented bit string",                         // 23
    "a malformed identifier",                                            // 24
    "a length its element does not allow (past what holds it, or none)", // 25
    "no room left in a buffer",                                          // 26
    "an element that holds elements in primitive form",                  // 27
    "a list longer than its type holds",                                 // 28
    "a file not available",                                              // 29
    "an identifier its type does not have",                              // 30
    "a value outside its type",                                          // 31
    "a value that is none of its type",                                  // 32
    "a value of an unknown type",                                        // 33
};

}  // namespace

const char* rtpErrorWhat(uint32_t code) {
  // Code 0 and any code beyond the table yield an empty string.
  return code >= 1 && code <= static_cast<uint32_t>(kRtpErrorCount) ? kErrorWhat[code - 1] : "";
}

uint32_t rtp_takeParseFailure() {
  // Each failure is handed out once; later calls yield 0 until another outermost pass fails.
  const uint32_t code = tParseFailure;
  tParseFailure = 0;
  return code;
}

// ---------------------------------------------------------------------------
// Error escape

void aaerror(uint32_t code) {
  // The OSI error is set before tracing, and the function never returns: it ends in a throw.
  QvSetOsiError(static_cast<int32_t>(code));
  // Two independent trace sites: bit 8 of the runtime handle and bit 4096 of the module handle.
  const bool first = tm_siteOn(rtp_TM_handle, 8) != 0;
  const bool second = tm_siteOn(tm_ts_modCB, 4096) != 0;
  if (first || second) {
    // Both lines under one hold of the trace mutex: nothing comes between.
    const char* file = aafile != nullptr ? aafile : "";
    const int line = static_cast<int>(aaline);
    QvWaitForSingleObject(hSerializeTmMutex);
    const int c = static_cast<int>(code);
    if (first) writeLine(rtp_TM_handle, 8, __LINE__, "AAERROR: called error= %d from %s:%d\n", c, file, line);
    if (second) writeLine(tm_ts_modCB, 4096, __LINE__, "AAERROR: called error= %d from %s:%d\n", c, file, line);
    QvReleaseMutex(hSerializeTmMutex);
  }
  // The nearest pass frame catches this; outside any frame it propagates to the caller.
  throw AaEscape{code};
}

// Escapes with the value given, without setting the OSI error or tracing.
void aa_jump_out(uint32_t value) { throw AaEscape{value}; }

void aaRaise(uint32_t code, const char* file, uint32_t line) {
  // The location is recorded first so that aaerror's trace lines name it.
  aafile = file;
  aaline = line;
  aaerror(code);
}

void aa_readPastEnd() { aaRaise(AAE_LENERR, "src/rtp_cfg", __LINE__); }

// ---------------------------------------------------------------------------
// Pass frames

void* p_parse(AaParseFn fn, void* arg, int32_t* err) { return parseFrame(true, fn, arg, err); }
// The p_ passes hold hSerializeGlobalMutex for their whole run; the rtp_ passes take no lock.
int64_t p_format(AaFormatFn fn, void* arg, uint32_t* err) { return formatFrame(true, fn, arg, err); }
void* rtp_parse(AaParseFn fn, void* arg, int32_t* err) { return parseFrame(false, fn, arg, err); }
int64_t rtp_format(AaFormatFn fn, void* arg, uint32_t* err) { return formatFrame(false, fn, arg, err); }

// ---------------------------------------------------------------------------
// Set-up and collection

void setBufferHandling() {
  // Acquire loads pair with the release stores in rtp_setBufferPool; the plain hooks are refreshed
  // at every set-up.
  allocateBuffer = gPoolAlloc.load(std::memory_order_acquire);
  deallocateBuffer = gPoolRelease.load(std::memory_order_acquire);
}

void rtp_setBufferPool(AaAllocFn alloc, AaFreeFn release) {
  // A null argument falls back to a no-op, so the hooks are never null.
  gPoolAlloc.store(alloc != nullptr ? alloc : noBuffer, std::memory_order_release);
  gPoolRelease.store(release != nullptr ? release : noRelease, std::memory_order_release);
}

void rtp_setp(SessionBuffer* chain) {
  aa_clearMarks();
  headOfBufferChain = currentBuffer = chain;
  // Level 0 spans the whole chain.
  lev = 0;
  if (chain != nullptr) {
    aapdu = chain->data;
    aabuf = chain->data + chain->length;
    // The do-while also covers a ring of one. For buffers of 10, 20 and 5 octets, level 0 holds
    // 35, and its end is the data end of chain->prev.
    int64_t total = 0;
    const SessionBuffer* b = chain;
    do {
      total += b->length;
      b = b->next;
    } while (b != chain);
    SessionBuffer* last = chain->prev;
    eop[0] = last->data + last->length;
    eopenv[0] = EopEnv{total, last, eop[0]};
  } else {
    aapdu = aabuf = nullptr;
    eop[0] = nullptr;
    eopenv[0] = EopEnv{0, nullptr, nullptr};
  }
  // Parse hooks are reset for every pass; overFlow is left as it was.
  getEndOfData = findEnd;
  getLengthOfData = findLength;
  underFlow = under_flow;
  markSingleContext = markSingleCtxt;
  restoreSingleContext = restoreSingleCtxt;
  aaPushMark = pushMark;
  aaPopMark = popMark;
  aaPopRestore = popRestore;
  aaSkip = skipField;
  aaExtens = extensSkip;
  aaCopy = copyFromBuffer;
  setBufferHandling();
}

void rtp_setf(SessionBuffer* buf) {
  aa_clearMarks();
  if (buf != nullptr) {
    // The buffer becomes a ring of one, and formatting writes downward from its data end to its
    // data start.
    buf->next = buf->prev = buf;
    afpdu = buf->data + buf->length;
    afbuf = buf->data;
  } else {
    afpdu = afbuf = nullptr;
  }
  headOfBufferChain = currentBuffer = buf;
  cons = 0;
  // Format hooks only; the parse-side mark and skip hooks are left as they were.
  aaCopy = copyToBuffer;
  getEndOfData = findEnd;
  getLengthOfData = findLength;
  overFlow = over_flow;
  setBufferHandling();
}

uint8_t* rtp_getf(SessionBuffer** out) {
  // The buffer formatting ended in, which is not always the one passed to rtp_setf.
  SessionBuffer* b = currentBuffer;
  if (out != nullptr) *out = b;
  if (b == nullptr) return nullptr;
  // Measured from the buffer's own data end, which is the end of its area
  // for every buffer the pool hands out.
  uint8_t* end = b->data + b->length;
  // Data now runs from afpdu to the old data end; e.g. an end at area + 100 with afpdu at area +
  // 60 gives length 40.
  b->length = static_cast<uint32_t>(end - afpdu);
  b->data = afpdu;
  return afpdu;
}

// ---------------------------------------------------------------------------
// Levels and stubs

const uint8_t* aa_levelLimit() {
  // Level 0 is never the answer; null means no enclosing level has a known end.
  for (int32_t l = lev; l > 0; --l)
    if (eop[l] != nullptr) return eop[l];
  return nullptr;
}

void aa_toLevelEnd() {
  // An indefinite end, or one beyond the data at hand, has no place to move to.
  if (eop[lev] == nullptr || eopenv[lev].endBuffer == nullptr) aaRaise(AAE_LENERR, "src/rtp_cfg", __LINE__);
  // The buffer and its data end move with the read position, so the cursor stays consistent.
  currentBuffer = eopenv[lev].endBuffer;
  aabuf = eopenv[lev].bufferEnd;
  aapdu = eop[lev];
}

// Each wrapper calls the hook installed by the current pass's set-up.
uint64_t aa_copy(const void* from, void* to, uint64_t n) { return aaCopy(from, to, n); }
void aa_skip() { aaSkip(); }
int32_t aa_push_mark() { return aaPushMark(); }
int32_t aa_pop_mark() { return aaPopMark(); }
int32_t aa_pop_restore() { return aaPopRestore(); }
void aaextens(uint32_t code) { aaExtens(code); }
void aamark() { markSingleContext(); }
void aarestore() { restoreSingleContext(); }

void rtp_prev_nesting() {
  // Returns to the single saved context, then skips the field there.
  restoreSingleContext();
  aaSkip();
}
