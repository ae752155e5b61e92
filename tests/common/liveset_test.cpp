// The set of live records that calls check pointers against, and what a
// thread remembers of its last checks: a remembered answer never outlives a
// change of the set, whichever thread made it.
#include "common/liveset.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int gA, gB;

enum class Op { Add, Remove, AddElsewhere, RemoveElsewhere, Has };

struct Step {
  Op op;
  const void* record;
  uint32_t kind;
  size_t slot;
  bool expected;  // Has and Add only
  const char* what;
};

TEST(LiveSet, RememberedChecksFollowEveryChange) {
  using Set = LiveSet<3>;
  constexpr uint32_t kAny = Set::kAnyKind;
  const Step steps[] = {
      {Op::Has, &gA, 1, 0, false, "nothing entered yet"},
      {Op::Has, nullptr, kAny, 0, false, "a null record"},
      {Op::Add, nullptr, 1, 0, false, "a null record is not entered"},
      {Op::Add, &gA, 1, 0, true, "a entered as kind 1"},
      {Op::Has, &gA, 1, 0, true, "a found"},
      {Op::Has, &gA, 1, 0, true, "a found again (remembered)"},
      {Op::Has, &gA, 2, 0, false, "a is no kind 2, in the slot that remembers a as kind 1"},
      {Op::Has, &gA, kAny, 1, true, "a is of some kind"},
      {Op::Has, &gB, 1, 0, false, "b not entered"},
      {Op::AddElsewhere, &gB, 2, 0, true, "b entered by another thread"},
      {Op::Has, &gB, 2, 1, true, "b found"},
      {Op::Has, &gA, 1, 0, true, "a still found"},
      {Op::RemoveElsewhere, &gA, 0, 0, false, "a taken out by another thread"},
      {Op::Has, &gA, 1, 0, false, "a gone although remembered"},
      {Op::Has, &gA, kAny, 1, false, "a gone for any kind"},
      {Op::Has, &gB, 2, 1, true, "b still found"},
      {Op::Add, &gA, 2, 0, true, "a entered again, as kind 2"},
      {Op::Has, &gA, 1, 0, false, "a is no kind 1 any more"},
      {Op::Has, &gA, 2, 0, true, "a found as kind 2"},
      {Op::Remove, &gB, 0, 0, false, "b taken out here"},
      {Op::Has, &gB, 2, 1, false, "b gone"},
      {Op::Remove, &gA, 0, 0, false, "a taken out here"},
      {Op::Has, &gA, 2, 0, false, "a gone"},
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
        EXPECT_EQ(set->has(s.record, s.kind, s.slot), s.expected) << s.what;
        EXPECT_FALSE(other.has(s.record, s.kind, s.slot)) << s.what << " (other set)";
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

}  // namespace
