// Whole games on the real binary: a scripted caller that answers whatever the door asks, gives
// every order at least once, answers wrongly where a question must be asked again, loses a
// game, starts another and leaves.
#include <sys/ioctl.h>

#include <array>
#include <fstream>
#include <set>

#include "e2e/e2e_fixture.h"

namespace zeltar::e2e {
namespace {

// Text without its escape sequences, as the player reads it. The sysop's view skips blank cells
// by moving the cursor: a move to the right on the same row reads as blanks, any other move
// as a new line.
std::string plain(const std::string& bytes) {
  std::string out;
  int row = 0;
  int col = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
      if (j < bytes.size() && bytes[j] == 'H') {
        const std::string params = bytes.substr(i + 2, j - i - 2);
        const std::size_t semi = params.find(';');
        const int r = std::atoi(params.c_str());
        const int c = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
        if (r == row && c > col) {
          out.append(static_cast<std::size_t>(c - col), ' ');
        } else if (r != row || c < col) {
          out += '\n';
        }
        row = r;
        col = c;
      }
      i = j;
      continue;
    }
    out += ch;
    if (ch == '\r' || ch == '\n') {
      col = 1;
    } else if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) {
      ++col;
    }
  }
  return out;
}

// The player: reads one side of the session, answers each question as it comes. On the caller's
// line every byte the door sends can be read as text. The sysop's screen sends only what looks
// different, so a player there reads the screen instead, as a person does: once the door waits
// and has read every key typed, the question is the text that ends at the cursor.
class Caller {
 public:
  Caller(Pty& side, Pty* other) : side_(side), other_(other) {}
  Caller(Pty& screen, DoorProcess& door) : side_(screen), other_(nullptr), door_(&door) {}

  // Plays until the door ends and gives its status; nullopt if it stops asking for ten
  // seconds.
  std::optional<int> play(DoorProcess& door) {
    auto quiet = std::chrono::steady_clock::now();
    for (;;) {
      side_.pump(20ms);
      if (other_ != nullptr) other_->pump(0ms);
      if (answerNext()) {
        quiet = std::chrono::steady_clock::now();
        continue;
      }
      if (const std::optional<int> status = door.reap()) {
        // What the door wrote last, on either side, before it ended.
        side_.pump(50ms);
        if (other_ != nullptr) other_->pump(50ms);
        return status;
      }
      if (std::chrono::steady_clock::now() - quiet > 10s) return std::nullopt;
    }
  }

  std::string text() const { return door_ != nullptr ? seen_screens_ : plain(side_.received()); }
  std::vector<std::string> asked;  // every prompt, in order
  std::set<int> orders;            // the orders given
  int games = 0;

 private:
  struct Question {
    const char* prompt;
    std::string (Caller::*answer)(const std::string& before);
  };

