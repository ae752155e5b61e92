// The set of live records that calls check pointers against without a
// lock: an answer never outlives a change of the set, whichever thread made
// it, and a record that stays live is found while others come and go.
#include "common/liveset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int gA, gB;

enum class Op { Add, Remove, AddElsewhere, RemoveElsewhere, Has };

struct Step {
  Op op;
  const void* record;
  uint32_t kind;
  bool expected;  // Has and Add only
  const char* what;
};

TEST(LiveSet, ChecksFollowEveryChange) {
  using Set = LiveSet;
  constexpr uint32_t kAny = Set::kAnyKind;
  const Step steps[] = {
      {Op::Has, &gA, 1, false, "nothing entered yet"},
      {Op::Has, nullptr, kAny, false, "a null record"},
      {Op::Add, nullptr, 1, false, "a null record is not entered"},
      {Op::Add, &gA, 1, true, "a entered as kind 1"},
      {Op::Has, &gA, 1, true, "a found"},
      {Op::Has, &gA, 1, true, "a found again"},
      {Op::Has, &gA, 2, false, "a is no kind 2"},
      {Op::Has, &gA, kAny, true, "a is of some kind"},
      {Op::Has, &gB, 1, false, "b not entered"},
      {Op::AddElsewhere, &gB, 2, true, "b entered by another thread"},
      {Op::Has, &gB, 2, true, "b found"},
      {Op::Has, &gA, 1, true, "a still found"},
      {Op::RemoveElsewhere, &gA, 0, false, "a taken out by another thread"},
      {Op::Has, &gA, 1, false, "a gone although found before"},
      {Op::Has, &gA, kAny, false, "a gone for any kind"},
      {Op::Has, &gB, 2, true, "b still found"},
      {Op::Add, &gA, 2, true, "a entered again, as kind 2"},
      {Op::Has, &gA, 1, false, "a is no kind 1 any more"},
      {Op::Has, &gA, 2, true, "a found as kind 2"},
      {Op::Remove, &gB, 0, false, "b taken out here"},
      {Op::Has, &gB, 2, false, "b gone"},
      {Op::Remove, &gA, 0, false, "a taken out here"},
      {Op::Has, &gA, 2, false, "a gone"},
  };
  auto* set = new Set;
  Set other;  // a second set never answers for the first
  for (const Step& s : steps) {
    switch (s.op) {
      case Op::Add:
        EXPECT_EQ(set->add(s.record, s.kind), s.expected) << s.what;
        break;
      case Op::AddElsewhere:
        std::thread([&] { EXPECT_EQ(set->add(s.record, s.kind), s.expected) << s.what; }).join();
        break;
      case Op::Remove:
        set->remove(s.record);
        break;
      case Op::RemoveElsewhere:
        std::thread([&] { set->remove(s.record); }).join();
        break;
      case Op::Has:
        EXPECT_EQ(set->has(s.record, s.kind), s.expected) << s.what;
        EXPECT_FALSE(other.has(s.record, s.kind)) << s.what << " (other set)";
        break;
    }
  }
  EXPECT_EQ(set->count(kAny), 0u);
  ASSERT_TRUE(set->add(&gA, 1));
  ASSERT_TRUE(set->add(&gB, 2));
  EXPECT_EQ(set->count(1), 1u);
  EXPECT_EQ(set->count(kAny), 2u);
  delete set;
}

// Thousands of records entered and taken out in turns: the table grows and
// is rebuilt, and every answer stays the set's.
TEST(LiveSet, ManyRecordsComeAndGo) {
  static int records[5000];
  LiveSet set;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(set.add(&records[i], 1 + i % 3));
    for (int i = 0; i < 5000; i += 2) set.remove(&records[i]);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(set.has(&records[i], LiveSet::kAnyKind), i % 2 == 1) << i;
      ASSERT_EQ(set.has(&records[i], 1 + i % 3), i % 2 == 1) << i;
      ASSERT_FALSE(set.has(&records[i], 1 + (i + 1) % 3)) << i;
    }
    EXPECT_EQ(set.count(LiveSet::kAnyKind), 2500u);
    for (int i = 1; i < 5000; i += 2) set.remove(&records[i]);
    EXPECT_EQ(set.count(LiveSet::kAnyKind), 0u);
  }
}

// Checks without the lock while another thread enters and takes out other
// records (growing and rebuilding the table): a record live the whole time
// is always found, one never entered never.
TEST(LiveSet, ALiveRecordIsFoundWhileOthersChange) {
  static int kept[16], churned[4000], never;
  LiveSet set;
  for (int& k : kept) ASSERT_TRUE(set.add(&k, 2));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 20; ++round) {
      for (int& c : churned) set.add(&c, 1);
      for (int& c : churned) set.remove(&c);
    }
    done = true;
  });
  long misses = 0, checks = 0;
  while (!done) {
    for (int& k : kept) misses += set.has(&k, 2) ? 0 : 1;
    misses += set.has(&never, LiveSet::kAnyKind) ? 1 : 0;
    ++checks;
  }
  writer.join();
  EXPECT_EQ(misses, 0) << "in " << checks << " rounds";
}

#if defined(__SANITIZE_THREAD__)
int gPlantedWrite;

// One thread writes a variable, then looks records up; another, once the
// first has (a relaxed flag tells, which orders nothing), looks records up
// and reads the variable. Nothing orders the write before the read.
[[noreturn]] void raceBesideLookUps() {
  static int records[64];
  LiveSet set;
  for (int& r : records) set.add(&r, 1);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    gPlantedWrite = 1;
    for (int i = 0; i < 1000; ++i) set.has(&records[i % 64], 1);
    written.store(true, std::memory_order_relaxed);
  });
  std::thread reader([&] {
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) set.has(&records[i % 64], 1);
    static_cast<void>(*static_cast<volatile int*>(&gPlantedWrite));
  });
  writer.join();
  reader.join();
  std::exit(0);
}

// ThreadSanitizer checks what ships: look-ups order no two threads, so the
// race above is reported (with exit status 66) in a child of the test.
TEST(LiveSetDeathTest, ARaceBetweenThreadsThatLookUpIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* options = std::getenv("TSAN_OPTIONS");
  const std::string kept = options != nullptr ? options : "";
  setenv("TSAN_OPTIONS", "halt_on_error=1 exitcode=66", 1);
  EXPECT_EXIT(raceBesideLookUps(), ::testing::ExitedWithCode(66), "data race.*gPlantedWrite");
  if (options != nullptr) setenv("TSAN_OPTIONS", kept.c_str(), 1);
  else unsetenv("TSAN_OPTIONS");
}
#endif

}  // namespace
