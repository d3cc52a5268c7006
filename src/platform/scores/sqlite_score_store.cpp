#include "platform/scores/sqlite_score_store.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/common/log.h"

namespace zeltar {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS games("
    " id INTEGER PRIMARY KEY,"
    " ended_at TEXT NOT NULL,"
    " line_kind TEXT NOT NULL,"
    " node INTEGER,"
    " bbs_name TEXT NOT NULL,"
    " user_number TEXT,"
    " full_name TEXT NOT NULL,"
    " alias TEXT NOT NULL,"
    " player TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " ranked INTEGER NOT NULL,"
    " fleet INTEGER NOT NULL,"
    " sunk INTEGER NOT NULL,"
    " orders INTEGER NOT NULL,"
    " minutes INTEGER NOT NULL);"
    // Each player's victories in the hall's order: the best of each is the first of its run.
    "CREATE INDEX IF NOT EXISTS games_best ON games(player, orders, fleet DESC, ended_at, id)"
    " WHERE ranked = 1;";

constexpr const char* kInsert =
    "INSERT INTO games(ended_at, line_kind, node, bbs_name, user_number, full_name, alias,"
    " player, outcome, ranked, fleet, sunk, orders, minutes)"
    " VALUES(COALESCE(NULLIF(?1, ''), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')), ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// Each player's best victory, ranked; the first `top` and the asking player's own. Each
// player's best is the first of the player's run in the index, so the hall costs one look-up
// per player, not a sort of every victory.
constexpr const char* kHall =
    "WITH firsts AS ("
    " SELECT (SELECT id FROM games h WHERE h.ranked = 1 AND h.player = p.player"
    "  ORDER BY orders, fleet DESC, ended_at, id LIMIT 1) AS id"
    " FROM (SELECT DISTINCT player FROM games WHERE ranked = 1) p),"
    " ranked AS ("
    " SELECT g.*, ROW_NUMBER() OVER (ORDER BY orders, fleet DESC, ended_at, g.id) AS place"
    " FROM firsts f JOIN games g ON g.id = f.id)"
    " SELECT place, CASE WHEN alias <> '' THEN alias ELSE full_name END, orders, fleet, ended_at,"
    " player FROM ranked WHERE place <= ?1 OR player = ?2 ORDER BY place";

constexpr const char* kLast =
    "SELECT ended_at, line_kind, node, bbs_name, user_number, full_name, alias, outcome, fleet,"
    " sunk, orders, minutes FROM games ORDER BY id DESC LIMIT ?1";

// The library is loaded when a hall is first opened, so that a node without one maps none of
// it (a quarter of a megabyte resident per process).
struct Sqlite {
  decltype(&::sqlite3_bind_int) bind_int = nullptr;
  decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&::sqlite3_bind_text) bind_text = nullptr;
  decltype(&::sqlite3_busy_handler) busy_handler = nullptr;
  decltype(&::sqlite3_close_v2) close_v2 = nullptr;
  decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&::sqlite3_column_int) column_int = nullptr;
  decltype(&::sqlite3_column_text) column_text = nullptr;
  decltype(&::sqlite3_column_type) column_type = nullptr;
  decltype(&::sqlite3_errcode) errcode = nullptr;
  decltype(&::sqlite3_errmsg) errmsg = nullptr;
  decltype(&::sqlite3_exec) exec = nullptr;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes = nullptr;
  decltype(&::sqlite3_finalize) finalize = nullptr;
  decltype(&::sqlite3_free) free = nullptr;
  decltype(&::sqlite3_open_v2) open_v2 = nullptr;
  decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&::sqlite3_step) step = nullptr;
  decltype(&::sqlite3_system_errno) system_errno = nullptr;
  std::string error;  // why it is not there; empty when it is
};

