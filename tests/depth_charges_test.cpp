/*
 * Plays depth charge attacks with scripted random draws and typed answers, then checks the bytes
 * sent, the power, the device damage and the stage returned. The order of the draws is part of
 * what is tested: one for each ship counted, one for the side, one for each damage band tried,
 * then those of the light effects or of the code. Moderate and heavy effects belong to stages of
 * their own, which lead on to the sinking check. A test that attacks more than once calls quietSea
 * between attacks when the damage or the ships would carry over.
 */
#include <string>
#include <vector>

#include "support/game_fixture.h"

namespace zeltar::testing {
namespace {

constexpr const char* kPort = "DEPTH CHARGES OFF PORT SIDE!!!\r\n";
constexpr const char* kNoDamage = "NO REAL DAMAGE SUSTAINED JOHN.\r\n";
constexpr const char* kLight = "LIGHT, SUPERFICIAL DAMAGE.\r\n";
constexpr const char* kModerate = "MODERATE DAMAGE. REPAIRS NEEDED.\r\n";
constexpr const char* kHeavy = "HEAVY DAMAGE!!  REPAIRS IMMEDIATE!!!\r\n";
constexpr const char* kCritical = "\r\nDAMAGE CRITICAL!!!!  WE NEED HELP!!!\r\n";
constexpr const char* kCodeLine = "SEND `HELP` IN CODE. HERE IS THE CODE: ";
constexpr const char* kSaved = "\r\nFAST WORK JOHN!!  HELP ARRIVES IN TIME TO SAVE YOU!!!\r\n";
constexpr const char* kGarbled = "\r\nMESSAGE GARBLED JOHN...NO HELP ARRIVES!!!\r\n";
constexpr const char* kSunk = "DAMAGE TOO MUCH JOHN!!!   YOU'RE SUNK !!!\r\n";

// The devices the sinking check looks at. Sonar and StatusReports are left out, so their state can
// neither sink the submarine nor save it.
constexpr Device kCounted[] = {
    Device::Engines,          Device::TorpedoTubes, Device::MissileSilos,  Device::BallastControls,
    Device::HeadquartersLink, Device::Hatches,      Device::PowerConverter};

class DepthChargeTest : public GameTest {
 protected:
  // Runs one stage and requires it to use up its whole script, so a stage that draws or asks too
  // little fails even when its result is right. The script is added to what is already queued,
  // which lets a test queue draws first and then call attack({}).
  Next run(Next (Game::*stage)(), std::initializer_list<float> draws, const std::string& typed) {
    fp.random.script(draws);
    fp.keys.type(typed);
    const Next next = (game.*stage)();
    EXPECT_TRUE(fp.random.draws.empty()) << "draws left unused";
    EXPECT_TRUE(fp.keys.keys.empty()) << "answers left unread";
    return next;
  }
  Next attack(std::initializer_list<float> draws, const std::string& typed = "") {
    return run(&Game::depthChargeAttack, draws, typed);
  }
  // A ship right beside the submarine: its share is its draw, so the draw is the intensity.
  void shipAlongside() { placeShip(10, 11); }
  // A critical attack that shows the code cut at p = floor(16u) + 1; returns that code.
  std::string critical(float codeDraw, const std::string& typed, Next expected) {
    shipAlongside();
    // In order: the ship's share 0.95, above the last band limit of 0.9; the side; one draw for
    // each of the four bands, which all fail on intensity; and the draw that places the code.
    EXPECT_EQ(attack({0.95F, 0.5F, 0, 0, 0, 0, codeDraw}, typed), expected);
    const std::string sent = takeSent();
    const std::size_t at = sent.find(kCodeLine);
    // Without the code line there is no position to cut from, so the failure is reported here with
    // the text that was sent.
    if (at == std::string::npos) {
      ADD_FAILURE() << "no code line in " << sent;
      return "";
    }
    const std::string code = sent.substr(at + std::string(kCodeLine).size(), 4);
    // The code is taken from the text itself, so this checks its place and length, not its
    // letters. The answer is echoed as typed but without its last character, so typed has to end
    // in a carriage return.
    EXPECT_EQ(sent, kPort + std::string(kCritical) + kCodeLine + code +
                        "\r\n ****\r\nENTER CODE? " + typed.substr(0, typed.size() - 1) +
                        "\r\n\r\n" + (expected == Next::GameLost ? kGarbled : kSaved));
    return code;
  }
};

TEST_F(DepthChargeTest, OnlyShipsInTheNineByNineSquareCountEachByItsDistance) {
  // Ships 5 rows or columns away, and every other kind of cell in the square, draw nothing.
  placeShip(15, 10);
  placeShip(10, 5);
  placeShip(5, 15);
  g.sea.at(9, 9) = CellCode::Island;
  g.sea.at(11, 11) = CellCode::Mine;
  g.sea.at(12, 12) = CellCode::SeaMonster;
  placeHeadquarters(8, 8);
  g.depth = 0;
  EXPECT_EQ(attack({}), Next::SinkingCheck);
  EXPECT_EQ(takeSent(), "\r\nNO SHIPS IN RANGE TO DEPTH CHARGE YOU!!\r\n");

  // The far corners count with d = sqrt(32): 0.7 / 5.66 + 0.7 / 5.66 is 0.247, past no damage.
  quietSea();
  placeShip(14, 14);
  placeShip(6, 6);
  takeSent();
  // After the two shares come the side, the two bands tried (0.247 is above 0.13 but within 0.36),
  // and the device and level of the light damage.
  EXPECT_EQ(attack({0.7F, 0.7F, 0.5F, 0, 0, 0, 0}), Next::SinkingCheck);
  EXPECT_EQ(takeSent(), kPort + std::string(kLight));

  // Row by row: (8, 10) at distance 2 draws before (10, 11) at distance 1, so I = 0.45 + 0.1 is
  // moderate (the other order, 0.05 + 0.9, would be critical).
  quietSea();
  placeShip(10, 11);
  placeShip(8, 10);
  takeSent();
  EXPECT_EQ(attack({0.9F, 0.1F, 0.5F, 0, 0, 0}), Next::ModerateDamage);
  EXPECT_EQ(takeSent(), kPort + std::string(kModerate));
}

TEST_F(DepthChargeTest, FromTheCornerOnlyRowsAndColumnsOneToFiveAreSearched) {
  moveSub(1, 1);
  placeShip(5, 5);   // counts, d = sqrt(32)
  placeShip(1, 20);  // where a square running off the left edge would wrap to
  placeShip(2, 20);
  placeShip(20, 1);
  placeShip(1, 6);
  placeShip(6, 1);
  // One share, the side and one band: 0.5 / 5.66 is 0.088, within the 0.13 of no damage. If
  // another ship counted, it would take the draw meant for the side and the script would no longer
  // fit.
  EXPECT_EQ(attack({0.5F, 0.5F, 0}), Next::SinkingCheck);
  EXPECT_EQ(takeSent(), kPort + std::string(kNoDamage));
}

TEST_F(DepthChargeTest, TheSideIsPortUpToOneHalfInItsOwnColour) {
  door.ansiColorOn();
  shipAlongside();
  EXPECT_EQ(attack({0.1F, 0.5F, 0}), Next::SinkingCheck);
  EXPECT_EQ(takeSent(),
            kRed + "DEPTH CHARGES OFF " + kBlue + "PORT SIDE!!!\r\n" + kCyan + kNoDamage);
  EXPECT_EQ(attack({0.1F, 0.5001F, 0}), Next::SinkingCheck);
  EXPECT_EQ(takeSent(),
            kRed + "DEPTH CHARGES OFF " + kGreen + "STARBOARD SIDE!!!\r\n" + kCyan + kNoDamage);
}

TEST_F(DepthChargeTest, EveryMessageComesInItsOwnColour) {
  door.ansiColorOn();
  const std::string side = kRed + "DEPTH CHARGES OFF " + kBlue + "PORT SIDE!!!\r\n";
  struct Case {
    std::vector<float> draws;
    std::string told;
  } cases[] = {
      {{0.5F, 0}, kCyan + kNoDamage},
      {{0.5F, 0.93F, 0, 0, 0}, kYellow + kLight},
      {{0.5F, 0.93F, 0.97F, 0}, kMagenta + kModerate},
      {{0.5F, 0.93F, 0.97F, 0.98F, 0}, kWhite + kHeavy},
  };
  for (const Case& c : cases) {
    quietSea();
    shipAlongside();
    // An intensity of 0.1 is within every band's limit, so the chance draws alone pick the
    // message: 0.93 misses the 0.92 of no damage, 0.97 misses the 0.96 of light, and 0.98 misses
    // the 0.975 of moderate.
    fp.random.draws = {0.1F};
    fp.random.draws.insert(fp.random.draws.end(), c.draws.begin(), c.draws.end());
    attack({});
    EXPECT_EQ(takeSent(), side + c.told);
  }

  quietSea();
  shipAlongside();
  fp.random.script({0.95F, 0.5F, 0, 0, 0, 0, 0});
  fp.keys.type("\r");
  attack({});
  const std::string sent = takeSent();
  const std::string code = sent.substr(sent.find(kCodeLine) + std::string(kCodeLine).size(), 4);
  EXPECT_EQ(sent, side + "\r\n" + kRed + "DAMAGE CRITICAL!!!!  WE NEED HELP!!!\r\n" + kBlue +
                      kCodeLine + code + "\r\n" + kWhite + " ****\r\n" + kMagenta + "ENTER CODE? " +
                      kCyan + "\r\n" + kYellow + "\r\n\r\n" + kRed +
                      "MESSAGE GARBLED JOHN...NO HELP ARRIVES!!!\r\n");
  quietSea();
  shipAlongside();
  fp.random.script({0.95F, 0.5F, 0, 0, 0, 0, 0});
  // The code draw is 0 again, so the code is the one cut from the text above and now counts as the
  // right answer.
  attack({}, code + "\r");
  EXPECT_NE(takeSent().find("\r\n\r\n" + kGreen + "FAST WORK JOHN!!"), std::string::npos);

  for (Device d : kCounted) g.damageOf(d) = -1;
  EXPECT_EQ(game.sinkingCheck(), Next::GameLost);
  EXPECT_EQ(takeSent(), kRed + kSunk);
  quietSea();
  attack({});
  EXPECT_EQ(takeSent(), "\r\n" + kWhite + "NO SHIPS IN RANGE TO DEPTH CHARGE YOU!!\r\n");
}

// The bands are tried from no damage up to heavy, and each takes its draw even if the intensity
// already rules it out. A band applies when the intensity is at most 0.13, 0.36, 0.6 or 0.9 and
// the draw is at most 0.92, 0.96, 0.975 or 0.983. When all four fail the damage is critical, so
// even 0.01 can get there by four high draws.
TEST_F(DepthChargeTest, EachBandTriedDrawsOnceAndBothLimitsAreInclusive) {
  struct Case {
    float intensity;
    std::vector<float> bandDraws;
    const char* message;
    Next next;
  } cases[] = {
      {0.13F, {0.92F}, kNoDamage, Next::SinkingCheck},
      {0.13F, {0.9201F, 0.96F}, kLight, Next::SinkingCheck},
      {0.1301F, {0, 0}, kLight, Next::SinkingCheck},
      {0.36F, {0.93F, 0.96F}, kLight, Next::SinkingCheck},
      {0.3601F, {0, 0, 0.975F}, kModerate, Next::ModerateDamage},
      {0.6F, {0, 0.97F, 0.975F}, kModerate, Next::ModerateDamage},
      {0.6F, {0, 0, 0.9751F, 0.983F}, kHeavy, Next::HeavyDamage},
      {0.6001F, {0, 0, 0, 0}, kHeavy, Next::HeavyDamage},
      {0.9F, {0, 0, 0, 0.983F}, kHeavy, Next::HeavyDamage},
      {0.01F, {0.93F, 0.97F, 0.98F, 0.9831F}, kCritical, Next::GameLost},
      {0.9001F, {0, 0, 0, 0}, kCritical, Next::GameLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.intensity << " after " << c.bandDraws.size());
    quietSea();
    shipAlongside();
    fp.random.draws = {c.intensity, 0.5F};
    fp.random.draws.insert(fp.random.draws.end(), c.bandDraws.begin(), c.bandDraws.end());
    // The light effects' device and level; the code of the call for help, answered wrong.
    if (c.message == kLight) fp.random.script({0, 0.5F});
    // The rows hold these very pointers, so comparing addresses is enough; a row with its own copy
    // of the text might not match. Moderate and heavy need no extra draws, as their effects come
    // in the next stage.
    if (c.message == kCritical) fp.random.script({0});
    EXPECT_EQ(attack({}, c.message == kCritical ? "\r" : ""), c.next);
    const std::string sent = takeSent();
    // Only the start is compared, because a critical attack goes on with the code and the answer.
    EXPECT_EQ(sent.substr(0, std::string(kPort).size() + std::string(c.message).size()),
              kPort + std::string(c.message));
  }
}

// The device is number floor(9u) + 1, so a draw of 0.5 gives 5, the ballast controls. Its level
// becomes -2v whatever it was before: -10 with v = 0.5 turns into -1, which is a gain, and -3 with
// v = 0 turns into 0.
TEST_F(DepthChargeTest, LightDamageCostsFiftyAndSetsOneDeviceFromItsDraw) {
  struct Case {
    float level, deviceDraw, v;
    Device device;
    float after;
  } cases[] = {
      {-10, 0, 0.5F, Device::Engines, -1},
      {5, 0.999F, 0.999F, Device::PowerConverter, -1.998F},
      {-3, 0.5F, 0, Device::BallastControls, 0},
  };
  for (const Case& c : cases) {
    quietSea();
    shipAlongside();
    g.damageOf(c.device) = c.level;
    g.damageOf(Device::Sonar) = 2;  // an untouched device keeps its level
    EXPECT_EQ(attack({0.2F, 0.5F, 0, 0, c.deviceDraw, c.v}), Next::SinkingCheck);
    EXPECT_FLOAT_EQ(g.damageOf(c.device), c.after);
    EXPECT_EQ(g.damageOf(Device::Sonar), 2);
    EXPECT_EQ(g.power, 5950);
  }
}

// The draws are the power, then a device and a v for each hit. A higher power draw costs less: 0
// takes 75 and 0.999 takes 46. Each hit subtracts 8v from the level, so two hits on the engines
// with 0.5 and 0.75 add up to -4 - 6 = -10.
TEST_F(DepthChargeTest, ModerateDamageCostsFortySixToSeventyFiveAndHitsTwice) {
  struct Case {
    float powerDraw, power;
    float first, v1, second, v2;
    float engines, converter;
  } cases[] = {
      {0, 5925, 0, 0.5F, 0.999F, 0.25F, -4, -2},
      {0.999F, 5954, 0.1F, 0.5F, 0.1F, 0.75F, -10, 0},  // the same device twice
  };
  for (const Case& c : cases) {
    quietSea();
    EXPECT_EQ(run(&Game::moderateDamage, {c.powerDraw, c.first, c.v1, c.second, c.v2}, ""),
              Next::SinkingCheck);
    EXPECT_EQ(takeSent(), "");  // no message of its own
    EXPECT_EQ(g.power, c.power);
    EXPECT_FLOAT_EQ(g.damageOf(Device::Engines), c.engines);
    EXPECT_FLOAT_EQ(g.damageOf(Device::PowerConverter), c.converter);
  }
}

// The first draw sets the power lost, 200 at 0 and 275 at 0.999. The second sets the number of
// hits, four below 0.5 and five from 0.5 on. Each hit then draws a device and a v and subtracts
// 11v, so v = 0.5 costs 5.5.
TEST_F(DepthChargeTest, HeavyDamageCostsTwoHundredToTwoSeventyFiveAndHitsFourOrFiveTimes) {
  EXPECT_EQ(
      run(&Game::heavyDamage, {0, 0.4999F, 0, 0.5F, 0.12F, 0.5F, 0.23F, 0.5F, 0.34F, 0.5F}, ""),
      Next::SinkingCheck);
  EXPECT_EQ(takeSent(), "");
  EXPECT_EQ(g.power, 5800);
  // Devices are numbered from 1 here: the draws 0, 0.12, 0.23 and 0.34 times nine fall in the
  // first four ninths, one device each.
  for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(g.damage[static_cast<std::size_t>(i)], -5.5F) << i;
  EXPECT_EQ(g.damageOf(Device::BallastControls), 0);

  quietSea();
  EXPECT_EQ(
      run(&Game::heavyDamage, {0.999F, 0.5F, 0, 0.5F, 0, 0.5F, 0, 0.5F, 0, 0.5F, 0.999F, 0.5F}, ""),
      Next::SinkingCheck);
  EXPECT_EQ(g.power, 5725);
  // Four of the five hits land on the engines and add up: 4 * -5.5 is -22.
  EXPECT_FLOAT_EQ(g.damageOf(Device::Engines), -22);
  EXPECT_FLOAT_EQ(g.damageOf(Device::PowerConverter), -5.5F);
}

TEST_F(DepthChargeTest, TheCodeIsFourCharactersCutFromTheFirstNineteenOfThePool) {
  std::vector<std::string> codes;
  for (int p = 1; p <= 16; ++p) {
    quietSea();
    // The middle of each sixteenth keeps clear of rounding at its edges: p = 3 gives 0.15625, and
    // floor(2.5) + 1 is 3 again.
    codes.push_back(critical((static_cast<float>(p) - 0.5F) / 16, "\r", Next::GameLost));
  }
  codes.push_back(critical(0.9999F, "\r", Next::GameLost));
  // A draw just under 1 still gives position 16, so the window never starts further on. Sixteen
  // starts of four characters reach character 19.
  EXPECT_EQ(codes[16], codes[15]);
  for (std::size_t i = 0; i + 1 < 16; ++i) {
    // One position on, the window slides by one character.
    EXPECT_EQ(codes[i].substr(1), codes[i + 1].substr(0, 3)) << i + 1;
  }
  for (const std::string& code : codes) {
    for (char ch : code) {
      EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || ch == ',' || ch == '.' || ch == '/') << code;
    }
  }
}

TEST_F(DepthChargeTest, OnlyTheExactCodeBringsHelpAndSmallLettersAreTheSame) {
  const std::string code = critical(0, "\r", Next::GameLost);
  std::string small;
  for (char ch : code) small += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  // Without a letter in the code, the small-letter row would repeat the exact one and prove
  // nothing.
  ASSERT_NE(small, code);
  struct Case {
    std::string typed;
    Next next;
  } cases[] = {
      {code + "\r", Next::HeavyDamage},           {small + "\r", Next::HeavyDamage},
      {" " + code + "\r", Next::GameLost},        {code + " \r", Next::GameLost},
      {code.substr(0, 3) + "\r", Next::GameLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    quietSea();
    critical(0, c.typed, c.next);
  }
}

TEST_F(DepthChargeTest, TheCallForHelpWaitsNinetyTicksBeforeTheStars) {
  std::int64_t codeShownAt = -1, starsShownAt = -1;
  // Runs on each send and notes the clock the first time each text is seen; the -1 marks a text
  // not seen yet, so later sends do not move the time.
  fp.line.onSend = [&](FakeLine& line) {
    if (codeShownAt < 0 && line.sent.find(kCodeLine) != std::string::npos) {
      codeShownAt = fp.clock.ms;
    }
    if (starsShownAt < 0 && line.sent.find("****") != std::string::npos) {
      starsShownAt = fp.clock.ms;
    }
  };
  critical(0, "\r", Next::GameLost);
  ASSERT_GE(codeShownAt, 0);
  ASSERT_GE(starsShownAt, 0);
  // 1193182 / 65536 is about 18.2 ticks a second, so 90 ticks last about 4943 ms. The tolerance
  // leaves room for a clock that counts whole milliseconds.
  const double ticks = static_cast<double>(starsShownAt - codeShownAt) / 1000 * 1193182 / 65536;
  EXPECT_NEAR(ticks, 90, 0.05);
}

TEST_F(DepthChargeTest, WaitSecondsIsEighteenTicksASecondAcrossMidnightToo) {
  struct Case {
    int seconds, hour, minute, second;
    double ticks;
  } cases[] = {{0, 12, 0, 0, 0}, {1, 12, 0, 0, 18}, {5, 23, 59, 58, 90}};
  // At 18 ticks a wait of one second really lasts about 989 ms. The last row starts two seconds
  // before midnight and must still wait its full 90 ticks while the time of day starts again from
  // zero.
  for (const Case& c : cases) {
    fp.clock.set(c.hour, c.minute, c.second);
    const std::int64_t before = fp.clock.ms;
    game.waitSeconds(c.seconds);
    EXPECT_NEAR(static_cast<double>(fp.clock.ms - before) / 1000 * 1193182 / 65536, c.ticks, 0.05)
        << c.seconds;
  }
}

TEST_F(DepthChargeTest, LocallyTheStarsStandUnderTheCode) {
  const std::string code = critical(0, "\r", Next::GameLost);
  int codeRow = 0;
  for (int r = 1; r <= 23; ++r) {
    if (row(r).find(kCodeLine) == 0) codeRow = r;
  }
  ASSERT_GT(codeRow, 0) << screen();
  // The code line is 39 characters long, so offset 39 is where the code begins. On the local
  // screen the stars stand right below it, although the line is sent only one blank before them.
  EXPECT_EQ(row(codeRow).substr(39, 5), code + " ");
  EXPECT_EQ(row(codeRow + 1).substr(0, 44), std::string(39, ' ') + "**** ");
  EXPECT_EQ(row(codeRow + 2).find("ENTER CODE? "), 0U);
}

TEST_F(DepthChargeTest, HelpStillBringsTheHeavyEffectsThatCanSinkTheSub) {
  for (Device d : kCounted) g.damageOf(d) = -1;
  g.damageOf(Device::PowerConverter) = 0;
  // This first attack only serves to learn the code; the sea and the levels are then set up again
  // for the one that is answered correctly.
  const std::string code = critical(0, "\r", Next::GameLost);
  quietSea();
  for (Device d : kCounted) g.damageOf(d) = -1;
  g.damageOf(Device::PowerConverter) = 0;
  critical(0, code + "\r", Next::HeavyDamage);
  EXPECT_EQ(g.power, 6000);  // the effects come with the next stage
  // Lowest power loss and four hits: the first takes the power converter from 0 to -5.5, the other
  // three hit the engines with v = 0 and change nothing. That puts the last counted device below
  // zero.
  fp.random.script({0, 0, 0.999F, 0.5F, 0, 0, 0, 0, 0, 0});
  const Next next = game.step(Next::HeavyDamage);
  EXPECT_EQ(next, Next::SinkingCheck);
  EXPECT_EQ(takeSent(), "");
  EXPECT_EQ(game.step(next), Next::GameLost);
  EXPECT_EQ(takeSent(), kSunk);
  EXPECT_EQ(g.power, 5800);
}

TEST_F(DepthChargeTest, SevenDevicesOutOfActionSinkTheSubAndOneAtZeroKeepsItAfloat) {
  for (Device d : kCounted) g.damageOf(d) = -0.1F;
  g.damageOf(Device::Sonar) = 5;
  g.damageOf(Device::StatusReports) = 5;
  EXPECT_EQ(game.sinkingCheck(), Next::GameLost);
  EXPECT_EQ(takeSent(), kSunk);

  for (Device kept : kCounted) {
    for (Device d : kCounted) g.damageOf(d) = -0.1F;
    g.damageOf(kept) = 0;
    // Eight devices are now below zero and the submarine stays afloat, so the check cannot be a
    // plain count of seven among all devices. A level of exactly 0 does not count as out of
    // action.
    g.damageOf(Device::Sonar) = -5;
    g.damageOf(Device::StatusReports) = -5;
    EXPECT_EQ(game.sinkingCheck(), Next::EnemyManeuver) << static_cast<int>(kept);
    EXPECT_EQ(takeSent(), "");
  }
}

TEST_F(DepthChargeTest, NoShipInRangeStillGoesThroughTheSinkingCheck) {
  for (Device d : kCounted) g.damageOf(d) = -1;
  const Next next = attack({});
  EXPECT_EQ(next, Next::SinkingCheck);
  EXPECT_EQ(game.step(next), Next::GameLost);
  EXPECT_EQ(takeSent(), "\r\nNO SHIPS IN RANGE TO DEPTH CHARGE YOU!!\r\n" + std::string(kSunk));
}

}  // namespace
}  // namespace zeltar::testing
