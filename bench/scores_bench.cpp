// Measures the hall of fame on a file of 100,000 games: the bulletins written by the sysop's
// command (the real binary, start to end) and in-process, and how long a caller waits for the
// file at the end of a game, alone and with 49 other nodes ending theirs at the same moment.
// Run on demand; prints one line per figure.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/hall_of_fame.h"
#include "platform/os/posix_files.h"
#include "platform/scores/sqlite_score_store.h"

namespace {

using namespace zeltar;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

ScoreRecord aGame(int player) {
  ScoreRecord r;
  r.lineKind = "socket";
  r.node = player % 32 + 1;
  r.bbsName = "BENCH BBS";
  r.userNumber = std::to_string(player);
  r.fullName = "Player " + std::to_string(player);
  r.alias = "P" + std::to_string(player);
  r.outcome = player % 3 == 0 ? kOutcomeWon : "HULL CRUSHED BY PRESSURE!!";
  r.fleet = 15 + player % 16;
  r.sunk = r.outcome == kOutcomeWon ? r.fleet : 0;
  r.orders = 30 + player % 997;
  r.minutes = 7;
  return r;
}

// 100,000 games of 5,000 players, a third of them won.
bool fill(const std::string& path) {
  if (!SqliteScoreStore(path).add(aGame(0)).empty()) return false;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const int rc = sqlite3_exec(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
      " INSERT INTO games(ended_at, line_kind, node, bbs_name, user_number, full_name, alias,"
      " player, outcome, ranked, fleet, sunk, orders, minutes)"
      " SELECT '2026-11-01T00:00:00Z', 'socket', 1 + i % 32, 'BENCH BBS', i % 5000,"
      " 'Player ' || (i % 5000), 'P' || (i % 5000), 'user:' || (i % 5000),"
      " CASE WHEN i % 3 = 0 THEN 'won' ELSE 'unfinished' END, i % 3 = 0, 15 + i % 16, 0,"
      " 30 + i % 997, 7 FROM n",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

void summary(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.1f ms, 90th percentile %.1f ms, max %.1f ms (%zu runs)\n", what,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

}  // namespace

int main() {
  char name[] = "/tmp/zeltar-scores-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  const std::string dir = name;
  const std::string path = dir + "/scores.db";
  if (!fill(path)) {
    std::fprintf(stderr, "cannot fill %s\n", path.c_str());
    return 1;
  }
  std::printf("file: 100000 games of 5000 players\n");

  // The sysop's command, as a BBS's event would run it.
  const std::string command =
      std::string(ZELTAR_BINARY) + " --scores " + path + " --bulletin " + dir + "/hall";
  std::vector<double> runs;
  for (int i = 0; i < 20; ++i) {
    const auto start = Steady::now();
    if (std::system(command.c_str()) != 0) return 1;
    runs.push_back(msSince(start));
  }
  summary("zeltar --scores --bulletin, whole process", runs);

  // The same work in a door after a game: read the hall, write both bulletins.
  runs.clear();
  PosixTextFiles files;
  for (int i = 0; i < 20; ++i) {
    const auto start = Steady::now();
    SqliteScoreStore store(path, true);
    HallOfFame hall;
    if (!store.read(10, "user:42", 10, hall).empty()) return 1;
    const std::vector<HallLine> lines = bulletinHall(hall);
    files.replaceFile(dir + "/door.ans", renderHall(lines, HallEncoding::Cp437Ansi));
    files.replaceFile(dir + "/door.asc", renderHall(lines, HallEncoding::Ascii));
    runs.push_back(msSince(start));
  }
  summary("read the hall and write both bulletins, in a door", runs);

  // A caller's wait at the end of a game: the record written, the hall read back.
  runs.clear();
  for (int i = 0; i < 50; ++i) {
    const auto start = Steady::now();
    SqliteScoreStore store(path);
    HallOfFame hall;
    if (!store.add(aGame(i)).empty() || !store.read(10, "user:42", 10, hall).empty()) return 1;
    runs.push_back(msSince(start));
  }
  summary("one node ending a game (write, then read the hall)", runs);

  // Fifty nodes ending their games at the same moment: each child waits for a pipe to close.
  constexpr int kNodes = 50;
  int go[2];
  int back[2];
  if (pipe(go) != 0 || pipe(back) != 0) return 1;
  for (int i = 0; i < kNodes; ++i) {
    if (fork() == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(1);
      const auto start = Steady::now();
      SqliteScoreStore store(path);
      HallOfFame hall;
      const bool kept = store.add(aGame(1000 + i)).empty();
      const double written = msSince(start);
      store.read(10, "user:42", 10, hall);
      const double ms[2] = {kept ? written : -1, msSince(start)};
      if (write(back[1], ms, sizeof ms) != sizeof ms) _exit(1);
      _exit(0);
    }
  }
  close(go[0]);
  close(back[1]);
  close(go[1]);
  runs.clear();
  std::vector<double> totals;
  int timedOut = 0;
  double ms[2] = {0, 0};
  while (read(back[0], ms, sizeof ms) == sizeof ms) {
    if (ms[0] < 0) {
      ++timedOut;
    } else {
      runs.push_back(ms[0]);
    }
    totals.push_back(ms[1]);
  }
  while (wait(nullptr) > 0) {
  }
  summary("50 nodes ending games at once, each node's wait for the file (the write)", runs);
  summary("50 nodes ending games at once, the write and the hall read back", totals);
  std::printf("50 nodes at once: %d timed out (bound %d ms)\n", timedOut,
              SqliteScoreStore::kDefaultBusyMs);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
