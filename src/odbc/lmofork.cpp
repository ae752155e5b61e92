#include "src/odbc/lmofork.h"

#include <pthread.h>

#include "common/qvmutexes.h"
#include "src/odbc/alltls.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmocalls.h"
#include "src/odbc/lmoinit.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/session/tp0tcp.h"

namespace {

// Multi-threading was off at the fork's start: the driver-wide mutex was
// taken (the switch is settled at start-up; what was taken is given back
// as it was taken).
bool gSerialFork = false;

void prepare() {
  lmoHoldEntryForFork();
  gSerialFork = QvIsMultiThreaded() == 0;
  if (gSerialFork) QvWaitForThreadSafeObject(hSerializeMutex);
  QvHoldMutexesForFork();
  QvHoldKeepersForFork();
  lmoRegistryHoldForFork();
  RDA_cliBlocksHoldForFork();
  tp0tcp_holdForFork();
  lmoCallsHoldForFork();
}

void releaseAll() {
  lmoCallsReleaseAfterFork();
  tp0tcp_releaseAfterFork();
  RDA_cliBlocksReleaseAfterFork();
  lmoRegistryReleaseAfterFork();
  QvReleaseKeepersAfterFork();
  QvReleaseMutexesAfterFork();
  if (gSerialFork) QvReleaseThreadSafeMutex(hSerializeMutex);
  lmoReleaseEntryAfterFork();
}

void parent() { releaseAll(); }

void child() {
  releaseAll();
  // A thread of the parent may have held it in a call of its own.
  if (!gSerialFork) QvFreeMutexInChild(hSerializeMutex);
  ++gLmoForks;
  lmoRegistryForgetAnswers();
  QvParkParentThreadsTLS();
  lmoCallSlotsAfterFork();
  tp0tcp_closeInheritedSockets();
}

bool gWatched = false;  // under the entry lock

}  // namespace

void lmoWatchForks() {
  if (!gWatched) gWatched = pthread_atfork(prepare, parent, child) == 0;
}