const Sqlite& lib() {
  static const Sqlite loaded = [] {
    Sqlite s;
    void* handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = dlerror();
      s.error = text != nullptr ? text : "libsqlite3.so.0 not loaded";
      return s;
    }
    auto find = [&](const char* name) {
      void* symbol = dlsym(handle, name);
      if (symbol == nullptr && s.error.empty())
        s.error = std::string("libsqlite3.so.0 has no ") + name;
      return symbol;
    };
    s.bind_int = reinterpret_cast<decltype(s.bind_int)>(find("sqlite3_bind_int"));
    s.bind_int64 = reinterpret_cast<decltype(s.bind_int64)>(find("sqlite3_bind_int64"));
    s.bind_text = reinterpret_cast<decltype(s.bind_text)>(find("sqlite3_bind_text"));
    s.busy_handler = reinterpret_cast<decltype(s.busy_handler)>(find("sqlite3_busy_handler"));
    s.close_v2 = reinterpret_cast<decltype(s.close_v2)>(find("sqlite3_close_v2"));
    s.column_bytes = reinterpret_cast<decltype(s.column_bytes)>(find("sqlite3_column_bytes"));
    s.column_int = reinterpret_cast<decltype(s.column_int)>(find("sqlite3_column_int"));
    s.column_text = reinterpret_cast<decltype(s.column_text)>(find("sqlite3_column_text"));
    s.column_type = reinterpret_cast<decltype(s.column_type)>(find("sqlite3_column_type"));
    s.errcode = reinterpret_cast<decltype(s.errcode)>(find("sqlite3_errcode"));
    s.errmsg = reinterpret_cast<decltype(s.errmsg)>(find("sqlite3_errmsg"));
    s.exec = reinterpret_cast<decltype(s.exec)>(find("sqlite3_exec"));
    s.extended_result_codes =
        reinterpret_cast<decltype(s.extended_result_codes)>(find("sqlite3_extended_result_codes"));
    s.finalize = reinterpret_cast<decltype(s.finalize)>(find("sqlite3_finalize"));
    s.free = reinterpret_cast<decltype(s.free)>(find("sqlite3_free"));
    s.open_v2 = reinterpret_cast<decltype(s.open_v2)>(find("sqlite3_open_v2"));
    s.prepare_v2 = reinterpret_cast<decltype(s.prepare_v2)>(find("sqlite3_prepare_v2"));
    s.step = reinterpret_cast<decltype(s.step)>(find("sqlite3_step"));
    s.system_errno = reinterpret_cast<decltype(s.system_errno)>(find("sqlite3_system_errno"));
    return s;
  }();
  return loaded;
}

struct CloseDb {
  void operator()(sqlite3* db) const { lib().close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* st) const { lib().finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Why the last call on db failed, with the system's reason where there was one.
std::string why(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  std::string text = lib().errmsg(db);
  const int error = lib().system_errno(db);
  if (error != 0 && lib().errcode(db) == SQLITE_CANTOPEN) text += " (" + errorText(error) + ")";
  return text;
}

// Waits for a busy file in short steps until the deadline, so that many nodes take turns
// quickly and none waits past its bound.
int waitWhileBusy(void* deadline, int) {
  using Clock = std::chrono::steady_clock;
  if (Clock::now() >= *static_cast<Clock::time_point*>(deadline)) return 0;
  const timespec step{0, 2'000'000};
  nanosleep(&step, nullptr);
  return 1;
}

class Connection {
 public:
  Connection(const std::string& path, bool readOnly, int busyMs)
      : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs)) {
    if (!lib().error.empty()) {
      failed(SQLITE_ERROR, lib().error);
      return;
    }
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = lib().open_v2(path.c_str(), &db, flags, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) {
      failed(rc, why(db));
      return;
    }
    lib().extended_result_codes(db, 0);
    lib().busy_handler(db, waitWhileBusy, &deadline_);
    // A door's memory stays small: the file's pages come from the system's cache just as fast.
    exec("PRAGMA cache_size=-256");
  }
  sqlite3* db() const { return db_.get(); }
  const std::string& error() const { return error_; }
  // The first failure was the file being busy, and there is time to try again.
  bool busyWithTimeLeft() const {
    return (code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED) &&
           std::chrono::steady_clock::now() < deadline_;
  }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

  // Runs statements without results; false with error() set when one fails.
  bool exec(const char* sql) {
    char* message = nullptr;
    const int rc = lib().exec(db(), sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return true;
    failed(rc, message != nullptr ? message : why(db()));
    lib().free(message);
    return false;
  }
  Statement prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    const int rc = lib().prepare_v2(db(), sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) failed(rc, why(db()));
    return Statement(st);
  }
  void fail(int rc) { failed(rc, why(db())); }
  bool step(sqlite3_stmt* st) {
    const int rc = lib().step(st);
    if (rc == SQLITE_DONE) return true;
    failed(rc, why(db()));
    return false;
  }

 private:
  // Only the first failure counts: what follows it (a rollback) says nothing new.
  void failed(int rc, std::string text) {
    if (!error_.empty()) return;
    code_ = rc;
    error_ = std::move(text);
  }

  std::chrono::steady_clock::time_point deadline_;
  Db db_;
  std::string error_;
  int code_ = SQLITE_OK;
};

void bindText(sqlite3_stmt* st, int index, const std::string& text) {
  lib().bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* st, int column) {
  const unsigned char* text = lib().column_text(st, column);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(lib().column_bytes(st, column)));
}

int columnInt(sqlite3_stmt* st, int column) {
  return lib().column_int(st, column);
}

}  // namespace

