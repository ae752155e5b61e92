#include "common/qvmutexes.h"

#include <iterator>

#include "common/qvcrypt.h"
#include "src/runtime/gutrace.h"

QvMutexHandle hSerializeMutex = nullptr;

namespace {

constexpr const char* kSrc = "src/alltls";

QvMutexHandle* const kMutexes[] = {
    &hSerializeGutraceMutex, &hSerializeGlobalMutex,  &hSerializeLmoMutex,    &hSerializeTmMutex,
    &hSerializeXmMutex,      &hSerializeSystemMutex,  &hSerializeGutilMutex,  &hSerializeRdaCliMutex,
    &hSerializeRdaAseMutex,  &hSerializeAcseAseMutex, &hSerializeAlMutex,     &hSerializeRdaAeMutex,
    &hSerializeRdaSacfMutex, &hSerializeRdaSurMutex,  &hSerializeAcseMutex,   &hSerializeSessionMutex,
};

QvMutexHandle* const kRemoveOrder[] = {
    &hSerializeSessionMutex, &hSerializeAcseMutex,   &hSerializeGutraceMutex, &hSerializeRdaSurMutex,
    &hSerializeRdaSacfMutex, &hSerializeRdaAeMutex,  &hSerializeAlMutex,      &hSerializeAcseAseMutex,
    &hSerializeRdaAseMutex,  &hSerializeRdaCliMutex, &hSerializeGutilMutex,   &hSerializeSystemMutex,
    &hSerializeXmMutex,      &hSerializeTmMutex,     &hSerializeLmoMutex,     &hSerializeGlobalMutex,
};

}  // namespace

int32_t QvCreateMutexes() {
  // Only what is missing is made: a start-up that failed half-way is tried
  // again, and what the first try made may already be in use.
  for (QvMutexHandle* m : kMutexes) {
    if (*m != nullptr) continue;
    *m = QvCreateMutex();
    if (*m == nullptr) {
      TR_TRACE(kSrc, htrODBC, 2, "QvCreateMutex() returned error. Driver initialization has failed.");
      return 0;
    }
  }
  if (hSerializeConnectSem == nullptr) hSerializeConnectSem = QvCreateSem(1);
  return hSerializeConnectSem != nullptr ? 1 : 0;
}

void QvRemoveMutexes() {
  for (QvMutexHandle* m : kRemoveOrder) {
    QvDestroyMutex(*m);
    *m = nullptr;
  }
  QvDestroySem(hSerializeConnectSem);
  hSerializeConnectSem = nullptr;
}

int32_t QvIsGlobalMutex(QvMutexHandle h) {
  if (h == nullptr) return 0;
  return QvMultiThread != 0 ? (h == hSerializeGlobalMutex ? 1 : 0) : (h == hSerializeMutex ? 1 : 0);
}

namespace {

// The family mutexes after the global one, libcrypto's lock, the call
// trace's and the trace manager's: the trace manager looks records up
// (taking their families' mutexes) with its own held.
QvMutexHandle* const kForkOrder[] = {
    &hSerializeGutraceMutex, &hSerializeTmMutex,      &hSerializeLmoMutex,     &hSerializeXmMutex,
    &hSerializeSystemMutex,  &hSerializeGutilMutex,   &hSerializeRdaCliMutex,  &hSerializeRdaAseMutex,
    &hSerializeAcseAseMutex, &hSerializeAlMutex,      &hSerializeRdaAeMutex,   &hSerializeRdaSacfMutex,
    &hSerializeRdaSurMutex,  &hSerializeAcseMutex,    &hSerializeSessionMutex,
};

}  // namespace

void QvHoldMutexesForFork() {
  QvCheckAndWaitForSingleObject(hSerializeGlobalMutex);
  qvcrypt_holdForFork();
  for (QvMutexHandle* m : kForkOrder) QvWaitForSingleObject(*m);
}

void QvReleaseMutexesAfterFork() {
  for (size_t i = std::size(kForkOrder); i-- > 0;) QvReleaseMutex(*kForkOrder[i]);
  qvcrypt_releaseAfterFork();
  QvCheckAndReleaseMutex(hSerializeGlobalMutex);
}
