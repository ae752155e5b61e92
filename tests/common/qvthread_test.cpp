/*
 * Checks the thread layer in its two modes, chosen by the QvMultiThread switch. With the switch
 * off, every thread reports the main thread's id, and plain waits and semaphore calls return at
 * once without locking, while the thread-safe mutex calls still lock. With it on, each thread gets
 * its own id and semaphores count. The record-set fixture tests check that hSerializeGlobalMutex
 * nests per thread, as counted by QvGetGlobalMutexLockCount, and passes to another thread only at
 * the last release. SwitchGuard, eventually and isFree are the helpers that the mode changes and
 * blocking checks rely on.
 */
#include "common/qvthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/timer2.h"
#include "support/recordset.h"

namespace {

using namespace std::chrono_literals;

// Restores the multi-threading switch when a test ends.
struct SwitchGuard {
  // Filled in by the member initializer, which runs before the constructor body changes the mode,
  // so the destructor puts back the value that was in force before the guard.
  int32_t saved = QvMultiThread;
  explicit SwitchGuard(int32_t value) { QvSetMultiThread(value); }
  ~SwitchGuard() { QvSetMultiThread(saved); }
};

// Waits up to a second for a flag; false when it never came.
bool eventually(const std::atomic<bool>& flag) {
  // Polls once a millisecond for at most 1000 rounds, about a second, so a flag that never comes
  // fails the test instead of hanging it.
  for (int i = 0; i < 1000 && !flag.load(); ++i) std::this_thread::sleep_for(1ms);
  return flag.load();
}

// Probes without waiting and gives the lock back at once. The nested test expects false from the
// holding thread itself, so false means held by anyone.
bool isFree(QvMutexHandle h) {
  if (QvTryWaitForThreadSafeObject(h) != 0) return false;
  QvReleaseThreadSafeMutex(h);
  return true;
}

TEST(QvThread, SwitchOffGivesEveryThreadTheMainThreadId) {
  ensureProcessMutexes();
  SwitchGuard off(0);
  uint64_t other = 0;
  std::thread t([&] { other = QvGetThreadId(); });
  t.join();
  // With the switch off, both the test thread and the spawned one report glMainThreadId.
  EXPECT_EQ(QvGetThreadId(), glMainThreadId);
  EXPECT_EQ(other, glMainThreadId);
  EXPECT_NE(QvGetThreadHandle(), 0u);
}

TEST(QvThread, SwitchOnGivesEachThreadItsOwnId) {
  SwitchGuard on(1);
  uint64_t other = 0;
  std::thread t([&] { other = QvGetThreadId(); });
  t.join();
  EXPECT_NE(other, QvGetThreadId());
  // With the switch on, a thread's id and handle are the same value.
  EXPECT_EQ(QvGetThreadId(), QvGetThreadHandle());
}

TEST(QvThread, SwitchOffPlainWaitDoesNotLockButThreadSafeWaitBlocks) {
  QvMutexHandle m = QvCreateMutex();
  ASSERT_NE(m, nullptr);
  SwitchGuard off(0);
  ASSERT_EQ(QvWaitForThreadSafeObject(m), 0);  // this thread holds it for real

  std::atomic<bool> plainDone{false}, safeLocked{false};
  std::thread t([&] {
    EXPECT_EQ(QvWaitForSingleObject(m), 0);  // returns at once
    EXPECT_EQ(QvReleaseMutex(m), 0);
    plainDone = true;
    // This take must wait, because the test thread holds the mutex through the thread-safe call,
    // which locks even with the switch off.
    EXPECT_EQ(QvWaitForThreadSafeObject(m), 0);
    safeLocked = true;
    EXPECT_EQ(QvReleaseThreadSafeMutex(m), 0);
  });
  EXPECT_TRUE(eventually(plainDone));
  // Gives the thread 50 ms to reach its thread-safe wait; safeLocked staying false shows it
  // blocked there instead of passing as the plain wait did.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(safeLocked.load());
  EXPECT_EQ(QvReleaseThreadSafeMutex(m), 0);
  t.join();
  EXPECT_TRUE(safeLocked.load());
  EXPECT_EQ(QvDestroyMutex(m), 0);
}

class GlobalLock : public RecordSetTest {};

TEST_F(GlobalLock, NestedTakesHoldTheMutexUntilTheLastRelease) {
  // Three nested takes by a thread that has a record set; the count reaches 3 while the mutex
  // stays shut to other threads.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(QvCheckAndWaitForSingleObject(hSerializeGlobalMutex), 0);
  EXPECT_EQ(QvGetGlobalMutexLockCount(), 3);

  std::atomic<bool> locked{false};
  std::thread other([&] {
    // This thread has no record set: a plain lock and unlock.
    EXPECT_EQ(QvCheckAndWaitForSingleObject(hSerializeGlobalMutex), 0);
    locked = true;
    EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeGlobalMutex), 0);
  });
  // Two of the three releases, each after a 30 ms pause in which the other thread must still be
  // waiting.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(locked.load());
    EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeGlobalMutex), 0);
  }
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(locked.load());
  // Only this third, last release frees the mutex, so the other thread can take it and join
  // returns.
  EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeGlobalMutex), 0);
  other.join();
  EXPECT_TRUE(locked.load());
  EXPECT_EQ(QvGetGlobalMutexLockCount(), 0);
  EXPECT_TRUE(isFree(hSerializeGlobalMutex));
}

