// The hall of fame's SQLite file: the ranking, the last games, values that reach SQL only as
// parameters, and files that cannot be used, which are left as they were.
#include "platform/scores/sqlite_score_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zeltar {
namespace {

// Runs the score store against real SQLite files, each test in a temporary folder of its own that
// is removed afterwards. Records built by game() go in through add() and come back through read()
// into a HallOfFame. Both calls return an empty string on success and an error text otherwise, so
// the tests compare those texts directly. Where a write must fail, the tests also check what the
// file or its rows hold afterwards.
class SqliteScoreStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real folder name.
    char name[] = "/tmp/zeltar-scores-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    path = dir + "/scores.db";
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  static ScoreRecord game(std::string number, std::string alias, std::string outcome, int orders,
                          int fleet, std::string endedAt, std::string line = "socket") {
    ScoreRecord r;
    r.endedAt = std::move(endedAt);
    r.lineKind = std::move(line);
    r.node = 1;
    r.bbsName = "TEST BBS";
    r.userNumber = std::move(number);
    // Must run before the next line, which moves alias away and leaves it unspecified.
    r.fullName = "Full " + alias;
    r.alias = std::move(alias);
    r.outcome = std::move(outcome);
    r.fleet = fleet;
    // Reads r.outcome because the parameter has already been moved from. A win with fleet 20
    // records 20 sunk; any other outcome records 0.
    r.sunk = r.outcome == kOutcomeWon ? fleet : 0;
    r.orders = orders;
    r.minutes = 5;
    return r;
  }
  std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Counts the games through a separate read-only store, so the result reflects what is in the
  // file. The limit of 1000 caps the count.
  int rows() {
    HallOfFame hall;
    EXPECT_EQ(SqliteScoreStore(path, true).read(10, "", 1000, hall), "");
    return static_cast<int>(hall.last.size());
  }

  std::string dir;
  std::string path;
};

TEST_F(SqliteScoreStoreTest, EachPlayersBestVictoryRanksByOrdersThenFleetThenDate) {
  SqliteScoreStore store(path);
  const ScoreRecord games[] = {
      game("1", "Ann", kOutcomeWon, 50, 20, "2026-12-01T10:00:00Z"),
      game("1", "Ann", kOutcomeWon, 40, 20, "2026-12-02T10:00:00Z"),  // Ann's best
      game("2", "Bob", kOutcomeWon, 40, 25, "2026-12-03T10:00:00Z"),  // larger fleet: first
      game("3", "Cy", kOutcomeWon, 40, 20, "2026-12-01T09:00:00Z"),   // earlier than Ann's
      game("4", "Dee", "HULL CRUSHED BY PRESSURE!!", 1, 20, "2026-12-04T10:00:00Z"),
      game("", "Sysop", kOutcomeWon, 1, 30, "2026-12-04T11:00:00Z", "local"),  // never ranked
      game("", "Eve", kOutcomeWon, 60, 15, "2026-12-05T10:00:00Z"),            // known by name
      game("", "Eve", kOutcomeWon, 70, 15, "2026-12-06T10:00:00Z"),
      game("5", "Eve", kOutcomeUnfinished, 3, 15, "2026-12-07T10:00:00Z"),
  };
  for (const ScoreRecord& r : games) ASSERT_EQ(store.add(r), "");

  HallOfFame hall;
  // A top list of 3 leaves Eve, fourth with her 60-order win, outside it, so her own row has to be
  // found separately.
  ASSERT_EQ(store.read(3, "name:Eve", 4, hall), "");
  ASSERT_EQ(hall.top.size(), 3u);
  EXPECT_EQ(hall.top[0], (HallRow{1, "Bob", 40, 25, "2026-12-03T10:00:00Z", "user:2"}));
  EXPECT_EQ(hall.top[1].name, "Cy");
  EXPECT_EQ(hall.top[2], (HallRow{3, "Ann", 40, 20, "2026-12-02T10:00:00Z", "user:1"}));
  ASSERT_TRUE(hall.own);
  EXPECT_EQ(*hall.own, (HallRow{4, "Eve", 60, 15, "2026-12-05T10:00:00Z", "name:Eve"}));
  ASSERT_EQ(hall.last.size(), 4u);
  EXPECT_EQ(hall.last[0], games[8]);
  // The four newest games are indices 8, 7, 6 and 5. The last is the local Sysop game: it is kept
  // out of the ranking but still listed here.
  EXPECT_EQ(hall.last[3], games[5]);

  // The same hall is reused, so read must replace its old contents: 4 top rows rather than 3 + 4,
  // no leftover row for Eve and no last games.
  ASSERT_EQ(store.read(10, "user:4", 0, hall), "");
  EXPECT_EQ(hall.top.size(), 4u);
  EXPECT_FALSE(hall.own) << "a player without a victory has no place";
  EXPECT_TRUE(hall.last.empty());
}

