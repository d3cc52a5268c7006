// A soak of whole sessions on fakes: start-up, then games played by a random caller who mixes
// sensible answers with nonsense, type-ahead and raw bytes. The game's invariants are checked
// after every step, and every way a session ends is accounted for.
//
// ZELTAR_SOAK_GAMES=n sets the number of sessions (one seed each); ZELTAR_SOAK_SEED=s replays
// the one session of seed s.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "platform/os/random.h"
#include "support/fakes.h"

namespace zeltar::testing {
namespace {

constexpr int kDefaultSessions = 300;
constexpr int kStepBound = 2000;
// Far beyond what a session takes even under the sanitizers; past it the session hangs.
constexpr auto kWallBound = std::chrono::seconds(20);
// A step that draws this often or reads this many answers is stuck in a loop.
constexpr long kDrawBound = 5'000'000;
constexpr int kAnswerBound = 20'000;

// Thrown by the hooks to leave a session that is stuck or broken; the test reports it.
struct SoakAbort {
  std::string why;
};

int envNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The door's own generator, with a guard against a step that never stops drawing.
class GuardedRandom final : public Random {
 public:
  void seed(float value) override { lcg_.seed(value); }
  float draw() override {
    if (++drawsThisStep > kDrawBound) throw SoakAbort{"a step drew without end"};
    return lcg_.draw();
  }
  long drawsThisStep = 0;

 private:
  LcgRandom lcg_;
};

enum class Question {
  Unknown,
  AnsiColor,
  More,
  Orders,
  Course,
  PowerToUse,
  Depth,
  Fuel,
  Men,
  ConvertOption,
  ConvertAmount,
  SonarOption,
  Proceed,
  DamageReport,
  HelpCode,
  AnotherGame,
};

struct PromptKey {
  std::string_view text;
  Question question;
};

constexpr PromptKey kPrompts[] = {
    {"Want your ANSI color turned on", Question::AnsiColor},
    {"top? ", Question::More},
    {"WHAT ARE YOUR ORDERS", Question::Orders},
    {"COURSE (1-8)? ", Question::Course},
    {"POWER TO USE? ", Question::PowerToUse},
    {"NEW DEPTH? ", Question::Depth},
    {"FUEL (LBS.)? ", Question::Fuel},
    {"HOW MANY MEN ARE GOING", Question::Men},
    {"OPTION: (1 = FUEL TO POWER, 2 = POWER TO FUEL)? ", Question::ConvertOption},
    {"Convert how much? ", Question::ConvertAmount},
    {"OPTION #, 0)Map, 1)Directional Info? ", Question::SonarOption},
    {"PROCEED (Y/N)? ", Question::Proceed},
    {"DO YOU WANT A DAMAGE REPORT", Question::DamageReport},
    {"ENTER CODE? ", Question::HelpCode},
    {"WANT ANOTHER GAME", Question::AnotherGame},
};

// The question asked last in what the door sent.
Question lastQuestion(const std::string& shown) {
  Question found = Question::Unknown;
  std::size_t at = 0;
  bool any = false;
  for (const PromptKey& key : kPrompts) {
    const std::size_t pos = shown.rfind(key.text);
    if (pos != std::string::npos && (!any || pos > at)) {
      found = key.question;
      at = pos;
      any = true;
    }
  }
  return found;
}

// The number after the last "AVAILABLE =" shown, or 0.
float availableShown(const std::string& shown) {
  const std::size_t at = shown.rfind("AVAILABLE =");
  return at == std::string::npos ? 0 : textToNumber(std::string_view(shown).substr(at + 11));
}

// The caller: answers each question with a line chosen from its own generator.
class RandomPlayer {
 public:
  RandomPlayer(std::uint32_t seed, const GameState& state) : rng_(seed), g_(state) {}

