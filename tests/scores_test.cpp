// The door's side of the hall of fame: one record for each game that ends, in the game's own
// words; the hall shown on today's lines only; a store or bulletin that fails costs one log line.
#include <gtest/gtest.h>

#include "door/hall_of_fame.h"
#include "platform/os/random.h"
#include "support/fake_score_store.h"
#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

class ScoresTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    fp.platform.scores = &store;
    s.options.scores = "/bbs/scores.db";
    s.lineKind = LineChoice::Kind::Socket;
    LineChoice socket;
    socket.kind = LineChoice::Kind::Socket;
    s.conventions = conventionsFor(socket);
    s.node = 3;
    s.bbsName = "TEST BBS";
    s.userName =
        "J\x1b[2J\x9b"
        "Doe";
    s.caller.alias = s.userName;
    s.caller.realName = "JOHN DOE";
    s.caller.userNumber = "42";
  }
  const ScoreRecord& only() {
    EXPECT_EQ(store.added.size(), 1u);
    static const ScoreRecord none;
    return store.added.empty() ? none : store.added.front();
  }
  std::vector<std::string> logged() const { return fp.log.texts(); }

  FakeScoreStore store;
};

TEST_F(ScoresTest, AWonGameIsRecordedWithTheCallersFieldsAndItsCounts) {
  door.gameStarted(3);
  door.orderGiven();
  door.orderGiven();
  g.shipsLeft = 0;
  EXPECT_EQ(game.gameWon(), Next::AnotherGame);
  const ScoreRecord& r = only();
  EXPECT_EQ(r.outcome, "won");
  EXPECT_EQ(r.lineKind, "socket");
  EXPECT_EQ(r.node, 3);
  EXPECT_EQ(r.bbsName, "TEST BBS");
  EXPECT_EQ(r.userNumber, "42");
  EXPECT_EQ(r.fullName, "JOHN DOE");
  // Controls become "?", and 0x9B is CP437's cent sign, not a CSI.
  EXPECT_EQ(r.alias, "J?[2J\u00a2Doe");
  EXPECT_EQ(std::tie(r.fleet, r.sunk, r.orders, r.minutes), std::tuple(3, 3, 2, 0));
  EXPECT_TRUE(r.endedAt.empty()) << "the store stamps the time";
}

TEST_F(ScoresTest, ALostGameKeepsTheGamesOwnWordsAndASurrenderSaysSo) {
  struct Case {
    const char* typed;
    std::string outcome;
  };
  for (const Case& c :
       {Case{"9\r", "surrendered"}, Case{"4\r5000\r", "HULL CRUSHED BY PRESSURE!!"}}) {
    store.added.clear();
    door.gameStarted(20);
    g.shipsLeft = 18;
    fp.keys.type(c.typed);
    EXPECT_EQ(game.ordersPrompt(), Next::GameLost) << c.typed;
    EXPECT_EQ(game.gameLost(), Next::AnotherGame);
    EXPECT_EQ(only().outcome, c.outcome);
    EXPECT_EQ(std::tie(only().fleet, only().sunk, only().orders), std::tuple(20, 2, 1));
  }
  // A message of two lines is one outcome, trimmed; a later game is no longer a surrender.
  store.added.clear();
  door.gameStarted(20);
  game.show(&Door::useRed, " ATOMIC PILE GOES SUPERCRITICAL!   HEADQUARTERS");
  game.show("WILL WARN ALL SUBS TO STAY FROM RADIOACTIVE AREA!!!");
  game.gameLost();
  EXPECT_EQ(only().outcome,
            "ATOMIC PILE GOES SUPERCRITICAL!   HEADQUARTERS WILL WARN ALL SUBS TO STAY FROM "
            "RADIOACTIVE AREA!!!");
  store.added.clear();
  game.pileDead();
  game.gameLost();
  EXPECT_TRUE(store.added.empty()) << "a game is kept once";
}

