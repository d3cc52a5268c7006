// The naval game's state: the sea, the submarine's resources and the constant tables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zeltar {

enum class CellCode : std::uint8_t {
  Water = 0,
  Island = 1,
  OwnSub = 2,
  EnemyShip = 3,
  Headquarters = 4,
  Mine = 5,
  SeaMonster = 6,
};

enum class Device : int {
  Engines = 1,
  Sonar = 2,
  TorpedoTubes = 3,
  MissileSilos = 4,
  BallastControls = 5,
  StatusReports = 6,
  HeadquartersLink = 7,
  Hatches = 8,
  PowerConverter = 9,
};

inline constexpr int kSeaSize = 20;
inline constexpr int kDeviceCount = 9;

// The figures the rules tell the player: the orders use them, and so do the instructions.
inline constexpr int kCourses = 8;             // COURSE (1-8)
inline constexpr float kPowerPerCell = 100;    // navigation
inline constexpr float kSafeMovePower = 1000;  // more at once may send the pile critical
inline constexpr float kSonarPower = 50;
inline constexpr float kTorpedoPower = 150;
inline constexpr float kMissilePower = 300;
inline constexpr float kFuelPerCell = 75;        // a missile's flight
inline constexpr float kShallowDepth = 50;       // at this depth or less ships are rammed
inline constexpr float kDeepFiringDepth = 2000;  // from here down, firing is a risk
inline constexpr float kCrushDepth = 3000;       // this depth or more crushes the hull
inline constexpr float kDockingDepth = 51;       // headquarters docks a submarine above it
inline constexpr float kDockingReach = 2;        // cells, in a straight line
inline constexpr int kHeadquartersSupplies = 2;  // resupplies a game
inline constexpr int kRaidReach = 2;             // the raid square reaches two cells each way
inline constexpr float kCrewKeptOnBoard = 10;    // a raid leaves at least these aboard
inline constexpr float kRaidPowerPerMan = 10;    // and as much again at most, drawn
inline constexpr float kFuelPerPower = 3;        // pounds of fuel to one unit of power
inline constexpr std::size_t kHelpCodeLength = 4;

// 20 by 20 cells addressed (row, column), both 1..20.
class SeaGrid {
 public:
  CellCode& at(int row, int col) { return cells_[index(row, col)]; }
  CellCode at(int row, int col) const { return cells_[index(row, col)]; }
  void fill(CellCode code) { cells_.fill(code); }
  static bool inside(int row, int col) {
    return row >= 1 && row <= kSeaSize && col >= 1 && col <= kSeaSize;
  }

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kSeaSize + (col - 1));
  }
  std::array<CellCode, kSeaSize * kSeaSize> cells_{};
};

struct GameState {
  SeaGrid sea;
  float subRow = 0, subCol = 0;
  float depth = 0;
  float power = 0;
  float fuel = 0;
  float torpedoes = 0;
  float missiles = 0;
  float crew = 0;
  float shipsLeft = 0;
  float hqRow = 0, hqCol = 0;
  float hqSupplies = 0;
  float fleetRowStep = 0, fleetColStep = 0;
  float monsterRowStep = 0, monsterColStep = 0;
  std::array<float, kDeviceCount + 1> damage{};  // 1..9; entry 0 unused

  float& damageOf(Device d) { return damage[static_cast<std::size_t>(d)]; }
  float damageOf(Device d) const { return damage[static_cast<std::size_t>(d)]; }
};

// Three-character map symbols by cell code.
inline constexpr std::array<std::string_view, 7> CellSymbols = {
    "   ", "***", "(X)", "\\S/", "!H!", " $ ", "-#-",
};

// Display names by device 1..9 (entry 0 unused), twelve characters each.
inline constexpr std::array<std::string_view, kDeviceCount + 1> DeviceNames = {
    "",
    "ENGINES     ",
    "SONAR       ",
    "TORPEDOS    ",
    "MISSILES    ",
    "MANUEVERING ",
    "STATUS      ",
    "HEADQUARTERS",
    "SABOTAGE    ",
    "CONVERTER   ",
};

struct CourseStep {
  int rowStep;
  int colStep;
};

// Courses 1..8 (entry 0 unused): course 1 points up, then clockwise by 45 degrees.
inline constexpr std::array<CourseStep, 9> CourseTable = {{
    {0, 0},
    {-1, 0},
    {-1, 1},
    {0, 1},
    {1, 1},
    {1, 0},
    {1, -1},
    {0, -1},
    {-1, -1},
}};

// Laid on rows 7..13, columns 7..12 of every new sea; 1 is an island.
inline constexpr int kIslandTop = 7;
inline constexpr int kIslandLeft = 7;
inline constexpr std::array<std::array<std::uint8_t, 6>, 7> IslandBlock = {{
    {0, 1, 1, 1, 0, 0},
    {0, 1, 1, 1, 1, 0},
    {1, 1, 1, 0, 1, 1},
    {1, 1, 0, 0, 0, 1},
    {1, 1, 0, 0, 1, 1},
    {0, 1, 1, 0, 1, 0},
    {0, 0, 1, 0, 0, 0},
}};

}  // namespace zeltar
