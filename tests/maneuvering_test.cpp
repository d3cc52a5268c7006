/*
 * Plays two of the captain's orders, the depth change and the status report, against a fake
 * keyboard, line and random source. Each test types the answers first, calls the order's handler
 * and then compares the text sent, the game state and the returned Next, which names the step the
 * game loop would take. takeSent returns the output so far and clears it, so a call before an
 * order discards what earlier ones left. The colour tests switch ANSI on, and the others compare
 * plain text.
 */
#include <string>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

constexpr const char* kQuestion = "JOHN, DO YOU WANT A DAMAGE REPORT (N/[Y])? ";

class ManeuveringTest : public GameTest {
 protected:
  // Takes the handler as a member pointer so that both orders share one check: an answer left in
  // the queue means the order asked fewer questions than the test expected.
  Next order(Next (Game::*handler)(), const std::string& typed) {
    fp.keys.type(typed);
    const Next next = (game.*handler)();
    EXPECT_TRUE(fp.keys.keys.empty()) << typed << ": answers left unread";
    return next;
  }
  Next maneuver(const std::string& typed) { return order(&Game::maneuvering, typed); }
  Next report(const std::string& typed) { return order(&Game::statusReport, typed); }
};

// The losses fit (old depth - new depth) / 2 + 0.5, made positive and cut to a whole number.
// Rising from 100 to 0 gives 50.5, so 50; diving from 100 to 200 gives -49.5, so 49.
TEST_F(ManeuveringTest, RisingCostsOneUnitMoreThanDivingTheSameWay) {
  struct Case {
    float from;
    // Text that is no number, and an empty answer, both read as 0 and bring the boat to the
    // surface.
    const char* typed;
    float depth, loss;
  } cases[] = {
      {100, "0", 0, 50},  {100, "200", 200, 49},        {100, "100", 100, 0},
      {100, "99", 99, 1}, {100, "101", 101, 0},         {100, "DEEP", 0, 50},
      {100, "", 0, 50},   {0, "2999.9", 2999.9F, 1499}, {2999, "0", 0, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Puts the boat back at depth 100 with 6000 power units, so the losses do not add up from case
    // to case.
    quietSea();
    g.depth = c.from;
    takeSent();
    EXPECT_EQ(maneuver(std::string(c.typed) + "\r"), Next::ModerateDamage);
    // No space is written after the equals sign here because numberToText puts one in the sign's
    // place for numbers that are not negative.
    EXPECT_EQ(takeSent(), "NEW DEPTH? " + std::string(c.typed) +
                              "\r\nMANEUVER COMPLETE, POWER LOSS =" + numberToText(c.loss) +
                              "\r\n");
    EXPECT_EQ(g.depth, c.depth);
    EXPECT_EQ(g.power, 6000 - c.loss);
  }
}

// The allowed range takes in 0 but not 3000: 2999.9 passes in the test above, while -0.01 is
// already too high. A fatal depth is never stored and costs no power.
TEST_F(ManeuveringTest, BelowTheSurfaceOrAtThreeThousandTheHullIsCrushed) {
  for (const char* typed : {"-1", "3000", "-0.01", "99999"}) {
    SCOPED_TRACE(typed);
    quietSea();
    takeSent();
    EXPECT_EQ(maneuver(std::string(typed) + "\r"), Next::GameLost);
    EXPECT_EQ(takeSent(),
              "NEW DEPTH? " + std::string(typed) + "\r\nHULL CRUSHED BY PRESSURE!!\r\n");
    EXPECT_EQ(g.depth, 100);
    EXPECT_EQ(g.power, 6000);
  }
}

TEST_F(ManeuveringTest, TheTurnGoesOnWithModerateDamageAloneAndNoAttackLines) {
  door.ansiColorOn();
  EXPECT_EQ(maneuver("200\r"), Next::ModerateDamage);
  // Yellow is followed at once by cyan because the colour set after the typed answer is replaced
  // by the message's own before any text appears.
  EXPECT_EQ(takeSent(), std::string(kMagenta) + "NEW DEPTH? " + kCyan + "200\r\n" + kYellow +
                            kCyan + "MANEUVER COMPLETE, POWER LOSS = 49\r\n");
  // The five scripted draws make the damage step repeatable: it takes 75 power units on top of the
  // 49 for the dive, and leaves the engines at -4 and the converter at -2.
  fp.random.script({0, 0, 0.5F, 0.999F, 0.25F});
  const Next next = game.step(Next::ModerateDamage);
  EXPECT_EQ(next, Next::SinkingCheck);
  // The damage step is silent here, so a caller who only changed depth sees no lines about an
  // attack.
  EXPECT_EQ(takeSent(), "");
  EXPECT_EQ(g.power, 6000 - 49 - 75);
  EXPECT_FLOAT_EQ(g.damageOf(Device::Engines), -4);
  EXPECT_FLOAT_EQ(g.damageOf(Device::PowerConverter), -2);
  EXPECT_EQ(game.step(next), Next::EnemyManeuver);
}

TEST_F(ManeuveringTest, AManeuverMakesNoPowerTestOfItsOwn) {
  g.power = 10;
  EXPECT_EQ(maneuver("0\r"), Next::ModerateDamage);
  // Rising from 100 costs 50, which takes 10 down to -40. The order neither refuses nor ends the
  // game, so code that runs after it has to cope with negative power.
  EXPECT_EQ(g.power, -40);
}

TEST_F(ManeuveringTest, TheStatusReportListsStocksDamageAndPosition) {
  g.shipsLeft = 17;
  g.power = 5432;
  g.torpedoes = 7;
  g.missiles = 0;
  g.crew = 4;
  g.fuel = 1234.5F;
  // One negative and one positive value show the sign column of the table: a minus fills the place
  // that is blank for 0 and 3.
  g.damageOf(Device::Sonar) = -1.5F;
  g.damageOf(Device::PowerConverter) = 3;
  moveSub(3, 17);
  g.depth = 250;
  EXPECT_EQ(report("\r"), Next::OrdersPrompt);
  // The empty answer takes the default, Y, so the damage table follows the question.
  EXPECT_EQ(takeSent(),
            "\f\r\n\r\n"  // the cleared screen
            "\r\n\r\n"
            "STATUS REPORT...\r\n"
            "\r\n"
            "# OF ENEMY SHIPS LEFT....... 17\r\n"
            "# OF POWER UNITS LEFT....... 5432\r\n"
            "# OF TORPEDOS LEFT.......... 7\r\n"
            "# OF MISSILES LEFT.......... 0\r\n"
            "# OF CREWMEN LEFT........... 4\r\n"
            "LBS. OF FUEL LEFT........... 1234.5\r\n"
            "\r\n" +
                std::string(kQuestion) +
                "\r\n"
                "\r\n"
                "   ITEM        DAMAGE   (+ GOOD, 0 NUETRAL, - BAD)\r\n"
                "   ----        ------\r\n"
                "ENGINES      =  0\r\n"
                "SONAR        = -1.5\r\n"
                "TORPEDOS     =  0\r\n"
                "MISSILES     =  0\r\n"
                "MANUEVERING  =  0\r\n"
                "STATUS       =  0\r\n"
                "HEADQUARTERS =  0\r\n"
                "SABOTAGE     =  0\r\n"
                "CONVERTER    =  3\r\n"
                "\r\n"
                "YOU ARE AT LOCATION ( 3, 17).\r\n");
  // It costs nothing and changes nothing.
  EXPECT_EQ(g.power, 5432);
  EXPECT_EQ(g.depth, 250);
  EXPECT_EQ(g.damageOf(Device::Sonar), -1.5F);
}

TEST_F(ManeuveringTest, AnAnswerBeginningWithNSkipsTheTableAndKeepsTheAnswersColour) {
  door.ansiColorOn();
  const std::string location = "YOU ARE AT LOCATION ( 10, 10).\r\n";
  // Only the first character decides, in either case, so "none" counts as no. In the second list "
  // N" starts with a blank and therefore gets the table.
  for (const char* typed : {"N", "NO", "none"}) {
    SCOPED_TRACE(typed);
    takeSent();
    EXPECT_EQ(report(std::string(typed) + "\r"), Next::OrdersPrompt);
    const std::string sent = takeSent();
    EXPECT_EQ(sent.find("ITEM"), std::string::npos);
    // The location line has no colour of its own: it keeps the one the question left.
    const std::string tail = std::string(kQuestion) + kCyan + typed + "\r\n" + kYellow + location;
    // ASSERT stops the test here because a shorter text would make the subtraction below wrap
    // around, and substr would throw.
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  }
  for (const char* typed : {"Y", "", "MAYBE", " N"}) {
    SCOPED_TRACE(typed);
    takeSent();
    EXPECT_EQ(report(std::string(typed) + "\r"), Next::OrdersPrompt);
    const std::string sent = takeSent();
    EXPECT_NE(sent.find("   ITEM        DAMAGE"), std::string::npos);
    // After the table the location line is blue, unlike the yellow it keeps when the table is
    // skipped.
    const std::string tail = "CONVERTER    =  0\r\n\r\n" + std::string(kBlue) + location;
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  }
}

}  // namespace
}  // namespace zeltar::testing
