// The registry of live handles that every entry point checks a handle
// against, and what a thread remembers of its last checks.
#include "src/odbc/lmo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <thread>

namespace {

TEST(LiveHandles, AHandleFreedElsewhereIsNotLiveAnyMore) {
  // The memory of a statement, made a connection's later (a connection is
  // read once it is found live).
  alignas(LmoDbc) alignas(LmoStmt) unsigned char memory[std::max(sizeof(LmoDbc), sizeof(LmoStmt))];
  auto* a = new (memory) LmoStmt{};
  LmoStmt b{};
  ASSERT_EQ(lmoRegister(LmoKind::Stmt, a), 1);
  ASSERT_EQ(lmoRegister(LmoKind::Stmt, &b), 1);
  EXPECT_EQ(lmoLiveStmt(a), a);
  EXPECT_EQ(lmoLiveStmt(a), a) << "checked again";
  EXPECT_EQ(lmoLiveDbc(a), nullptr) << "a statement is no connection";
  EXPECT_EQ(lmoLiveEnv(a), nullptr);
  EXPECT_EQ(lmoLiveStmt(&b), &b);
  EXPECT_EQ(lmoLiveStmt(a), a);

  // Freed by another thread between two checks of this one.
  std::thread([&] { lmoUnregister(a); }).join();
  EXPECT_EQ(lmoLiveStmt(a), nullptr);
  EXPECT_EQ(lmoLiveStmt(&b), &b);
  // Registered again under another kind at the same address.
  a->~LmoStmt();
  auto* d = new (memory) LmoDbc{};
  ASSERT_EQ(lmoRegister(LmoKind::Dbc, d), 1);
  EXPECT_EQ(lmoLiveStmt(d), nullptr);
  EXPECT_EQ(lmoLiveDbc(d), d);
  std::thread([&] {
    EXPECT_EQ(lmoLiveDbc(d), d);
    lmoUnregister(&b);
  }).join();
  EXPECT_EQ(lmoLiveStmt(&b), nullptr);
  EXPECT_EQ(lmoLiveDbc(d), d);
  lmoUnregister(d);
  EXPECT_EQ(lmoLiveDbc(d), nullptr);
  EXPECT_EQ(lmoLiveStmt(nullptr), nullptr);
  d->~LmoDbc();
}

}  // namespace