TEST_F(ScoresTest, AGameCutShortByTheDoorsExitIsUnfinished) {
  LcgRandom generator;
  FakePlatform other(&generator);
  DoorSession session;
  Door otherDoor(session, other.platform);
  startRemoteSession(other, session, otherDoor, false);
  FakeScoreStore kept;
  other.platform.scores = &kept;
  GameState state;
  Game play(otherDoor, state);
  other.line.onSend = [](FakeLine& line) {
    if (line.sent.find("(? FOR HELP)? ") != std::string::npos) line.hasCarrier = false;
  };
  try {
    play.play();
  } catch (const DoorExit& exit) {
    EXPECT_EQ(exit.status, ExitStatus::CarrierLost);
  }
  ASSERT_EQ(kept.added.size(), 1u);
  EXPECT_EQ(kept.added[0].outcome, "unfinished");
  EXPECT_GE(kept.added[0].fleet, 15);
  EXPECT_EQ(kept.added[0].sunk, 0);
}

TEST_F(ScoresTest, TheCallerOnTodaysLineSeesTheHallOthersNothing) {
  store.hall.top = {{1, "Jade", 40, 25, "2026-12-21T10:00:00Z", "user:7"},
                    {2, "J\x1b[2J", 55, 20, "2026-12-20T10:00:00Z", "user:42"}};
  store.hall.own = store.hall.top[1];
  door.ansiColorOn();
  door.gameStarted(20);
  g.shipsLeft = 0;
  game.gameWon();
  takeSent();
  door.showHallOfFame();
  EXPECT_EQ(takeSent(),
            "\r\n" + kYellow + "HALL OF FAME: THE FEWEST ORDERS TO SINK A WHOLE FLEET\r\n" + kCyan +
                "RANK  PLAYER                    ORDERS  FLEET  DATE\r\n" + kWhite +
                "  1.  Jade                          40     25  2026-12-21\r\n" + kGreen +
                "  2.  J?[2J                         55     20  2026-12-20  <- YOU\r\n");
  ASSERT_EQ(store.reads.size(), 1u);
  EXPECT_EQ(store.reads[0].player, "user:42");
  door.showHallOfFame();
  EXPECT_EQ(takeSent(), "") << "shown once";

  for (bool local : {false, true}) {
    store.added.clear();
    s.lineKind = LineChoice::Kind::Serial;
    s.conventions = CallerConventions{};
    s.localMode = local;
    door.gameStarted(20);
    game.gameWon();
    takeSent();
    door.showHallOfFame();
    EXPECT_EQ(takeSent(), "");
    EXPECT_EQ(only().lineKind, local ? "local" : "serial");
  }
}

TEST_F(ScoresTest, AStoreThatFailsIsOneLogLineAndTheGameGoesOn) {
  store.addError = "database is locked";
  door.gameStarted(20);
  EXPECT_EQ(game.gameWon(), Next::AnotherGame);
  door.showHallOfFame();
  EXPECT_EQ(logged(), std::vector<std::string>{"the hall of fame /bbs/scores.db: the game is not "
                                               "kept: database is locked"});
  EXPECT_TRUE(store.reads.empty());

  store.addError.clear();
  store.readError = "file is not a database";
  door.gameStarted(20);
  takeSent();
  game.gameWon();
  const std::string sent = takeSent();
  door.showHallOfFame();
  EXPECT_EQ(takeSent(), "");
  EXPECT_EQ(logged().size(), 2u);
  EXPECT_EQ(logged().back(),
            "the hall of fame /bbs/scores.db: cannot read it: file is not a database");
}

TEST_F(ScoresTest, TheBulletinsAreRewrittenAfterEachGameAndOneThatFailsIsLogged) {
  s.options.bulletin = "/bbs/text/zeltar";
  s.lineKind = LineChoice::Kind::Serial;
  s.conventions = CallerConventions{};
  fp.files.refused.insert("/bbs/text/zeltar.asc");
  door.gameStarted(20);
  game.gameWon();
  ASSERT_EQ(fp.files.written.count("/bbs/text/zeltar.ans"), 1u);
  EXPECT_EQ(fp.files.written["/bbs/text/zeltar.ans"],
            renderHall(bulletinHall(store.hall), HallEncoding::Cp437Ansi));
  EXPECT_EQ(fp.files.written.count("/bbs/text/zeltar.asc"), 0u);
  EXPECT_EQ(logged(),
            std::vector<std::string>{
                "the bulletin is not written: cannot write /bbs/text/zeltar.asc: refused"});
}

}  // namespace
}  // namespace zeltar::testing