TEST_F(GlobalLock, ScopeGuardsNestAndFreeTheMutexWhenTheOutermostEnds) {
  std::atomic<bool> locked{false};
  std::thread other;
  {
    QvGlobalLock outer;
    {
      QvGlobalLock inner;
      EXPECT_EQ(QvGetGlobalMutexLockCount(), 2);
    }
    EXPECT_EQ(QvGetGlobalMutexLockCount(), 1);
    // Started while the outer guard still holds the mutex, so its own guard waits until the outer
    // block closes.
    other = std::thread([&] {
      QvGlobalLock lock;
      locked = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(locked.load());
  }
  other.join();
  EXPECT_TRUE(locked.load());
  EXPECT_EQ(QvGetGlobalMutexLockCount(), 0);
  EXPECT_TRUE(isFree(hSerializeGlobalMutex));
}

// A thread that has no record at all (an application thread that never
// allocated a handle, ending a transaction on the environment) nests the
// lock as any other: the second take only counts.
TEST_F(GlobalLock, ThreadWithoutRecordNestsItToo) {
  std::thread t([] {
    ASSERT_EQ(getGutilTLS(0), nullptr);
    EXPECT_EQ(QvGetGlobalMutexLockCount(), 0);
    EXPECT_EQ(QvCheckAndWaitForSingleObject(hSerializeGlobalMutex), 0);
    const int32_t held = QvGetGlobalMutexLockCount();
    EXPECT_EQ(held, 1);
    if (held == 1) {  // else a second take would wait for itself
      EXPECT_EQ(QvCheckAndWaitForSingleObject(hSerializeGlobalMutex), 0);
      EXPECT_EQ(QvGetGlobalMutexLockCount(), 2);
      EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeGlobalMutex), 0);
      // After the inner release the mutex is still held, since one nesting level remains.
      EXPECT_FALSE(isFree(hSerializeGlobalMutex));
    }
    EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeGlobalMutex), 0);
    EXPECT_TRUE(isFree(hSerializeGlobalMutex));
    EXPECT_EQ(QvGetGlobalMutexLockCount(), 0);
  });
  t.join();
}

TEST_F(GlobalLock, OtherHandlesAreNotCounted) {
  QvMutexHandle m = QvCreateMutex();
  EXPECT_EQ(QvCheckAndWaitForSingleObject(m), 0);
  EXPECT_EQ(QvGetGlobalMutexLockCount(), 0);
  EXPECT_FALSE(isFree(m));
  EXPECT_EQ(QvCheckAndReleaseMutex(m), 0);
  EXPECT_TRUE(isFree(m));
  QvDestroyMutex(m);
}

TEST_F(GlobalLock, SwitchOffMakesTheDriverMutexTheGlobalOneAndLocksNothing) {
  SwitchGuard off(0);
  // With the switch off, the global role moves from hSerializeGlobalMutex to hSerializeMutex.
  EXPECT_EQ(QvIsGlobalMutex(hSerializeMutex), 1);
  EXPECT_EQ(QvIsGlobalMutex(hSerializeGlobalMutex), 0);
  EXPECT_EQ(QvCheckAndWaitForSingleObject(hSerializeMutex), 0);
  // Taking the global mutex with the switch off leaves it free: the call locks nothing in this
  // mode.
  EXPECT_TRUE(isFree(hSerializeMutex));
  EXPECT_EQ(QvCheckAndReleaseMutex(hSerializeMutex), 0);
  // Switched back by hand to see the roles swap; the guard still restores the saved value at the
  // end.
  QvSetMultiThread(1);
  EXPECT_EQ(QvIsGlobalMutex(hSerializeGlobalMutex), 1);
  EXPECT_EQ(QvIsGlobalMutex(hSerializeMutex), 0);
  EXPECT_EQ(QvIsGlobalMutex(nullptr), 0);
}

