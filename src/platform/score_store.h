// The hall of fame's store: every game that ends, kept across callers and nodes. The interface
// and its records; the SQLite file behind it is sqlite_score_store.h. Text is UTF-8 throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeltar {

// One game as it ended.
struct ScoreRecord {
  std::string endedAt;   // UTC, "2026-12-24T12:05:09Z"
  std::string lineKind;  // "serial", "local", "stdio", "socket", "connect"
  std::optional<int> node;
  std::string bbsName;
  std::string userNumber;  // the board's number for the caller; empty where the file has none
  std::string fullName;
  std::string alias;
  // "won", "surrendered", "unfinished", or the game's words for what sank the submarine.
  std::string outcome;
  int fleet = 0;
  int sunk = 0;
  int orders = 0;
  int minutes = 0;

  bool operator==(const ScoreRecord&) const = default;
};

inline constexpr const char* kOutcomeWon = "won";
inline constexpr const char* kOutcomeSurrendered = "surrendered";
inline constexpr const char* kOutcomeUnfinished = "unfinished";

// Who the hall counts as one player: the board's user number, or the name where there is none.
inline std::string playerKey(const std::string& userNumber, const std::string& shownName) {
  return userNumber.empty() ? "name:" + shownName : "user:" + userNumber;
}

// The name a game is shown under: the alias, else the full name.
inline std::string shownName(const ScoreRecord& r) {
  return r.alias.empty() ? r.fullName : r.alias;
}
inline std::string playerKey(const ScoreRecord& r) {
  return playerKey(r.userNumber, shownName(r));
}

// A player's best victory and its place in the hall.
struct HallRow {
  int rank = 0;
  std::string name;  // the alias of that game, else the full name
  int orders = 0;
  int fleet = 0;
  std::string endedAt;
  std::string player;  // playerKey

  bool operator==(const HallRow&) const = default;
};

struct HallOfFame {
  std::vector<HallRow> top;       // best first
  std::optional<HallRow> own;     // the asking player's best, wherever it ranks
  std::vector<ScoreRecord> last;  // the latest game first
};

class ScoreStore {
 public:
  virtual ~ScoreStore() = default;
  // Adds one game, in one transaction. Empty when it is kept, else why not (for the log).
  virtual std::string add(const ScoreRecord& record) = 0;
  // The best `top` players (LOCAL games never count), the best of `player` when given, and the
  // last `last` games. Empty when read, else why not; a file without games reads as empty.
  virtual std::string read(std::size_t top, const std::string& player, std::size_t last,
                           HallOfFame& hall) = 0;
};

}  // namespace zeltar