namespace {

// One try at adding the record; the connection's error says why it failed.
void addOnce(Connection& c, const ScoreRecord& r) {
  if (!c.error().empty()) return;
  // The mode stays in the file: only its first writer changes it. With WAL, NORMAL never
  // corrupts the file; a power cut may lose the last games, and no commit waits for the disk.
  Statement mode = c.prepare("PRAGMA journal_mode");
  if (!mode) return;
  if (const int rc = lib().step(mode.get()); rc != SQLITE_ROW) {
    c.fail(rc);
    return;
  }
  const bool wal = columnText(mode.get(), 0) == "wal";
  mode.reset();
  if ((!wal && !c.exec("PRAGMA journal_mode=WAL")) || !c.exec("PRAGMA synchronous=NORMAL") ||
      !c.exec("BEGIN IMMEDIATE")) {
    return;
  }
  Statement st;
  if (c.exec(kSchema)) st = c.prepare(kInsert);
  if (!st) {
    c.exec("ROLLBACK");
    return;
  }
  bindText(st.get(), 1, r.endedAt);
  bindText(st.get(), 2, r.lineKind);
  if (r.node) lib().bind_int(st.get(), 3, *r.node);
  bindText(st.get(), 4, r.bbsName);
  if (!r.userNumber.empty()) bindText(st.get(), 5, r.userNumber);
  bindText(st.get(), 6, r.fullName);
  bindText(st.get(), 7, r.alias);
  bindText(st.get(), 8, playerKey(r));
  bindText(st.get(), 9, r.outcome);
  lib().bind_int(st.get(), 10, r.outcome == kOutcomeWon && r.lineKind != "local" ? 1 : 0);
  lib().bind_int(st.get(), 11, r.fleet);
  lib().bind_int(st.get(), 12, r.sunk);
  lib().bind_int(st.get(), 13, r.orders);
  lib().bind_int(st.get(), 14, r.minutes);
  const bool inserted = c.step(st.get());
  st.reset();
  if (!inserted || !c.exec("COMMIT")) c.exec("ROLLBACK");
}

// One try after another on a fresh connection until one works, fails for good, or the busy
// time is spent. Some waits are not the busy handler's: a change of the file's mode, or a first
// look at a file whose log another node is taking down, says busy at once.
template <typename Try>
std::string withinBusyTime(const std::string& path, bool readOnly, int busyMs, Try once) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    Connection c(path, readOnly, static_cast<int>(std::max<long long>(left.count(), 0)));
    once(c);
    if (c.error().empty() || !c.busyWithTimeLeft()) return c.error();
    const timespec step{0, 2'000'000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace

std::string SqliteScoreStore::add(const ScoreRecord& r) {
  if (readOnly_) return "the file is open for reading only";
  return withinBusyTime(path_, false, busyMs_, [&](Connection& c) { addOnce(c, r); });
}

namespace {

// One try at reading the hall; the connection's error says why it failed.
void readOnce(Connection& c, std::size_t top, const std::string& player, std::size_t last,
              HallOfFame& hall) {
  hall = {};
  // One snapshot for the hall and the last games.
  if (!c.error().empty() || !c.exec("BEGIN")) return;
  Statement has = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'games'");
  if (!has) return;
  const int rc = lib().step(has.get());
  if (rc == SQLITE_DONE) return;
  if (rc != SQLITE_ROW) return c.fail(rc);

  Statement best = c.prepare(kHall);
  if (!best) return;
  lib().bind_int64(best.get(), 1, static_cast<sqlite3_int64>(top));
  bindText(best.get(), 2, player);
  int step = 0;
  while ((step = lib().step(best.get())) == SQLITE_ROW) {
    HallRow row{columnInt(best.get(), 0), columnText(best.get(), 1), columnInt(best.get(), 2),
                columnInt(best.get(), 3), columnText(best.get(), 4), columnText(best.get(), 5)};
    if (!player.empty() && row.player == player) hall.own = row;
    if (static_cast<std::size_t>(row.rank) <= top) hall.top.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) return c.fail(step);

  Statement recent = c.prepare(kLast);
  if (!recent) return;
  lib().bind_int64(recent.get(), 1, static_cast<sqlite3_int64>(last));
  while ((step = lib().step(recent.get())) == SQLITE_ROW) {
    sqlite3_stmt* st = recent.get();
    ScoreRecord r;
    r.endedAt = columnText(st, 0);
    r.lineKind = columnText(st, 1);
    if (lib().column_type(st, 2) != SQLITE_NULL) r.node = columnInt(st, 2);
    r.bbsName = columnText(st, 3);
    r.userNumber = columnText(st, 4);
    r.fullName = columnText(st, 5);
    r.alias = columnText(st, 6);
    r.outcome = columnText(st, 7);
    r.fleet = columnInt(st, 8);
    r.sunk = columnInt(st, 9);
    r.orders = columnInt(st, 10);
    r.minutes = columnInt(st, 11);
    hall.last.push_back(std::move(r));
  }
  if (step != SQLITE_DONE) c.fail(step);
}

}  // namespace

std::string SqliteScoreStore::read(std::size_t top, const std::string& player, std::size_t last,
                                   HallOfFame& hall) {
  return withinBusyTime(path_, readOnly_, busyMs_,
                        [&](Connection& c) { readOnce(c, top, player, last, hall); });
}

}  // namespace zeltar