TEST(QvThread, SemaphoreInitialCounts) {
  SwitchGuard on(1);
  QvSemHandle open = QvCreateSem(0);
  QvSemHandle taken = QvCreateSem(1);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(taken, nullptr);
  int v = -1;
  // The argument reads as "taken": QvCreateSem(0) starts at count 1 and QvCreateSem(1) at 0.
  sem_getvalue(&open->s, &v);
  EXPECT_EQ(v, 1);
  sem_getvalue(&taken->s, &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(QvWaitOnSem(open), 0);  // passes at once
  // Raises taken from 0 to 1, so the next wait passes instead of blocking.
  EXPECT_EQ(QvReleaseSem(taken), 0);
  EXPECT_EQ(QvWaitOnSem(taken), 0);
  EXPECT_EQ(QvDestroySem(open), 0);
  EXPECT_EQ(QvDestroySem(taken), 0);
}

TEST(QvThread, SemaphoreCallsDoNothingWithSwitchOff) {
  QvSemHandle taken = QvCreateSem(1);
  SwitchGuard off(0);
  EXPECT_EQ(QvWaitOnSem(taken), 0);  // would block with the switch on
  EXPECT_EQ(QvReleaseSem(taken), 0);
  int v = -1;
  sem_getvalue(&taken->s, &v);
  // The release made with the switch off did not raise the count.
  EXPECT_EQ(v, 0);
  QvDestroySem(taken);
}

// Threads that take turns on one mutex, waiting on each other most of the
// time: no update is lost, a held mutex refuses a try, and a free one is
// taken by it.
TEST(QvThread, ThreadSafeMutexSerialisesContendedThreads) {
  SwitchGuard on(1);
  QvMutexHandle m = QvCreateMutex();
  ASSERT_NE(m, nullptr);
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  int64_t counter = 0;  // written under the mutex only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(QvWaitForThreadSafeObject(m), 0);
        // The read and the write are apart, with a yield every 512 rounds between them, so two
        // threads inside at once would lose an update and the total would fall short.
        const int64_t seen = counter;
        if (i % 512 == 0) std::this_thread::yield();  // let the others queue up behind it
        counter = seen + 1;
        ASSERT_EQ(QvReleaseThreadSafeMutex(m), 0);
      }
    });
  for (std::thread& t : threads) t.join();
  // 6 threads times 20000 rounds: exactly 120000.
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  ASSERT_EQ(QvWaitForThreadSafeObject(m), 0);
  std::thread other([&] { EXPECT_EQ(QvTryWaitForThreadSafeObject(m), EBUSY); });
  other.join();
  ASSERT_EQ(QvReleaseThreadSafeMutex(m), 0);
  EXPECT_TRUE(isFree(m));
  EXPECT_EQ(QvDestroyMutex(m), 0);
}

TEST(QvThread, NullHandlesAreRefusedWithoutCrashing) {
  SwitchGuard on(1);
  EXPECT_NE(QvWaitForSingleObject(nullptr), 0);
  EXPECT_NE(QvReleaseMutex(nullptr), 0);
  EXPECT_NE(QvWaitForThreadSafeObject(nullptr), 0);
  EXPECT_NE(QvDestroyMutex(nullptr), 0);
  EXPECT_NE(QvWaitOnSem(nullptr), 0);
  EXPECT_NE(QvDestroySem(nullptr), 0);
}

TEST(QvThread, ThreadCallsAndFixedAnswers) {
  // Static, so the capture-free lambda can reach it and still convert to the plain function
  // pointer QvCreateThread takes.
  static std::atomic<int> ran{0};
  QvThreadHandle h = QvCreateThread([](void*) -> void* { ran = 1; return nullptr; }, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(QvJoinThread(h), 0);
  EXPECT_EQ(ran.load(), 1);
  QvThreadHandle d = QvCreateThread([](void*) -> void* { return nullptr; }, nullptr);
  EXPECT_EQ(QvDetachThread(d), 0);
  EXPECT_EQ(QvCloseThreadHandle(h), 1);
  EXPECT_EQ(QvSuspendThread(h), 0);
  EXPECT_EQ(QvResumeThread(h), 0);
  EXPECT_EQ(QvIsMainThread(), 1);
}

}  // namespace
