// The registry of live handles that every entry point checks a handle
// against, and what a thread remembers of its last checks.
#include "src/odbc/lmo.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LiveHandles, AHandleFreedElsewhereIsNotLiveAnyMore) {
  LmoStmt a{};
  LmoStmt b{};
  ASSERT_EQ(lmoRegister(LmoKind::Stmt, &a), 1);
  ASSERT_EQ(lmoRegister(LmoKind::Stmt, &b), 1);
  EXPECT_EQ(lmoLiveStmt(&a), &a);
  EXPECT_EQ(lmoLiveStmt(&a), &a) << "checked again";
  EXPECT_EQ(lmoLiveDbc(&a), nullptr) << "a statement is no connection";
  EXPECT_EQ(lmoLiveEnv(&a), nullptr);
  EXPECT_EQ(lmoLiveStmt(&b), &b);
  EXPECT_EQ(lmoLiveStmt(&a), &a);

  // Freed by another thread between two checks of this one.
  std::thread([&] { lmoUnregister(&a); }).join();
  EXPECT_EQ(lmoLiveStmt(&a), nullptr);
  EXPECT_EQ(lmoLiveStmt(&b), &b);
  // Registered again under another kind at the same address.
  ASSERT_EQ(lmoRegister(LmoKind::Dbc, &a), 1);
  EXPECT_EQ(lmoLiveStmt(&a), nullptr);
  EXPECT_EQ(lmoLiveDbc(&a), reinterpret_cast<LmoDbc*>(&a));
  std::thread([&] {
    EXPECT_EQ(lmoLiveDbc(&a), reinterpret_cast<LmoDbc*>(&a));
    lmoUnregister(&b);
  }).join();
  EXPECT_EQ(lmoLiveStmt(&b), nullptr);
  EXPECT_EQ(lmoLiveDbc(&a), reinterpret_cast<LmoDbc*>(&a));
  lmoUnregister(&a);
  EXPECT_EQ(lmoLiveDbc(&a), nullptr);
  EXPECT_EQ(lmoLiveStmt(nullptr), nullptr);
}

}  // namespace
