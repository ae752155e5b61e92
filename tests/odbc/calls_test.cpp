// The calls under way as other threads see them (src/odbc/lmocalls.h): a
// record retired while a call that may have found it runs is freed only
// once that call has ended, and a disconnect's closing of a connection's
// statement calls waits for those under way and turns away those after it.
#include "src/odbc/lmocalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/odbc/lmotls.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> gReleased{0};

void countRelease(void*) { gReleased.fetch_add(1); }

// A thread that runs a call of its own, begun and ended when told.
class Caller {
 public:
  Caller()
      : thread_([this] {
          LmoCallSlot* slot = lmoTakeCallSlot();
          lmoCallBegins(slot);
          slot_.store(slot);
          while (!end_.load()) {
            if (LmoTLS* ctx = enter_.exchange(nullptr)) entered_.store(lmoEnterStatementCall(slot, ctx, ctx->closing) ? 1 : 2);
            std::this_thread::yield();
          }
          lmoCallEnds(slot);
        }) {
    while (slot_.load() == nullptr) std::this_thread::yield();
  }
  ~Caller() { end(); }
  // The call works on a statement of the connection of `ctx`: 1 when it
  // went on, 2 when it was turned away.
  int enter(LmoTLS* ctx) {
    entered_.store(0);
    enter_.store(ctx);
    while (entered_.load() == 0) std::this_thread::yield();
    return entered_.load();
  }
  void end() {
    end_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<LmoCallSlot*> slot_{nullptr};
  std::atomic<LmoTLS*> enter_{nullptr};
  std::atomic<int> entered_{0};
  std::atomic<bool> end_{false};
  std::thread thread_;
};

TEST(CallsUnderWay, ARetiredRecordGoesOnceTheCallsThatMayReachItHaveEnded) {
  gReleased.store(0);
  int record = 0;
  // No call under way: it goes at once.
  lmoRetire(&record, countRelease);
  EXPECT_EQ(gReleased.load(), 1);

  Caller caller;
  lmoRetire(&record, countRelease);
  // Calls that end on other threads do not free it while the caller's runs.
  for (int i = 0; i < 3; ++i) {
    std::thread([] {
      LmoCallSlot* slot = lmoTakeCallSlot();
      lmoCallBegins(slot);
      lmoCallEnds(slot);
    }).join();
  }
  lmoReclaim();
  EXPECT_EQ(gReleased.load(), 1);
  caller.end();
  EXPECT_EQ(gReleased.load(), 2);
}

TEST(CallsUnderWay, ClosingAConnectionWaitsForItsStatementCallsAndTurnsAwayTheNext) {
  LmoTLS ctx{};
  LmoTLS other{};
  Caller onIt, elsewhere;
  ASSERT_EQ(onIt.enter(&ctx), 1);
  ASSERT_EQ(elsewhere.enter(&other), 1);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    EXPECT_TRUE(lmoCloseStatementCalls(&ctx, ctx.closing));
    closed.store(true);
  });
  // A call on another connection holds nothing back; one on this does.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed.load());
  // Closed once, a second closing leaves it to the first.
  EXPECT_FALSE(lmoCloseStatementCalls(&ctx, ctx.closing));
  onIt.end();
  closer.join();
  EXPECT_TRUE(closed.load());
  // A call that comes now is turned away, and taken again once reopened.
  Caller after;
  EXPECT_EQ(after.enter(&ctx), 2);
  lmoReopenStatementCalls(ctx.closing);
  EXPECT_EQ(after.enter(&ctx), 1);
}

}  // namespace
