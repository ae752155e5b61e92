#include "src/odbc/alltls.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/recordset.h"

namespace {

class RecordSet : public RecordSetTest {};

TEST_F(RecordSet, CreatesThirteenRecordsForTheCallingThread) {
  AllTLS set{};
  QvGetAllTLS(&set);
  const void* records[] = {set.lmo,    set.xm,     set.gutil,   set.rdaCli,  set.al,
                           set.system, set.rdaAse, set.acseAse, set.rdaAe,   set.rdaSacf,
                           set.rdaSur, set.acse,   set.session};
  for (const void* r : records) EXPECT_NE(r, nullptr);
  EXPECT_EQ(set.gutil->ownerThreadId, QvGetThreadId());
}

TEST_F(RecordSet, RekeyMovesRecordsAndCacheSlotsTogether) {
  AllTLS set{};
  QvGetAllTLS(&set);
  const uint64_t me = QvGetThreadId();
  EXPECT_EQ(QvChangeThreadIdInAllTLS(&set, 0), me);  // parked
  EXPECT_EQ(set.xm->ownerThreadId, 0u);
  EXPECT_EQ(set.session->cacheSlot->threadId.load(), 0u);
  EXPECT_EQ(getGutilTLS(0), nullptr);

  std::thread other([&] {
    const uint64_t id = QvGetThreadId();
    EXPECT_EQ(QvChangeThreadIdInAllTLS(&set, id), 0u);
    EXPECT_EQ(getGutilTLS(0), set.gutil);  // from the cache, by this thread's id
    EXPECT_EQ(getXmTLS(0), set.xm);
    EXPECT_EQ(set.gutil->cacheSlot->threadId.load(), id);
    EXPECT_EQ(QvChangeThreadIdInAllTLS(&set, me), id);
  });
  other.join();
  EXPECT_EQ(getSessionTLS(0), set.session);
}

// A thread remembers the records it found for its own id; a change of how
// that id is made is a change like any re-key, and the next lookup finds
// what is keyed to the new id.
TEST_F(RecordSet, OwnLookupsFollowAChangeOfHowTheThreadsIdIsMade) {
  XmTLS* mine = getXmTLS(0);
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(getXmTLS(0), mine);  // remembered
  const uint64_t savedMain = glMainThreadId;
  QvSetMainThreadId(0x5151);
  QvSetMultiThread(0);  // the id is now the main-thread id, which holds no record
  EXPECT_EQ(gXmTLS.getOwn(0, false), nullptr);
  QvSetMainThreadId(QvGetThreadHandle());
  EXPECT_EQ(gXmTLS.getOwn(0, false), mine);
  QvSetMultiThread(1);
  QvSetMainThreadId(savedMain);
  EXPECT_EQ(getXmTLS(0), mine);
  tlsRekey(mine, 0x5151);
  EXPECT_EQ(gXmTLS.getOwn(0, false), nullptr) << "a re-keyed record is not the thread's any more";
  tlsRekey(mine, QvGetThreadId());
  EXPECT_EQ(getXmTLS(0), mine);
}

TEST_F(RecordSet, RemovalLeavesOtherThreadsRecordsAlone) {
  AllTLS mine{};
  QvGetAllTLS(&mine);
  std::thread other([] {
    ASSERT_EQ(QvCreateAllTLS(), 1);
    EXPECT_NE(getLmoTLS(0), nullptr);
    QvRemoveAllTLS();
    EXPECT_EQ(getLmoTLS(0), nullptr);
    EXPECT_EQ(getXmTLS(0), nullptr);
  });
  other.join();
  EXPECT_EQ(getLmoTLS(0), mine.lmo);
  EXPECT_EQ(getXmTLS(0), mine.xm);
}

// A connection's set as the driver makes it: its records made on a thread
// of their own and parked under id 0; removed again on a thread of its own.
class ConnectionSet {
 public:
  ConnectionSet() {
    std::thread([this] {
      EXPECT_EQ(QvCreateAllTLS(), 1);
      QvGetAllTLS(&set);
      QvChangeThreadIdInAllTLS(&set, 0);
    }).join();
  }
  ~ConnectionSet() {
    std::thread([this] {
      QvChangeThreadIdInAllTLS(&set, QvGetThreadId());
      QvRemoveAllTLS();
    }).join();
  }
  AllTLS set{};
};

uint64_t changes() { return gTLSCacheGeneration.value.load(); }

TEST_F(RecordSet, ACallersSetStaysKeyedToItBetweenCallsWithLookupsRemembered) {
  ASSERT_EQ(QvIsMultiThreaded(), 1);
  AllTLS own{};
  QvGetAllTLS(&own);
  ConnectionSet c;
  QvEnterTLS(&c.set);
  EXPECT_EQ(getGutilTLS(0), c.set.gutil);
  EXPECT_EQ(getSessionTLS(0), c.set.session);
  EXPECT_EQ(QvOwnTLS(), &c.set);
  const uint64_t before = changes();
  for (int i = 0; i < 3; ++i) {
    QvEnterTLS(&c.set);  // the next calls of the same thread
    EXPECT_EQ(getXmTLS(0), c.set.xm);
  }
  EXPECT_EQ(changes(), before) << "nothing re-keyed, so nothing any thread remembers is voided";
  EXPECT_EQ(c.set.lmo->ownerThreadId, QvGetThreadId());

  QvParkOwnTLS();  // the thread works on its own records
  EXPECT_EQ(QvOwnTLS(), nullptr);
  EXPECT_EQ(c.set.lmo->ownerThreadId, 0u);
  EXPECT_EQ(c.set.rdaSur->cacheSlot->threadId.load(), 0u);
  EXPECT_EQ(getGutilTLS(0), own.gutil);
}

TEST_F(RecordSet, AThreadKeepsOneSetAndASetOneThread) {
  AllTLS own{};
  QvGetAllTLS(&own);
  ConnectionSet a;
  ConnectionSet b;
  const uint64_t me = QvGetThreadId();
  QvEnterTLS(&a.set);
  QvEnterTLS(&b.set);  // a call on another connection: the first is parked
  EXPECT_EQ(a.set.gutil->ownerThreadId, 0u);
  EXPECT_EQ(a.set.acse->cacheSlot->threadId.load(), 0u);
  EXPECT_EQ(getGutilTLS(0), b.set.gutil);
  QvEnterTLS(&a.set);
  EXPECT_EQ(b.set.gutil->ownerThreadId, 0u);
  EXPECT_EQ(getGutilTLS(0), a.set.gutil);

  // Another thread calls on the set this one keeps: it takes it over, and
  // this thread's lookups no longer find it.
  std::thread other([&] {
    QvEnterTLS(&a.set);
    EXPECT_EQ(getGutilTLS(0), a.set.gutil);
    EXPECT_EQ(a.set.xm->ownerThreadId, QvGetThreadId());
  });
  other.join();
  EXPECT_EQ(a.set.xm->ownerThreadId, 0u) << "parked when the thread that kept it ended";
  EXPECT_EQ(QvOwnTLS(), nullptr);
  EXPECT_EQ(getGutilTLS(0), own.gutil);
  QvEnterTLS(&b.set);
  EXPECT_EQ(b.set.session->ownerThreadId, me);
  QvEnterTLS(nullptr);  // a call on a connection without a set runs on the caller's own records
  EXPECT_EQ(b.set.session->ownerThreadId, 0u);
  EXPECT_EQ(getSessionTLS(0), own.session);
}

}  // namespace