  // The screen as text, rows joined with newlines.
  std::string screenText() const {
    std::string out;
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenCols; ++c) {
        const char32_t ch = vt_.cell(r, c).ch;
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
      }
      out += '\n';
    }
    return out;
  }

  // The question that ends at the cursor of the sysop's screen, once the door waits for it.
  bool answerOnScreen() {
    vt_.write(side_.received().substr(fed_));
    fed_ = side_.received().size();
    int unread = 0;
    ioctl(side_.slave(), FIONREAD, &unread);
    if (unread != 0 || !sleeping(door_->pid())) return false;
    const int row = vt_.cursorRow();
    std::string upToCursor;
    for (int c = 1; c < vt_.cursorCol(); ++c) {
      const char32_t ch = vt_.cell(row, c).ch;
      upToCursor += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    // The door may still be on its way to the next question (a pause of the depth charges).
    if (upToCursor == waitedAt_) return false;
    const std::string screen = screenText();
    std::string reply;
    const auto endsWith = [&upToCursor](const std::string& prompt) {
      return upToCursor.size() >= prompt.size() &&
             upToCursor.compare(upToCursor.size() - prompt.size(), prompt.size(), prompt) == 0;
    };
    if (endsWith("ENTER CODE? ")) {
      asked.push_back("ENTER CODE? ");
      reply = helpCode(screen.substr(0, screen.rfind("ENTER CODE? ")));
    } else if (endsWith("WANT ANOTHER GAME Sysop? ")) {
      asked.push_back("WANT ANOTHER GAME ");
      reply = games < 2 || orders.size() < 10 ? "Y" : "N";
    } else {
      const Question* found = nullptr;
      for (const Question& q : questions()) {
        if (endsWith(q.prompt)) found = &q;
      }
      if (found == nullptr) return false;
      asked.push_back(found->prompt);
      // What came since the last answer is, at most, the screen now.
      reply = (this->*found->answer)(
          found->answer == &Caller::order && newGame_ ? "You must destroy" : "");
    }
    newGame_ = reply == "Y" && asked.back() == "WANT ANOTHER GAME ";
    seen_screens_ += screen;
    waitedAt_ = upToCursor + reply;
    side_.write(reply + "\r");
    return true;
  }

  // Answers the first question after what was answered already; false if none is waiting.
  bool answerNext() {
    if (door_ != nullptr) return answerOnScreen();
    const std::array<Question, 13>& questions = Caller::questions();
    const std::string all = text();
    std::size_t best = std::string::npos;
    const Question* found = nullptr;
    for (const Question& q : questions) {
      const std::size_t at = all.find(q.prompt, seen_);
      if (at != std::string::npos && (best == std::string::npos || at < best)) {
        best = at;
        found = &q;
      }
    }
    return answerFound(all, best, found);
  }

  static const std::array<Question, 13>& questions() {
    static const std::array<Question, 13> questions = {{
        {"(Y/[N])? ", &Caller::colour},
        {"[S]top? ", &Caller::more},
        {"(? FOR HELP)? ", &Caller::order},
        {"COURSE (1-8)? ", &Caller::course},
        {"POWER TO USE? ", &Caller::power},
        {"1)Directional Info? ", &Caller::sonarOption},
        {"NEW DEPTH? ", &Caller::depth},
        {"DAMAGE REPORT (N/[Y])? ", &Caller::yes},
        {"PROCEED (Y/N)? ", &Caller::yes},
        {"FUEL (LBS.)? ", &Caller::fuel},
        {"HOW MANY MEN ARE GOING ", &Caller::men},
        {"2 = POWER TO FUEL)? ", &Caller::conversionOption},
        {"Convert how much? ", &Caller::amount},
    }};
    return questions;
  }

  bool answerFound(const std::string& all, std::size_t best, const Question* found) {
    std::size_t end = found ? best + std::string(found->prompt).size() : 0;
    std::string reply;
    if (const std::size_t code = all.find("ENTER CODE? ", seen_);
        code != std::string::npos && (found == nullptr || code < best)) {
      end = code + 12;
      found = nullptr;
      reply = helpCode(all.substr(seen_, code - seen_));
      asked.push_back("ENTER CODE? ");
    } else if (const std::size_t another = all.find("WANT ANOTHER GAME ", seen_);
               another != std::string::npos && (found == nullptr || another < best)) {
      end = another + 18;
      found = nullptr;
      reply = games < 2 || orders.size() < 10 ? "Y" : "N";
      asked.push_back("WANT ANOTHER GAME ");
    } else if (found == nullptr) {
      return false;
    } else {
      asked.push_back(found->prompt);
      reply = (this->*found->answer)(all.substr(seen_, best - seen_));
    }
    seen_ = end;
    side_.write(reply + "\r");
    return true;
  }

  std::string colour(const std::string&) { return "Y"; }
  std::string more(const std::string&) { return "C"; }
  std::string yes(const std::string&) { return "Y"; }
  std::string order(const std::string& before) {
    if (before.find("You must destroy") != std::string::npos) ++games;
    static const std::array<const char*, 15> plan = {"?", "12", "5", "1", "1", "0", "4", "2",
                                                     "3", "6",  "7", "8", "9", "9", "9"};
    const std::string next = plan[std::min(step_, plan.size() - 1)];
    ++step_;
    if (next != "?" && next != "12") orders.insert(std::stoi(next));
    return next;
  }
  // Each question that can be asked again is first answered out of range.
  std::string course(const std::string&) { return once("course", "9", "3"); }
  std::string power(const std::string&) { return once("power", "99999", "100"); }
  // The first sonar order asks for the map, the next for the directional information.
  std::string sonarOption(const std::string&) {
    const std::string answer = once("sonar", "2", "");
    if (!answer.empty()) return answer;
    return sonarMaps_++ == 0 ? "0" : "1";
  }
  std::string depth(const std::string&) { return "150"; }
  std::string fuel(const std::string&) { return once("fuel", "99999", "100"); }
  std::string men(const std::string&) { return "3"; }
  std::string conversionOption(const std::string&) { return once("conversion", "3", "1"); }
  std::string amount(const std::string&) { return once("amount", "-1", "300"); }
  // The code is the four characters after the text that offers it.
  std::string helpCode(const std::string& before) {
    const std::string offer = "HERE IS THE CODE: ";
    const std::size_t at = before.rfind(offer);
    return at == std::string::npos ? "" : before.substr(at + offer.size(), 4);
  }
  std::string once(const std::string& question, const std::string& wrong,
                   const std::string& right) {
    if (!wrongGiven_.count(question) || wrongPending_ == question) {
      if (wrongPending_ == question) {
        askedAgain.insert(question);
        wrongPending_.clear();
        return right;
      }
      wrongGiven_.insert(question);
      wrongPending_ = question;
      return wrong;
    }
    return right;
  }

 public:
  std::set<std::string> askedAgain;  // questions asked again after a wrong answer

 private:
  Pty& side_;
  Pty* other_;
  DoorProcess* door_ = nullptr;  // set for a player at the sysop's screen
  testing::VtScreen vt_;
  std::size_t fed_ = 0;
  std::string waitedAt_;
  std::string seen_screens_;
  bool newGame_ = true;
  std::size_t seen_ = 0;
  std::size_t step_ = 0;
  int sonarMaps_ = 0;
  std::set<std::string> wrongGiven_;
  std::string wrongPending_;
};

