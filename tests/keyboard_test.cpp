/*
 * Checks the keyboard that sits between a source of keys and the door, sorting what it reads into
 * ordinary keys and hot keys, here called traps. A trap has to be defined and then switched on
 * before its key is held back. pollKey hands out ordinary keys and takeTrap the ids of the hot
 * keys pressed; each keeps for the other what it comes across while reading. Most tests use a
 * listed source, and the last puts a real decoder behind the keyboard to join terminal bytes to
 * traps.
 */
#include "platform/keys/keyboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/keys/key_decoder.h"

namespace zeltar {
namespace {

// Hands out a fixed list of keys; more can be added between polls.
class ListedKeys : public KeySource {
 public:
  void add(KeyPress k) { keys_.push_back(std::move(k)); }
  // No value means that no key is there at present, not that the source has ended: tests add keys
  // after it has run dry.
  std::optional<KeyPress> readKey() override {
    if (keys_.empty()) return std::nullopt;
    KeyPress k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  std::deque<KeyPress> keys_;
};

KeyPress scan(int code, int shift = 0) {
  return KeyPress{std::string{'\0', static_cast<char>(code)}, static_cast<std::uint8_t>(shift)};
}
std::string scanText(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

enum TrapId { AltD = 1, AltShiftD, AltCapsD, ChatF7, ReturnF10, StatusF2 };

// The door's traps, in the order it arms them.
void armDoorTraps(Keyboard& kb) {
  // A trap is a shift state and a scan code, and both have to match exactly. That is why Alt-D
  // needs three: with Alt alone (8), with Shift as well (8 + 3 = 11), and with Caps Lock on (64 +
  // 8 = 72).
  kb.defineTrap(AltD, {kShiftAlt, kScanD});
  kb.defineTrap(AltShiftD, {kShiftAlt | kShiftEither, kScanD});
  kb.defineTrap(AltCapsD, {kShiftCapsLock | kShiftAlt, kScanD});
  kb.defineTrap(ChatF7, {0, kScanF7});
  kb.defineTrap(ReturnF10, {0, kScanF10});
  kb.defineTrap(StatusF2, {0, kScanF2});
  for (int id : {AltD, AltShiftD, AltCapsD, ChatF7, ReturnF10, StatusF2}) kb.setTrap(id, true);
}

// A flood while the door takes no keys: the type-ahead stops at its bound, hot keys still count.
TEST(Keyboard, AFloodKeepsItsBoundAndTheHotKeyBehindIt) {
  ListedKeys source;
  Keyboard kb(source);
  armDoorTraps(kb);
  // The 1000 keys past the bound are to be dropped, while the F10 after them must still be
  // noticed.
  for (std::size_t i = 0; i < Keyboard::kMaxQueuedKeys + 1000; ++i) source.add({"x", 0});
  source.add(scan(kScanF10));
  for (int i = 0; i < 1000; ++i) source.add(scan(kScanF2));
  EXPECT_TRUE(kb.trapPending());
  std::size_t kept = 0;
  while (!kb.pollKey().empty()) ++kept;
  EXPECT_EQ(kept, Keyboard::kMaxQueuedKeys);
  // F10 was pressed before the flood of F2, so it comes out first and isn't pushed out when the
  // trap queue fills.
  EXPECT_EQ(kb.takeTrap(), ReturnF10);
  // Counting starts at 1 for the F10 already taken, so the total is what the trap queue held.
  std::size_t traps = 1;
  while (kb.takeTrap()) ++traps;
  EXPECT_EQ(traps, Keyboard::kMaxQueuedTraps);
  // Room again once the door has taken them.
  source.add({"y", 0});
  EXPECT_EQ(kb.pollKey(), "y");
}

TEST(Keyboard, TrappedKeysNeverReachPollKey) {
  ListedKeys source;
  Keyboard kb(source);
  armDoorTraps(kb);
  source.add({"a", 0});
  source.add(scan(kScanF10));
  source.add(scan(kScanD, 8));
  source.add({"b", 0});
  source.add(scan(kScanD, 11));
  source.add(scan(kScanD, 72));
  source.add(scan(kScanF2));
  source.add(scan(kScanF7));

  EXPECT_EQ(kb.pollKey(), "a");
  // Two hot keys lie between a and b in the source; pollKey passes over them instead of answering
  // that there is no key.
  EXPECT_EQ(kb.pollKey(), "b");
  EXPECT_EQ(kb.pollKey(), "");
  std::vector<int> fired;
  while (std::optional<int> id = kb.takeTrap()) fired.push_back(*id);
  // Traps are kept in the order their keys were pressed, not in the order they were defined: F2
  // comes before F7 here.
  EXPECT_EQ(fired, (std::vector<int>{ReturnF10, AltD, AltShiftD, AltCapsD, StatusF2, ChatF7}));
  EXPECT_FALSE(kb.takeTrap());
}

TEST(Keyboard, UntrappedKeysComeThroughWhole) {
  ListedKeys source;
  Keyboard kb(source);
  armDoorTraps(kb);
  // Same scan codes with another shift state, other function keys, and plain letters.
  source.add(scan(kScanD, 0));  // D's scan code without Alt
  source.add(scan(kScanD, kShiftCtrl));
  // F10 with Alt or Shift arrives under another scan code than plain F10, so its trap doesn't
  // match.
  source.add(scan(0x71, kShiftAlt));     // Alt-F10
  source.add(scan(0x5D, kShiftEither));  // Shift-F10
  source.add(scan(kScanF1));
  source.add({"d", 0});
  source.add({"D", 0});
  // pollKey returns the characters without the shift state, so the first two keys, though pressed
  // differently, read the same.
  for (const std::string& want :
       {scanText(kScanD), scanText(kScanD), scanText(0x71), scanText(0x5D), scanText(kScanF1),
        std::string("d"), std::string("D")}) {
    EXPECT_EQ(kb.pollKey(), want);
  }
  EXPECT_EQ(kb.pollKey(), "");
  EXPECT_FALSE(kb.takeTrap());
}

TEST(Keyboard, SwitchedOffTrapLetsItsKeyThrough) {
  ListedKeys source;
  Keyboard kb(source);
  armDoorTraps(kb);
  kb.setTrap(ChatF7, false);  // as in a LOCAL session
  source.add(scan(kScanF7));
  EXPECT_EQ(kb.pollKey(), scanText(kScanF7));
  EXPECT_FALSE(kb.takeTrap());

  // Switching a trap off keeps its definition, so setTrap alone brings it back.
  kb.setTrap(ChatF7, true);
  source.add(scan(kScanF7));
  EXPECT_EQ(kb.pollKey(), "");
  EXPECT_EQ(kb.takeTrap(), ChatF7);

  kb.setTrap(ChatF7, false);
  source.add(scan(kScanF7));
  EXPECT_EQ(kb.pollKey(), scanText(kScanF7));
  EXPECT_FALSE(kb.takeTrap());
}

TEST(Keyboard, DefinedTrapStartsOffAndRedefiningReplacesIt) {
  ListedKeys source;
  Keyboard kb(source);
  kb.defineTrap(ReturnF10, {0, kScanF10});
  source.add(scan(kScanF10));
  EXPECT_EQ(kb.pollKey(), scanText(kScanF10));

  kb.setTrap(ReturnF10, true);
  kb.defineTrap(ReturnF10, {0, kScanF2});  // replaced, and off again
  kb.setTrap(ReturnF10, true);
  source.add(scan(kScanF10));
  source.add(scan(kScanF2));
  // After the redefinition F10 is an ordinary key again, and F2 reports the id ReturnF10, as the
  // id stays with the trap and not with the key.
  EXPECT_EQ(kb.pollKey(), scanText(kScanF10));
  EXPECT_EQ(kb.pollKey(), "");
  EXPECT_EQ(kb.takeTrap(), ReturnF10);
}

TEST(Keyboard, TrapsSeenWhileWaitingForTrapsLeaveKeysQueued) {
  ListedKeys source;
  Keyboard kb(source);
  armDoorTraps(kb);
  source.add({"x", 0});
  source.add(scan(kScanF2));
  // takeTrap has to read past the x to reach F2, and must keep the x for pollKey.
  EXPECT_EQ(kb.takeTrap(), StatusF2);
  EXPECT_EQ(kb.pollKey(), "x");
}

// A decoder behind the keyboard, as the real terminal has one.
class DecodedBytes : public KeySource {
 public:
  explicit DecodedBytes(std::string_view bytes) {
    // Feeding and flushing in the constructor settles a sequence left open at the end, so all keys
    // are ready before the first readKey.
    decoder_.feed(bytes, 0);
    decoder_.flush(1000);
  }
  std::optional<KeyPress> readKey() override { return decoder_.next(); }

 private:
  KeyDecoder decoder_;
};

TEST(Keyboard, TerminalBytesForTheSysopKeysHitTheirTraps) {
  struct Case {
    const char* what;
    const char* bytes;
    int trap;
  } cases[] = {
      {"Alt-d",
       "\x1b"
       "d",
       AltD},
      {"Alt-Shift-D",
       "\x1b"
       "D",
       AltShiftD},
      {"F10", "\x1b[21~", ReturnF10},
      {"F7", "\x1b[18~", ChatF7},
      {"F2, xterm", "\x1bOQ", StatusF2},
      {"F2, Linux console", "\x1b[[B", StatusF2},
  };
  for (const Case& c : cases) {
    DecodedBytes source(c.bytes);
    Keyboard kb(source);
    armDoorTraps(kb);
    // Reading the key here must give nothing, yet leave its trap behind for the next line.
    EXPECT_EQ(kb.pollKey(), "") << c.what;
    EXPECT_EQ(kb.takeTrap(), c.trap) << c.what;
  }
  // Modified forms of the same keys are ordinary keys.
  for (const char* bytes : {"\x1b[21;2~", "\x1b[1;3Q", "\x1b[18;5~"}) {
    DecodedBytes source(bytes);
    Keyboard kb(source);
    armDoorTraps(kb);
    // The message starts after the ESC, so a failure doesn't send a live escape sequence to the
    // terminal.
    EXPECT_NE(kb.pollKey(), "") << bytes + 1;
    EXPECT_FALSE(kb.takeTrap()) << bytes + 1;
  }
}

}  // namespace
}  // namespace zeltar
