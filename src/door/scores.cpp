// The hall of fame from the door's side: each game's record, the bulletins, and what a caller on
// today's lines sees after a game.
#include "door/door.h"
#include "door/hall_of_fame.h"
#include "door/log_lines.h"

namespace zeltar {

namespace {

// Tallies one game's orders and time, hands the finished record to the score store, then reads the
// standings back for the bulletin files and the caller. gameEnded leaves the standings in hall_
// and showHallOfFame shows them once, so it has to run after gameEnded and before the next
// gameStarted, which drops them.
constexpr std::size_t kHallSize = 10;

}  // namespace

void Door::gameStarted(int fleet) {
  tally_ = {true, fleet, 0, p_.clock.monotonicMs()};
  hall_.reset();
}

void Door::orderGiven() {
  ++tally_.orders;
}

void Door::gameEnded(std::string_view outcome, int shipsLeft) {
  if (!tally_.running) return;
  // Cleared before any early return, so a second call for the same game adds no second record.
  tally_.running = false;
  if (p_.scores == nullptr) return;
  const std::string where = "the hall of fame " + s_.options.scores.value_or("");

  ScoreRecord r;
  r.lineKind = std::string(lineKindName(s_.localMode ? LineChoice::Kind::Local : s_.lineKind));
  r.node = s_.node;
  r.bbsName = utf8FromCp437(s_.bbsName);
  r.userNumber = utf8FromCp437(s_.caller.userNumber);
  // A file with one name only has it as the name the door shows.
  r.fullName = utf8FromCp437(
      s_.caller.realName.empty() && s_.caller.alias.empty() ? s_.userName : s_.caller.realName);
  r.alias = utf8FromCp437(s_.caller.alias);
  r.outcome = utf8FromCp437(outcome);
  r.fleet = tally_.fleet;
  r.sunk = tally_.fleet - shipsLeft;
  r.orders = tally_.orders;
  // Whole minutes, rounded down: 119999 ms gives 1, and a game of under a minute gives 0.
  r.minutes = static_cast<int>((p_.clock.monotonicMs() - tally_.startMs) / 60000);
  if (const std::string error = p_.scores->add(r); !error.empty()) {
    p_.log.warning(where + ": the game is not kept: " + error);
    return;
  }

  const bool show = !s_.localMode && s_.conventions.hallOfFame;
  // A local session shows no hall here but still refreshes the bulletins when they are configured.
  if (!show && !s_.options.bulletin) return;
  HallOfFame hall;
  if (const std::string error = p_.scores->read(kHallSize, playerKey(r), kHallSize, hall);
      !error.empty()) {
    p_.log.warning(where + ": cannot read it: " + error);
    return;
  }
  if (s_.options.bulletin) {
    const std::vector<HallLine> lines = bulletinHall(hall);
    for (const auto& [suffix, encoding] :
         {std::pair{".ans", HallEncoding::Cp437Ansi}, std::pair{".asc", HallEncoding::Ascii}}) {
      // Caught per file, so a failed .ans still leaves the .asc to be tried and the caller's hall
      // to be kept.
      try {
        p_.files.replaceFile(*s_.options.bulletin + suffix, renderHall(lines, encoding));
      } catch (const PlatformFailure& failure) {
        p_.log.warning(std::string("the bulletin is not written: ") + failure.what());
      }
    }
  }
  if (show) hall_ = std::move(hall);
}

void Door::showHallOfFame() {
  if (!hall_) return;
  const std::vector<HallLine> lines = callerHall(*hall_, s_.playerName);
  hall_.reset();
  sayEmpty();
  for (const HallLine& line : lines) {
    // Row and Empty lines keep this white.
    Selector select = &Door::useWhite;
    switch (line.kind) {
      case HallLine::Kind::Title:
        select = &Door::useYellow;
        break;
      case HallLine::Kind::Heading:
        select = &Door::useCyan;
        break;
      case HallLine::Kind::Own:
        select = &Door::useGreen;
        break;
      case HallLine::Kind::Note:
        select = &Door::useMagenta;
        break;
      case HallLine::Kind::Row:
      case HallLine::Kind::Empty:
        break;
    }
    // The record's names were turned into UTF-8 in gameEnded; the door's own text is CP437, so
    // each line is turned back.
    sayIn(select, cp437FromUtf8(line.text));
  }
}

}  // namespace zeltar