// A player at the sysop's screen saw whole screens, some of them more than once: what is
// counted there is only what the stream of a caller's line shows.
void expectWholeSession(const Caller& caller, const std::string& name, bool counted = true) {
  const std::string text = caller.text();
  for (int order = 0; order <= 9; ++order) EXPECT_TRUE(caller.orders.count(order)) << order;
  for (const char* again : {"course", "power", "sonar", "fuel", "conversion", "amount"}) {
    EXPECT_TRUE(caller.askedAgain.count(again)) << again << " was not asked again";
  }
  EXPECT_NE(text.find("THE COMMANDS ARE: "), std::string::npos);
  EXPECT_NE(text.find("STATUS REPORT..."), std::string::npos);
  EXPECT_NE(text.find("DIRECTION, # OF SHIPS, DISTANCES........."), std::string::npos);
  EXPECT_NE(text.find("YOU ARE NOT VERY PATRIOTIC " + name + "!!!"), std::string::npos);
  EXPECT_NE(text.find("BETTER LUCK NEXT MISSION!"), std::string::npos);
  EXPECT_GE(caller.games, 2);
  if (!counted) return;
  // Another game starts without a second start-up.
  EXPECT_EQ(count(text, "< < ZELTAR > >"), 1u);
  EXPECT_EQ(count(text, "(Y/[N])? "), 1u);
  EXPECT_EQ(count(text, "You must destroy"), static_cast<std::size_t>(caller.games));
}

class GameE2eTest : public DoorE2eTest {};

TEST_F(GameE2eTest, ACallerPlaysEveryOrderLosesPlaysAgainAndLeaves) {
  writeFiles({});
  DoorProcess door(console, {files.configPath()}, knownSeed());
  Caller caller(line, &console);
  EXPECT_EQ(caller.play(door), 0) << caller.text();
  expectWholeSession(caller, "JOHN");

  const std::string& got = line.received();
  // Every line ends in CR LF, and the door says goodbye last.
  for (std::size_t at = got.find('\n'); at != std::string::npos; at = got.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && got[at - 1] == '\r') << got.substr(at < 60 ? 0 : at - 60, 60);
  }
  EXPECT_EQ(got.substr(got.size() - kGoodbye.size()), kGoodbye);
  EXPECT_NE(got.find(kEsc + "37;40mWHAT ARE YOUR ORDERS JOHN, (? FOR HELP)? "), std::string::npos);
  // The sysop watched it all above the two bars.
  const std::string watched = beforeHandBack(console.received());
  EXPECT_EQ(screenRow(watched, 24).substr(0, 11), " JOHN SMITH");
  EXPECT_EQ(screenRow(watched, 25).substr(0, 20), " [ALT-D]=Drop to DOS");
  expectLeftCleanly(console.received(), "after the game");
  expectTerminalRestored();
}

TEST_F(GameE2eTest, AKnownSeedPlaysTheSameSeaTwice) {
  if (knownSeed().empty()) GTEST_SKIP() << "faketime is not installed";
  std::array<std::string, 2> sessions;
  for (std::string& text : sessions) {
    Pty caller;
    caller.slave();
    files.write("TEST BBS", {{1, "JOHN SMITH"}, {2, "0"}, {5, "30"}, {29, caller.slavePath()}});
    DoorProcess door(console, {files.configPath()}, knownSeed());
    Caller player(caller, &console);
    EXPECT_EQ(player.play(door), 0);
    text = player.text();
  }
  EXPECT_EQ(sessions[0], sessions[1]);
}

TEST_F(GameE2eTest, ALocalGameIsPlayedAtTheConsole) {
  DoorProcess door(console, {"LOCAL"}, knownSeed());
  Caller sysop(console, door);
  EXPECT_EQ(sysop.play(door), 0) << sysop.text();
  expectWholeSession(sysop, "Sysop", false);
  EXPECT_EQ(screenRow(beforeHandBack(console.received()), 24).substr(0, 6), " Sysop");
  expectLeftCleanly(console.received(), "after the local game");
  EXPECT_TRUE(line.received().empty());
  expectTerminalRestored();
}

}  // namespace
}  // namespace zeltar::e2e