  // One line to send (without its CR) for what the door has shown since the last answer.
  std::string answer(const std::string& shown) {
    const Question q = lastQuestion(shown);
    if (q == Question::Unknown) ++unknownPrompts;
    // At the end of a game the caller mostly leaves, so that a session ends in its goodbye.
    if (q == Question::AnotherGame)
      return chance(0.3) ? pickOf({"Y", "yes"}) : pickOf({"N", "", "NO", "x"});
    const int kind = uniform(0, 99);
    if (kind < 55) return valid(q, shown);
    if (kind < 65) return outOfRange();
    if (kind < 73) return word();
    if (kind < 80) return "";
    if (kind < 90) return joined(q, shown);
    return rawBytes();
  }

  int unknownPrompts = 0;

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::string pickOf(std::initializer_list<const char*> options) {
    return *(options.begin() + uniform(0, static_cast<int>(options.size()) - 1));
  }
  static std::string whole(float v) { return std::to_string(static_cast<long long>(v)); }
  // A sensible amount in [lo, hi]: mostly whole, sometimes with a fraction.
  std::string amount(float lo, float hi) {
    if (hi < lo) hi = lo;
    const float v = real(lo, hi);
    if (chance(0.8)) return whole(v < lo ? lo : v);
    std::ostringstream out;
    out << v;
    return out.str();
  }

