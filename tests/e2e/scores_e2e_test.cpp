// The hall of fame under the real binary: games on a socket line kept one row each and the hall
// shown before the next question; serial and LOCAL sessions as they were; fifty doors at one
// file; files that cannot be used; hostile names; the sysop's listing and bulletins.
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "e2e/e2e_fixture.h"
#include "platform/scores/sqlite_score_store.h"

namespace zeltar::e2e {
namespace {

using Fd = Launch::Fd;

const std::string kRed = kEsc + "31;40m";
// The whole question as a colour caller named JOHN receives it, line break and colour included.
// afterTheLoss() cuts the last five characters off to search for it, so a change to the ending
// here must be matched there.
const std::string kAnother = "\r\n" + kRed + "WANT ANOTHER GAME JOHN? ";

// Every row the query gives, its columns joined with "|".
std::vector<std::string> query(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, so it is closed on this path
    // too. The open is read-only, so asking about a missing file fails the test instead of
    // creating the file.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  // A statement that does not prepare leaves st null: the loop is then skipped, finalizing null
  // does nothing, and the caller gets no rows beside the recorded failure.
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (c > 0) row += '|';
      // A NULL column comes back as a null pointer and is kept as an empty field, so the number of
      // bars in a row still matches its columns.
      const unsigned char* text = sqlite3_column_text(st, c);
      if (text != nullptr) row += reinterpret_cast<const char*>(text);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Runs SQL on the file behind the store's back, for rows that SqliteScoreStore::add() would not
// produce or would be slow to add one by one. The error text belongs to SQLite, hence
// sqlite3_free, which accepts null.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A won game on a socket line, with the whole fleet sunk. A smaller orders value ranks higher in
// the hall; tests change single fields afterwards when they need another kind of game.
ScoreRecord victory(const std::string& number, const std::string& alias, int orders, int fleet,
                    const std::string& endedAt) {
  ScoreRecord r;
  r.endedAt = endedAt;
  r.lineKind = "socket";
  r.node = 2;
  r.bbsName = "TEST BBS";
  r.userNumber = number;
  r.alias = alias;
  r.fullName = alias;
  r.outcome = kOutcomeWon;
  r.fleet = fleet;
  r.sunk = fleet;
  r.orders = orders;
  return r;
}

// A file that is missing or cannot be opened reads as an empty string, so a log never written
// counts no lines, and equal texts do not prove that a file exists.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The fleet of every game the caller was given, in order.
std::vector<std::string> fleets(const std::string& got) {
  std::vector<std::string> out;
  const std::regex fleet("You must destroy ([0-9]+) enemy ships");
  for (auto it = std::sregex_iterator(got.begin(), got.end(), fleet); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int logLinesWith(const std::string& log, const std::string& text) {
  int n = 0;
  std::istringstream lines(fileText(log));
  for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos;
  return n;
}

class ScoresE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {6, "COLOR"}});
    db = files.dir() + "/scores.db";
    log = files.dir() + "/door.log";
  }
  // A door on a socket line; the test holds the caller's end.
  struct Session {
    // Members are destroyed in reverse order, so the door goes first, while its console and the
    // caller's end still exist.
    Pty console;
    Peer caller;
    std::unique_ptr<DoorProcess> door;
  };
  // With sysopsTerminal the console pty is the door's terminal: the sysop's screen and keys.
  std::unique_ptr<Session> start(std::vector<std::string> args, bool sysopsTerminal = false) {
    auto s = std::make_unique<Session>();
    // One end stays with the test as the caller, the other becomes the door's descriptor 5, the
    // number given to --socket. Both are close-on-exec, so that one door does not inherit another
    // session's ends, which would keep that line open after a hang-up. The test closes its own
    // copy of the door's end once the door is started.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    s->caller.adopt(fds[1]);
    // Every session of a test writes to the same log, so logLinesWith() counts over all the doors
    // started since the log was last removed.
    std::vector<std::string> all = {"--socket", "5", "--log", log};
    all.insert(all.end(), args.begin(), args.end());
    const Fd std = sysopsTerminal ? Fd::Console : Fd::Null;
    s->door = std::make_unique<DoorProcess>(
        s->console, Launch{all, {}, {std, std, std}, sysopsTerminal, {{fds[0], 5}}});
    ::close(fds[0]);
    return s;
  }
  // From the start to the end of a surrendered game: the text up to the next question.
  static void surrender(Peer& caller) {
    // A failed ASSERT here only leaves this helper, not the test that called it, so callers wait
    // for the question again themselves. The name is left out of the last wait because it differs
    // between tests.
    ASSERT_TRUE(caller.waitFor(kMore));
    caller.write("\r");
    ASSERT_TRUE(caller.waitFor(kOrders));
    caller.write("9\r");
    ASSERT_TRUE(caller.waitFor("WANT ANOTHER GAME "));
  }
  // What the caller was sent from the end of the lost game's lines up to the next question,
  // and the question when asked for.
  static std::string afterTheLoss(const std::string& got, bool question = true) {
    // The last loss and the last question are taken, so earlier games in the same text do not
    // matter. The lost game's line is 25 characters and a line break, hence 27.
    const std::size_t from = got.rfind("BETTER LUCK NEXT MISSION!\r\n");
    // Without its last five characters the question ends in "GAME J", which matches JOHN as well
    // as the raw handle beginning with J. When either mark is missing, or they stand in the wrong
    // order, the result is empty and the comparison fails.
    const std::size_t to = got.rfind(kAnother.substr(0, kAnother.size() - 5));
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return got.substr(from + 27, to - from - 27) + (question ? kAnother : "");
  }

