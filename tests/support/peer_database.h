// A test fixture for ODBC applications run against rdapeer: a private
// application directory (support/odbc_apps.h) whose configuration names the
// driver `driverPath` as data source "rdatest", and rdapeer, with u:p as its
// one user, on a SQLite file in memory that the test can read and write
// beside it. Its parts stay reachable for what a test needs more.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

class PeerDatabaseTest : public ::testing::Test {
 protected:
  explicit PeerDatabaseTest(std::string driverPath) : driverPath_(std::move(driverPath)) {}

  // The application directory; a peer is started by startPeer().
  void SetUp() override { box_ = std::make_unique<OdbcAppSandbox>(driverPath_, "rdatest", ""); }

  // rdapeer on the test's database with `options` more (and, with `record`,
  // writing what it is sent to record()), and the configuration that
  // names it; a peer started before is stopped first.
  void startPeer(std::vector<std::string> options = {}, StackConfig config = {}, bool record = true) {
    options.insert(options.end(), {"--user", "u:p", "--db", database()});
    if (record) options.insert(options.end(), {"--record", recordFile().string()});
    peer_.reset();
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    config.serverPort = peer_->port();
    writeStackConfig(box_->dir(), config);
  }

  std::string database() const { return (memory_.path() / "test.sqlite").string(); }
  std::filesystem::path recordFile() const { return box_->dir() / "record"; }

  // Runs `text` on the database beside the peer.
  void sql(const std::string& text) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The rows of a query on the database, columns joined by '|'.
  std::vector<std::string> query(const std::string& text) const { return sqliteRows(database(), text); }

  // The SQL texts the peer received, as octets; `withValues` adds after
  // each the values sent with it (a prepared text travels as a value).
  std::vector<std::string> sentTexts(bool withValues = false) const {
    std::vector<std::string> texts;
    for (const PeerRecordLine& l : readPeerRecord(recordFile())) {
      if (l.kind != "R-ExecuteDBL") continue;
      texts.push_back(l.field("text").value_or(""));
      if (withValues)
        for (const std::string& a : l.all("arg")) texts.push_back(a);
    }
    return texts;
  }

  MemoryDir memory_;
  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;

 private:
  std::string driverPath_;
};