  std::string valid(Question q, const std::string& shown) {
    switch (q) {
      case Question::AnsiColor:
      case Question::Proceed:
      case Question::DamageReport:
        return pickOf({"Y", "N", "y", "n", "", "YES", "no"});
      case Question::More:
        return pickOf({"C", "S", "", "c"});
      case Question::Orders: {
        // Surrender rarely, so that games last.
        static constexpr int kWeights[] = {20, 10, 15, 10, 10, 8, 8, 8, 8, 1};
        int n = uniform(0, 97);
        int order = 0;
        while (n >= kWeights[order]) n -= kWeights[order++];
        if (chance(0.05)) return "?";
        return chance(0.9) ? std::to_string(order) : std::to_string(order) + ".7";
      }
      case Question::Course:
        return amount(1, 8);
      case Question::PowerToUse:
        // Mostly at most 1000: more risks the atomic pile.
        return amount(
            0, chance(0.9) ? std::min(availableShown(shown), 1000.0F) : availableShown(shown));
      case Question::Depth:
        if (chance(0.2)) return pickOf({"0", "50", "51", "1999", "2000", "2999", "2999.9"});
        return amount(0, 600);
      case Question::Fuel:
        return amount(1, std::min(g_.fuel, 1500.0F));
      case Question::Men:
        return amount(1, g_.crew - 10);
      case Question::ConvertOption:
        return pickOf({"1", "2", "1.2", "2.4"});
      case Question::ConvertAmount:
        return amount(0, availableShown(shown));
      case Question::SonarOption:
        return pickOf({"0", "1", "0.3", "1.4"});
      case Question::HelpCode: {
        const std::size_t at = shown.rfind("HERE IS THE CODE: ");
        if (at == std::string::npos || !chance(0.7)) return pickOf({"HELP", "QAZW", ""});
        std::string code = shown.substr(at + 18, 4);
        if (chance(0.3)) {
          for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return code;
      }
      case Question::AnotherGame:
        return "N";
      case Question::Unknown:
        break;
    }
    return word();
  }

  std::string outOfRange() {
    switch (uniform(0, 3)) {
      case 0:
        return pickOf({"-1",      "-0.5",  "10",     "9",     "99999",      "1E39",
                       "-1E39",   "1E-50", "3.4E38", "-3E38", "2147483648", "-2147483649",
                       "9.99999", "1D3",   "+5",     ".5",    "5.",         "8.6",
                       "0.49",    "-0",    "1E",     "1E+",   "3000",       "-1E-45"});
      case 1:
        return std::to_string(uniform(-1'000'000, 1'000'000));
      case 2:
        return std::string(static_cast<std::size_t>(uniform(30, 400)), '9');
      default: {
        std::ostringstream out;
        out << real(-1e7F, 1e7F);
        return out.str();
      }
    }
  }

  std::string word() {
    return pickOf({"NORTH",     "FIRE", "HELP", "?",   "??",   "Y",  "N",  "QUIT",
                   "SURRENDER", "abc",  "1ABC", "3 4", " 7",   "  ", "E5", "-",
                   ".",         "E",    "NAN",  "INF", "0X10", "\t3"});
  }

  // Several answers on one line, split by the door into type-ahead.
  std::string joined(Question q, const std::string& shown) {
    std::string line;
    const int parts = uniform(2, 5);
    for (int i = 0; i < parts; ++i) {
      if (i > 0) line += ';';
      const int kind = uniform(0, 9);
      if (kind < 5) {
        line += valid(i == 0 ? q : static_cast<Question>(uniform(3, 14)), shown);
      } else if (kind < 7) {
        line += outOfRange();
      } else if (kind < 9) {
        line += word();
      }
    }
    return line;
  }

  // Any bytes at all, CR and ';' included.
  std::string rawBytes() {
    std::string bytes(static_cast<std::size_t>(uniform(1, 40)), '\0');
    for (char& c : bytes) c = static_cast<char>(uniform(0, 255));
    return bytes;
  }

  std::mt19937 rng_;
  const GameState& g_;
};

struct Totals {
  int sessions = 0;
  int games = 0;  // games played to their end
  int won = 0;
  int lost = 0;
  long turns = 0;  // orders prompts
  long steps = 0;
  long answers = 0;
  int goodbyes = 0;
  int timeOvers = 0;
  int atBound = 0;
  int unknownPrompts = 0;
  int failures = 0;
};

// One session from its seed; returns what went wrong, or an empty text.
std::string soakSession(std::uint32_t seed, Totals& totals) {
  std::mt19937 setup(seed);
  GuardedRandom random;
  FakePlatform p(&random);
  DoorSession session;
  GameState state;
  RandomPlayer player(seed ^ 0x5EEDu, state);

  // Short limits bring the time warning and the time-over into play.
  const char* const minutes[] = {"4", "10", "61", "120", "999"};
  const char* const display[] = {"COLOR", "MONO", ""};
  const std::string minutesLeft = minutes[setup() % 5];
  p.files.files["zeltar.cfg"] = configFile("SOAK BBS", "CALLINFO.BBS");
  p.files.files["CALLINFO.BBS"] = dropFile(
      {{1, "JOHN DOE"}, {2, "0"}, {5, minutesLeft}, {6, display[setup() % 3]}, {29, "COM2"}});
  p.line.modemLines = setup() % 4 != 0;
  p.clock.set(static_cast<int>(setup() % 24), static_cast<int>(setup() % 60),
              static_cast<int>(setup() % 60));
  const std::int64_t startMs = p.clock.ms;
  std::mt19937 thinking(seed ^ 0x7417u);

  const auto wallStart = std::chrono::steady_clock::now();
  auto checkWall = [&] {
    if (std::chrono::steady_clock::now() - wallStart > kWallBound) {
      throw SoakAbort{"the session ran past its wall-time bound"};
    }
  };
  int answersThisStep = 0;
  std::string shown;
  // The line holds a step's output until the step's end, as the real one does: the player reads
  // only what has reached it, and no wait or pause may come while any is held.
  p.line.framed = true;
  p.clock.onSleep = [&] {
    if (!p.line.held.empty()) throw SoakAbort{"output held past a pause"};
  };
  p.line.onFlush = [&](FakeLine& line) {
    // Keep only what came since the last answer; the player reads the question from it.
    shown += line.sent;
    line.sent.clear();
    if (shown.size() > 65536) shown.erase(0, shown.size() - 4096);
  };
  // The caller answers a few seconds into a wait; its thinking time below is its own.
  p.waiter.longestMs = 5000;
  p.waiter.onWait = [&] {
    checkWall();
    if (!p.line.held.empty()) throw SoakAbort{"output held past a wait"};
    if (!p.line.incoming.empty()) return;
    if (++answersThisStep > kAnswerBound) throw SoakAbort{"a step asked without end"};
    // A caller takes a moment to answer, now and then nearly the five idle minutes.
    const int think = thinking() % 100 == 0 ? 250 + static_cast<int>(thinking() % 40)
                                            : static_cast<int>(thinking() % 9);
    p.clock.advanceSeconds(think);
    p.line.incoming = player.answer(shown) + "\r";
    shown.clear();
    ++totals.answers;
  };

  int steps = 0;
  Next running = Next::NewGame;  // the stage under way when the door exits
  std::string problem;
  ExitStatus status = ExitStatus::Normal;
  try {
    status = runDoor(session, p.platform, "zeltar.cfg", [&](Door& door) {
      // One sea per seed: the door seeds from the clock, which gives few distinct seeds.
      random.seed(static_cast<float>(seed));
      Game game(door, state);
      Next next = Next::NewGame;
      for (; steps < kStepBound; ++steps) {
        random.drawsThisStep = 0;
        answersThisStep = 0;
        const Next ran = next;
        running = ran;
        next = game.step(next);
        checkWall();
        if (ran == Next::OrdersPrompt) ++totals.turns;
        if (next == Next::GameWon) ++totals.won;
        if (next == Next::GameLost) ++totals.lost;
        if (next == Next::AnotherGame) ++totals.games;
        const std::string broken = checkInvariants(state);
        if (!broken.empty()) {
          throw SoakAbort{"invariants broken after step " + std::to_string(steps) + " (stage " +
                          std::to_string(static_cast<int>(ran)) + "): " + broken};
        }
      }
      ++totals.atBound;
      throw SoakAbort{};  // the bound: not a failure
    });
  } catch (const SoakAbort& abort) {
    problem = abort.why;
  } catch (const std::exception& e) {
    problem = std::string("exception: ") + e.what();
  }
  if (problem.empty() && (!p.line.held.empty() || p.line.open)) {
    problem = "output held past the end";
  }
  totals.steps += steps;
  totals.unknownPrompts += player.unknownPrompts;
  ++totals.sessions;
  if (!problem.empty() || steps >= kStepBound) {
    // Nothing further to check for a session cut off at the bound.
  } else if (status == ExitStatus::Normal) {
    ++totals.goodbyes;
    if (running != Next::AnotherGame) problem = "goodbye outside the another-game question";
  } else if (status == ExitStatus::TimeOver) {
    ++totals.timeOvers;
    const double elapsed = static_cast<double>(p.clock.ms - startMs) / 1000;
    if (elapsed < textToNumber(minutesLeft) * 60 - 61) {
      problem = "time over after only " + std::to_string(elapsed) + " s";
    }
  } else {
    problem = "the door exited with status " + std::to_string(static_cast<int>(status));
  }
  if (p.shell.runs != 0) problem += "; a sysop hot key ran";
  if (!problem.empty()) {
    ++totals.failures;
    return "seed " + std::to_string(seed) + ", step " + std::to_string(steps) + ": " + problem;
  }
  return "";
}

TEST(SoakTest, RandomCallersPlayWholeSessionsAndEveryStepKeepsTheInvariants) {
  const int replay = envNumber("ZELTAR_SOAK_SEED", -1);
  const int sessions = replay >= 0 ? 1 : envNumber("ZELTAR_SOAK_GAMES", kDefaultSessions);
  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  int reported = 0;
  for (int i = 0; i < sessions; ++i) {
    const auto seed = static_cast<std::uint32_t>(replay >= 0 ? replay : i + 1);
    const std::string problem = soakSession(seed, totals);
    if (!problem.empty() && reported++ < 10) ADD_FAILURE() << problem;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "soak: " << totals.sessions << " sessions in " << seconds << " s; " << totals.games
            << " games ended (" << totals.won << " won, " << totals.lost << " lost); "
            << totals.turns << " turns, " << totals.steps << " steps, " << totals.answers
            << " answers; sessions ended by goodbye " << totals.goodbyes << ", time over "
            << totals.timeOvers << ", step bound " << totals.atBound << "; unknown prompts "
            << totals.unknownPrompts << "; failures " << totals.failures << "\n";
  EXPECT_EQ(totals.failures, 0);
  // A soak in which no game ever ends, or none is won, exercises too little.
  EXPECT_GT(totals.games, 0);
  if (sessions >= 100) {
    EXPECT_GT(totals.won, 0);
  }
}

}  // namespace
}  // namespace zeltar::testing
