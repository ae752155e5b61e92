/*
 * Implements the native-test fixtures: JniTest resets the fake JVM, caches both classes' field IDs
 * and creates a qvcli and a qvclistmt, and JniDriverTest then writes a ScriptedDriver's handle
 * records into their fields. Scripts puts one compile-time trampoline per function number into the
 * dispatch table; each trampoline counts the call, adds the records queued by leave to their
 * lists, and then runs the script stored for its number. Because the scripts, the counters and the
 * queue are globals, one Scripts object may live at a time, and its destructor empties them.
 */
#include "jni_fixture.h"

#include <vector>

#include "src/odbc/lmoerr.h"

namespace {

// The scripts of the running test, one per function number, reached through
// one trampoline per number.
std::array<Script, kQvOdbcFuncCount> gScripts;
// Null outside a Scripts lifetime, so a trampoline then skips counting.
std::array<int, kQvOdbcFuncCount>* gCalls = nullptr;

// Records the next scripted call leaves: a call's records are its own, the
// dispatch empties the handle's list before it runs.
struct LeftRecord {
  LmoErrorList* list;
  std::wstring state;
  int32_t native;
  std::wstring message;
};
std::vector<LeftRecord> gLeft;

template <int N>
int16_t trampoline(uint64_t* words) {
  if (gCalls != nullptr) ++(*gCalls)[N];
  // Records are added only now, after the dispatch has emptied the handle's list, which is why
  // leave survives where diag would be erased.
  for (const LeftRecord& r : gLeft) Scripts::diag(r.list, r.state.c_str(), r.native, r.message);
  gLeft.clear();
  return gScripts[N](words);
}

template <int... N>
constexpr std::array<QvOdbcFunc, sizeof...(N)> trampolines(std::integer_sequence<int, N...>) {
  // The dispatch table takes plain function pointers, which cannot capture a number, so each index
  // gets its own instantiation.
  return {trampoline<N>...};
}

constexpr auto kTrampolines = trampolines(std::make_integer_sequence<int, kQvOdbcFuncCount>{});

}  // namespace

void JniTest::SetUp() {
  jvm_.reset();
  // Field IDs are cached before the objects are made, in the order the natives expect.
  Java_jdbc_sql_cli_qvcli_initStaticVarsCLI(env(), classRef("jdbc/sql/cli/qvcli"));
  Java_jdbc_sql_cli_qvclistmt_initStaticVarsCLISTMT(env(), classRef("jdbc/sql/cli/qvclistmt"));
  cli_ = jvm_.newObject("jdbc/sql/cli/qvcli");
  stmt_ = jvm_.newStatement(cli_);
  // Drops the local references that setup made before any native under test runs.
  jvm_.forgetLocals();
}

void JniTest::TearDown() {
  for (const std::string& f : jvm_.faults()) ADD_FAILURE() << "JNI rule broken: " << f;
  // The JVM checks that a native keeps no more than 16 local references.
  EXPECT_LE(jvm_.peakLocals(), 16);
  // Every exception a native raises has to be taken through thrown(), or the test fails here.
  EXPECT_EQ(jvm_.pending(), nullptr) << "an exception no test looked at: " << jvm_.pendingClass();
}

jclass JniTest::classRef(const std::string& name) {
  FakeObject* r = jvm_.make(nullptr);
  r->classRef = jvm_.findClass(name);
  return reinterpret_cast<jclass>(r);
}

Thrown JniTest::thrown() {
  Thrown t;
  FakeObject* e = jvm_.take();
  // With nothing pending, every field keeps its default: empty class, texts and code 0.
  if (e == nullptr) return t;
  t.cls = e->cls != nullptr ? e->cls->name : "";
  t.message = e->message;
  t.sqlState = e->sqlState;
  t.code = e->code;
  return t;
}

// Points the trampolines' counter at this object's array, which starts at zero.
Scripts::Scripts() { gCalls = &calls_; }

Scripts::~Scripts() {
  gCalls = nullptr;
  // Clears every stored script, so none carries over into the next test.
  gScripts = {};
  gLeft.clear();
}

void Scripts::script(int32_t number, Script body) {
  gScripts[static_cast<size_t>(number)] = std::move(body);
  // Only scripted numbers get a trampoline; the other table entries are left as they were.
  table_[number] = kTrampolines[static_cast<size_t>(number)];
}

void Scripts::diag(LmoErrorList* list, const wchar_t* state, int32_t native, const std::wstring& message) {
  ASSERT_EQ(lmoAddSQLStateW(list, state, native, message.c_str()), 0);
}

void Scripts::leave(LmoErrorList* list, const wchar_t* state, int32_t native, const std::wstring& message) {
  // The state and the message are copied into the queue, so the caller's strings need not outlive
  // the call.
  gLeft.push_back({list, state, native, message});
}

void JniDriverTest::SetUp() {
  JniTest::SetUp();
  // Made after JniTest::SetUp, because useDriver writes into cli_ and stmt_.
  d_ = std::make_unique<ScriptedDriver>();
  useDriver(*d_);
}

void JniDriverTest::TearDown() {
  // The driver goes first, so the Scripts destructor clears the globals before the JVM checks run.
  d_.reset();
  JniTest::TearDown();
}

void JniDriverTest::useDriver(ScriptedDriver& d) {
  // Handle fields hold the record addresses as integers; the statement carries the connection
  // handle as well.
  jvm_.prim(cli_, "_sql_hdbc") = reinterpret_cast<intptr_t>(d.conn.handle());
  jvm_.prim(stmt_, "_sql_hdbc") = reinterpret_cast<intptr_t>(d.conn.handle());
  jvm_.prim(stmt_, "_sql_hstmt") = reinterpret_cast<intptr_t>(d.stmt.handle());
}