  DoorFiles files;
  std::string db;
  std::string log;
};

TEST_F(ScoresE2eTest, GamesToEachEndOnASocketLineAreOneRowEachAndTheCallerSeesTheHall) {
  // The two seeded rows take ids 1 and 2, so the door's own games start at id 3. Jade's game is
  // the later one but took 40 orders against Ann's 55, so she must be listed first.
  SqliteScoreStore seed(db);
  ASSERT_EQ(seed.add(victory("7", "Jade", 40, 25, "2026-12-21T10:00:00Z")), "");
  ASSERT_EQ(seed.add(victory("8", "Ann", 55, 20, "2026-12-20T10:00:00Z")), "");

  auto s = start({"--scores", db, files.configPath()});
  surrender(s->caller);
  ASSERT_TRUE(s->caller.waitFor(kAnother));
  const std::string y = kEsc + "33;40m";
  // A surrender is kept as a row but is no victory: the hall still holds only the two seeded
  // players, and the caller is told that none of his games is in it.
  EXPECT_EQ(afterTheLoss(s->caller.received()),
            "\r\n" + y + "HALL OF FAME: THE FEWEST ORDERS TO SINK A WHOLE FLEET\r\n" + kEsc +
                "36;40mRANK  PLAYER                    ORDERS  FLEET  DATE\r\n" + kEsc +
                "37;40m  1.  Jade                          40     25  2026-12-21\r\n" + kEsc +
                "37;40m  2.  Ann                           55     20  2026-12-20\r\n" + kEsc +
                "35;40mNO VICTORY OF YOURS IS IN THE HALL OF FAME YET, JOHN.\r\n" + kAnother);
  s->caller.write("Y\r");
  ASSERT_TRUE(s->caller.waitFor(kOrders));
  s->caller.write("4\r");
  ASSERT_TRUE(s->caller.waitFor("NEW DEPTH? "));
  s->caller.write("5000\r");
  ASSERT_TRUE(s->caller.waitFor("WANT ANOTHER GAME JOHN? \x1b", 10s));
  // The first two fleets are read before the text is cut. The cut then leaves the third game's
  // briefing as the first match, which is why index 0 is the right one below.
  std::vector<std::string> fleet = fleets(s->caller.received());
  s->caller.received().erase(0, s->caller.received().find("HULL CRUSHED"));
  s->caller.write("Y\r");
  ASSERT_TRUE(s->caller.waitFor(kOrders));
  fleet.push_back(fleets(s->caller.received()).at(0));
  s->caller.close();  // hung up in the third game
  EXPECT_EQ(s->door->wait(10s), 2);

  const std::vector<std::string> rows = query(
      db, "SELECT outcome, fleet, sunk, orders, line_kind, full_name FROM games WHERE id > 2");
  // The sizes are asserted first because the lines below index both vectors.
  ASSERT_EQ(fleet.size(), 3u);
  ASSERT_EQ(rows.size(), 3u);
  // Giving up counts as an order, and so does the fatal dive, so both rows show 1. The third game
  // was hung up at its first order prompt and shows 0.
  EXPECT_EQ(rows[0], "surrendered|" + fleet[0] + "|0|1|socket|JOHN SMITH");
  EXPECT_EQ(rows[1], "HULL CRUSHED BY PRESSURE!!|" + fleet[1] + "|0|1|socket|JOHN SMITH");
  EXPECT_EQ(rows[2], "unfinished|" + fleet[2] + "|0|0|socket|JOHN SMITH");
  EXPECT_EQ(logLinesWith(log, "hall of fame"), 0);

  // The sysop's F10 cuts a game short too.
  auto sent = start({"--scores", db, files.configPath()}, true);
  ASSERT_TRUE(sent->caller.waitFor(kMore));
  sent->caller.write("\r");
  ASSERT_TRUE(sent->caller.waitFor(kOrders));
  sent->caller.write("5\r");
  // Sent back at the status report's question, the order counted.
  ASSERT_TRUE(sent->caller.waitFor("DAMAGE REPORT (N/[Y])? "));
  sent->console.write(kF10);
  EXPECT_EQ(sent->door->wait(10s), 5);
  EXPECT_EQ(query(db, "SELECT outcome, sunk, orders FROM games WHERE id > 5"),
            std::vector<std::string>{"unfinished|0|1"});
}

// The same game under a known seed, once without the hall and once with it.
class UnchangedE2eTest : public DoorE2eTest {
 protected:
  // Plays one surrendered game and returns every byte the chosen side was sent. Both buffers are
  // emptied first, so two results can be compared whole.
  std::string play(const std::vector<std::string>& args, bool local) {
    console.received().clear();
    line.received().clear();
    DoorProcess door(console, args, knownSeed());
    Pty& side = local ? console : line;
    // Each answer once the door waits for it, so that no key comes before its question.
    auto answer = [&](const std::string& question, const std::string& keys) {
      EXPECT_TRUE(side.waitFor(question)) << question;
      // Seeing the question is not enough: the door may still be on its way to reading. The loop
      // runs until the process sleeps, for ten seconds at most, and keeps draining both terminals
      // so that the door cannot stall on a full one.
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (!sleeping(door.pid()) && std::chrono::steady_clock::now() < end) {
        console.pump(5ms);
        line.pump(0ms);
      }
      EXPECT_TRUE(sleeping(door.pid())) << "the door never waited at " << question;
      side.write(keys);
    };
    // LOCAL asks one question more before the game, and a bare Enter takes its default, N.
    if (local) answer("(Y/[N])? ", "\r");
    answer(kMore, "\r");
    answer(kOrders, "9\r");
    answer("WANT ANOTHER GAME ", "N\r");
    EXPECT_EQ(door.wait(10s, &line), 0);
    return local ? console.received() : line.received();
  }
};

TEST_F(UnchangedE2eTest, SerialAndLocalSessionsAreByteForByteWhatTheyWere) {
  // Fleets differ from game to game, so without a fixed seed two runs could not be compared byte
  // for byte.
  if (knownSeed().empty()) GTEST_SKIP() << "faketime is not installed";
  writeFiles({{6, "COLOR"}});
  const std::string db = files.dir() + "/scores.db";
  const std::string serial = play({files.configPath()}, false);
  EXPECT_EQ(play({"--scores", db, "--bulletin", files.dir() + "/b", files.configPath()}, false),
            serial);
  // The sysop's screen of LOCAL: the clock on its status bar aside, the same bytes.
  const std::string local = play({"LOCAL"}, true);
  EXPECT_EQ(play({"--scores", db, "LOCAL"}, true), local);
  // Only two of the four runs were given --scores, so there are two rows. With the bulletin check
  // below, this proves that the options took effect and that the equal screens are not those of a
  // door that ignored them.
  EXPECT_EQ(query(db, "SELECT line_kind, outcome, ranked FROM games"),
            (std::vector<std::string>{"serial|surrendered|0", "local|surrendered|0"}));
  EXPECT_NE(fileText(files.dir() + "/b.asc").find("surrendered"), std::string::npos);
}

TEST_F(ScoresE2eTest, FiftyDoorsEndingGamesAtOnceLoseNoGameAndLeaveASoundFile) {
  constexpr int kDoors = 50;
  std::vector<std::unique_ptr<Session>> doors;
  for (int i = 0; i < kDoors; ++i) doors.push_back(start({"--scores", db, files.configPath()}));
  // Every door is brought to its order prompt before any is told to surrender, so that the fifty
  // writes meet at the file instead of being spread over the start-up times.
  for (auto& s : doors) {
    ASSERT_TRUE(s->caller.waitFor(kMore));
    s->caller.write("\r");
  }
  for (auto& s : doors) ASSERT_TRUE(s->caller.waitFor(kOrders));
  const auto ended = std::chrono::steady_clock::now();
  for (auto& s : doors) s->caller.write("9\r");
  for (auto& s : doors) {
    ASSERT_TRUE(s->caller.waitFor("WANT ANOTHER GAME JOHN? ", 30s));
    s->caller.write("N\r");
  }
  for (auto& s : doors) EXPECT_EQ(s->door->wait(30s), 0);
  const std::vector<std::string> count = query(db, "SELECT count(*) FROM games");
  ASSERT_EQ(count.size(), 1u);
  // A game is either a row or one "locked" line in the log: 48 rows need 2 such lines to make 50.
  // The next check allows no other line about the hall, so a different failure cannot hide in the
  // sum.
  const int timedOut = logLinesWith(log, "the game is not kept: database is locked");
  EXPECT_EQ(std::stoi(count[0]) + timedOut, kDoors);
  EXPECT_EQ(logLinesWith(log, "hall of fame"), timedOut) << fileText(log);
  // A game given up is one that waited its whole bound, never one refused at once.
  if (timedOut > 0) {
    EXPECT_GE(std::chrono::steady_clock::now() - ended, 2s);
  }
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(ScoresE2eTest, AFileThatCannotBeUsedCostsOneLogLineAndNothingElse) {
  const std::string existing = files.dir() + "/kept.db";
  // The store is a temporary, gone at the end of this statement, so the test holds no connection
  // of its own when the cases begin.
  ASSERT_EQ(SqliteScoreStore(existing).add(victory("7", "Jade", 40, 25, "2026-12-21T10:00:00Z")),
            "");
  const std::string notes = files.dir() + "/notes.txt";
  std::ofstream(notes) << "the sysop's notes\n" << std::string(700, 'n');
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  };
  // The first two cases share one database, so each must undo its lock or its protection before
  // the next starts.
  const Case cases[] = {
      {"locked", existing, "database is locked"},
      {"read-only", existing, "attempt to write a readonly database"},
      {"not a database", notes, "file is not a database"},
      {"a missing folder", files.dir() + "/gone/scores.db",
       "unable to open database file (no such file or directory)"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case, so that the count of exactly one line below belongs to this case
    // alone.
    std::filesystem::remove(log);
    const std::string before = fileText(c.path);
    sqlite3* holder = nullptr;
    int fd = -1;
    int flags = 0;
    // BEGIN IMMEDIATE takes the write lock at once without changing anything. It is held until the
    // door has ended, so the door's write runs out of time while the file's bytes stay the same.
    if (std::string(c.what) == "locked") {
      ASSERT_EQ(sqlite3_open(c.path.c_str(), &holder), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (std::string(c.what) == "read-only") {
      // Root writes to any file whatever its mode: the file is made immutable.
      fd = ::open(c.path.c_str(), O_RDONLY);
      // For another user the mode bits are enough. For root the present flags are read first and
      // the immutable one added, so that the others survive; where either call fails, the case is
      // reported and left out.
      if (geteuid() != 0) {
        chmod(c.path.c_str(), 0444);
      } else if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
                 (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
        ::close(fd);
        ADD_FAILURE() << "no way to make a read-only file for root here";
        continue;
      }
    }
    auto s = start({"--scores", c.path, files.configPath()});
    surrender(s->caller);
    ASSERT_TRUE(s->caller.waitFor(kAnother)) << c.what;
    // The question follows the lost game directly: the caller sees neither a hall nor a word about
    // the failure.
    EXPECT_EQ(afterTheLoss(s->caller.received()), kAnother) << c.what;
    s->caller.write("N\r");
    EXPECT_EQ(s->door->wait(10s), 0) << c.what;
    if (holder != nullptr) {
      sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(holder);
    }
    // The protection is lifted before the next case, and an immutable file could not be deleted
    // afterwards, even by root.
    if (fd >= 0) {
      if (geteuid() == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      } else {
        chmod(c.path.c_str(), 0644);
      }
      ::close(fd);
    }
    EXPECT_EQ(logLinesWith(log, "hall of fame"), 1) << c.what << "\n" << fileText(log);
    EXPECT_EQ(
        logLinesWith(log, "the hall of fame " + c.path + ": the game is not kept: " + c.reason), 1)
        << c.what << "\n"
        << fileText(log);
    EXPECT_EQ(fileText(c.path), before) << c.what;
  }
  EXPECT_EQ(query(existing, "SELECT alias FROM games"), std::vector<std::string>{"Jade"});
  // Needed beside the comparison of contents: a file absent both before and after reads as empty
  // both times, which would not show that the folder had been created.
  EXPECT_FALSE(std::filesystem::exists(files.dir() + "/gone"));
}

// Only colour sequences: ESC [ digits and semicolons m.
void expectOnlyColourEscapes(const std::string& text, const std::string& what) {
  for (std::size_t at = text.find('\x1b'); at != std::string::npos;
       at = text.find('\x1b', at + 1)) {
    // For ESC [36;40m the part checked is the five characters "36;40". A clear-screen ESC [2J runs
    // on to some later m, or finds none, and the J or the missing m fails the check.
    const std::size_t m = text.find('m', at);
    ASSERT_NE(m, std::string::npos) << what;
    EXPECT_EQ(text.substr(at + 1, 1), "[") << what;
    EXPECT_EQ(text.substr(at + 2, m - at - 2).find_first_not_of("0123456789;"), std::string::npos)
        << what << ": " << text.substr(at, m - at + 1);
  }
  for (char c : text) {
    // Made unsigned first, since where char is signed a byte from 0x80 up would be negative and be
    // taken for a control.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == 0x1b || b == '\a') << what << int(b);
  }
}

TEST_F(ScoresE2eTest, AHandleWithEscapesAndControlsIsShownHarmlessly) {
  // The literal is split because a hex escape takes every hex digit after it: the 2 would join
  // \x9b and the D of Doe would join \x7f.
  const std::string handle =
      "J\x1b[2J\x01\x9b"
      "2J\x7f"
      "Doe";
  // The second line names descriptor 5, the one start() passes. The fifth, 42, is the user number
  // of the seeded victory, which is how the hall comes to mark that row as YOU.
  std::ofstream(files.dir() + "/DOOR32.SYS") << "2\n5\n38400\nTEST BBS\n42\nJohn Doe\n"
                                             << handle << "\n10\n30\n1\n1\n";
  SqliteScoreStore seed(db);
  // A file someone else wrote to: the raw escape in it must not pass either.
  ASSERT_EQ(seed.add(victory("42", "x", 30, 20, "2026-12-21T10:00:00Z")), "");
  exec(db, "UPDATE games SET alias = 'J' || char(27) || '[2J' || char(155) || 'Doe'");
  auto s = start(
      {"-D", files.dir() + "/DOOR32.SYS", "--scores", db, "--bulletin", files.dir() + "/zeltar"});
  surrender(s->caller);
  ASSERT_TRUE(s->caller.waitFor("WANT ANOTHER GAME "));
  // The wait ends at "GAME ", but afterTheLoss() needs the J after it, which may arrive a moment
  // later.
  s->caller.pump(100ms);
  // The door's own questions call the player by the raw name, as they always have; the hall's
  // lines are checked up to the question.
  const std::string hall = afterTheLoss(s->caller.received(), false);
  EXPECT_NE(hall.find("  1.  J?[2J?Doe"), std::string::npos) << hall;
  EXPECT_NE(hall.find("  <- YOU"), std::string::npos) << hall;
  expectOnlyColourEscapes(hall, "the caller's hall");
  s->caller.write("N\r");
  EXPECT_EQ(s->door->wait(10s), 0);
  // ESC, 0x01 and 0x7f are each stored as a question mark. Byte 0x9b is a cent sign in code page
  // 437 and is kept as that character. The seeded row is still a won game, so it is not among
  // these.
  EXPECT_EQ(query(db, "SELECT alias FROM games WHERE outcome = 'surrendered'"),
            std::vector<std::string>{"J?[2J?\u00a22J?Doe"});

  const std::string listing = run(doorBinary() + " --scores " + db);
  EXPECT_NE(listing.find("J?[2J?Doe"), std::string::npos) << listing;
  EXPECT_NE(listing.find("J?[2J?\u00a22J?Doe"), std::string::npos) << listing;
  expectOnlyColourEscapes(listing, "the listing");
  // Without --ansi the listing has no escapes at all, not even for colour.
  EXPECT_EQ(listing.find('\x1b'), std::string::npos);
  expectOnlyColourEscapes(run(doorBinary() + " --scores " + db + " --ansi"), "--ansi");
  expectOnlyColourEscapes(fileText(files.dir() + "/zeltar.ans"), "the .ans bulletin");
  const std::string asc = fileText(files.dir() + "/zeltar.asc");
  // The cent sign is outside ASCII and becomes a question mark here, so two stand together before
  // the second 2J.
  EXPECT_NE(asc.find("J?[2J??2J?Doe"), std::string::npos) << asc;
  for (char c : asc) EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\r' || c == '\n') << int(c);
}

TEST_F(ScoresE2eTest, TheSysopsListingAndBulletinsOnAnEmptyASmallAndALargeFile) {
  const std::string bulletin = files.dir() + "/hall";
  // Standard error is joined to the output and the exit status printed last, so one string shows
  // the messages, their order and the status.
  auto listing = [&](const std::string& args) {
    return run(doorBinary() + " --scores " + db + " " + args + " 2>&1; echo status $?");
  };
  EXPECT_NE(listing("").find("unable to open database file (no such file or directory)\nstatus 1"),
            std::string::npos);
  // A file of no bytes is a valid empty database to SQLite, unlike the missing one above: the
  // listing succeeds and says there is nothing yet.
  std::ofstream(db).close();
  std::string out = listing("");
  EXPECT_NE(out.find("No victories yet.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("No games yet.\nstatus 0"), std::string::npos) << out;

  SqliteScoreStore store(db);
  ASSERT_EQ(store.add(victory("7", "Jade", 40, 25, "2026-12-21T10:00:00Z")), "");
  // One order would beat Jade's 40 if local games were ranked. The hall must end after Jade, as
  // the blank line in the expected text shows, while the list of games still has the Sysop's.
  ScoreRecord local = victory("", "Sysop", 1, 30, "2026-12-22T10:00:00Z");
  local.lineKind = "local";
  ASSERT_EQ(store.add(local), "");
  out = listing("");
  EXPECT_NE(out.find("   1  Jade                          40     25  2026-12-21\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2026-12-22     2  Sysop             won"), std::string::npos) << out;
  // Writing the bulletins prints nothing, so the status is the whole output.
  EXPECT_EQ(listing("--bulletin " + bulletin), "status 0\n");
  const std::string asc = fileText(bulletin + ".asc");
  EXPECT_NE(asc.find("   1  Jade                          40     25  2026-12-21\r\n"),
            std::string::npos);
  EXPECT_NE(fileText(bulletin + ".ans").find("\x1b[0;37m   1  Jade"), std::string::npos);

  // A hundred thousand games: the best of them heads the bulletin, which replaces the old one
  // in one step: a new file renamed over it, nothing left beside it.
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99998)"
       " INSERT INTO games(ended_at, line_kind, node, bbs_name, user_number, full_name, alias,"
       " player, outcome, ranked, fleet, sunk, orders, minutes)"
       " SELECT '2026-11-01T00:00:00Z', 'socket', 1, 'B', i % 5000, 'P' || (i % 5000), '',"
       " 'user:' || (i % 5000), CASE WHEN i % 3 = 0 THEN 'won' ELSE 'unfinished' END,"
       " i % 3 = 0, 20, 0, 30 + i % 997, 3 FROM n");
  // The 99998 generated rows join the two added before. A generated win needs i divisible by 3,
  // and the lowest count, 30, needs i divisible by 997; the first such i is 2991, hence P2991.
  // Later ones tie, such as 5982, which is P982, but the first must lead, ahead of Jade's 40.
  ASSERT_EQ(query(db, "SELECT count(*) FROM games"), std::vector<std::string>{"100000"});
  struct stat before {};
  ASSERT_EQ(stat((bulletin + ".asc").c_str(), &before), 0);
  EXPECT_EQ(listing("--bulletin " + bulletin), "status 0\n");
  struct stat after {};
  ASSERT_EQ(stat((bulletin + ".asc").c_str(), &after), 0);
  // The old file still exists while the new one is written, so the two cannot share an inode
  // number; an equal number would mean the file was rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written over";
  const std::string large = fileText(bulletin + ".asc");
  EXPECT_NE(large.find("   1  P2991                         30     20  2026-11-01\r\n"),
            std::string::npos)
      << large;
  for (const auto& entry : std::filesystem::directory_iterator(files.dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".new."), std::string::npos);
  }
  out = listing("--ansi");
  EXPECT_NE(out.find("\x1b[0;37m   1  P2991"), std::string::npos);
}

}  // namespace
}  // namespace zeltar::e2e