TEST_F(SqliteScoreStoreTest, ValuesAreBoundNeverSpliced) {
  SqliteScoreStore store(path);
  // Pasted into SQL text, the quote in either value would end the string early and change the
  // statement. Here both must come back as plain data.
  ScoreRecord r = game("1'; DROP TABLE games; --", "x'); DELETE FROM games; --", kOutcomeWon, 9, 20,
                       "2026-12-01T10:00:00Z");
  r.endedAt.clear();  // the store stamps the time of writing
  ASSERT_EQ(store.add(r), "");
  ASSERT_EQ(store.add(r), "");
  HallOfFame hall;
  // The lookup key carries the same quote, so the reading side is tested as well as the insert.
  ASSERT_EQ(store.read(10, "user:" + r.userNumber, 10, hall), "");
  ASSERT_EQ(hall.last.size(), 2u);
  EXPECT_EQ(hall.last[0].alias, r.alias);
  // 20 characters is the length of a stamp such as 2026-12-01T10:00:00Z.
  EXPECT_EQ(hall.last[0].endedAt.size(), 20u) << hall.last[0].endedAt;
  EXPECT_EQ(hall.last[0].endedAt.back(), 'Z');
  ASSERT_TRUE(hall.own);
}

TEST_F(SqliteScoreStoreTest, AnEmptyOrMissingFileForTheSysop) {
  HallOfFame hall;
  EXPECT_NE(SqliteScoreStore(path, true).read(10, "", 10, hall).find("unable to open"),
            std::string::npos);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "reading never creates the file";
  // SQLite accepts a zero-byte file as a database without tables, so reading it must give an empty
  // hall and no error.
  std::ofstream(path).close();
  EXPECT_EQ(SqliteScoreStore(path, true).read(10, "", 10, hall), "");
  EXPECT_TRUE(hall.top.empty() && hall.last.empty());
  EXPECT_NE(SqliteScoreStore(path, true).add(game("1", "A", kOutcomeWon, 1, 20, "x")), "");
}

TEST_F(SqliteScoreStoreTest, FilesThatCannotBeUsedSayWhyAndKeepWhatTheyHold) {
  // A missing folder.
  EXPECT_EQ(SqliteScoreStore(dir + "/none/scores.db").add(game("1", "A", kOutcomeWon, 1, 20, "t")),
            "unable to open database file (no such file or directory)");

  // Not a database: left byte for byte.
  const std::string text = dir + "/notes.txt";
  std::ofstream(text) << "these are the sysop's notes, not a database\n" << std::string(600, 'x');
  const std::string before = contents(text);
  EXPECT_EQ(SqliteScoreStore(text).add(game("1", "A", kOutcomeWon, 1, 20, "t")),
            "file is not a database");
  EXPECT_EQ(contents(text), before);

  // Corrupt: the table's page overwritten; the file is left as it is.
  const std::string broken = dir + "/broken.db";
  {
    SqliteScoreStore damaged(broken);
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(damaged.add(game(std::to_string(i), "A", kOutcomeWon, i, 20, "t")), "");
    }
    std::string bytes = contents(broken);
    // Guards the fill below, which writes up to byte 3 * 4096 = 12288.
    ASSERT_GE(bytes.size(), 3 * 4096u);
    // With 4096-byte pages this spares page 1, which holds the file header and schema, and ruins
    // pages 2 and 3. The file still passes as a database, and the damage shows only when the table
    // is used.
    std::fill(bytes.begin() + 4096, bytes.begin() + 3 * 4096, '\x55');
    std::ofstream(broken, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(damaged.add(game("x", "B", kOutcomeWon, 1, 20, "t")),
              "database disk image is malformed");
    EXPECT_EQ(contents(broken), bytes);
  }

  // Locked: another writer holds its transaction past the bound.
  SqliteScoreStore store(path);
  ASSERT_EQ(store.add(game("1", "A", kOutcomeWon, 10, 20, "2026-12-01T10:00:00Z")), "");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first write,
  // and the add below would succeed.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The third argument shortens the wait for the lock, so the test fails over to the error
  // quickly.
  EXPECT_EQ(SqliteScoreStore(path, false, 50).add(game("2", "B", kOutcomeWon, 1, 20, "t")),
            "database is locked");
  HallOfFame hall;
  EXPECT_EQ(SqliteScoreStore(path, true, 50).read(10, "", 10, hall), "") << "readers never wait";
  EXPECT_EQ(hall.last.size(), 1u);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteScoreStoreTest, AReadOnlyFileKeepsItsRows) {
  SqliteScoreStore store(path);
  ASSERT_EQ(store.add(game("1", "A", kOutcomeWon, 10, 20, "2026-12-01T10:00:00Z")), "");
  // Root may write to any file by its mode: the file is made immutable instead.
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  // Each step runs only if the one before succeeded. The flag is added to those just read, so the
  // file's other flags are kept.
  const bool immutable = geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) chmod(path.c_str(), 0444);
  // Only root on a file system that refuses the flag ends up here; an ordinary user is stopped by
  // the 0444 mode.
  if (geteuid() == 0 && !immutable) {
    ::close(fd);
    GTEST_SKIP() << "no way to make a read-only file for root here";
  }
  // The result is kept and checked only after the flag is cleared, since a failed check must not
  // leave the file immutable: not even root could then delete it in TearDown.
  const std::string error = store.add(game("2", "B", kOutcomeWon, 1, 20, "t"));
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
  EXPECT_EQ(error, "attempt to write a readonly database");
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace zeltar
