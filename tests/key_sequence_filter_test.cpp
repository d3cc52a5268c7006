/*
 * Checks a filter that is asked about input bytes one at a time and swallows those belonging to a
 * key's escape sequence, leaving the caller's own typing. It holds the state of a sequence between
 * calls, so the helper keeps one filter for a whole input. Time comes in as a number with each
 * byte, which lets the tests place bytes on either side of the timeout.
 */
#include "platform/line/key_sequence_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeltar {
namespace {

// Bytes with the milliseconds each arrives at; the bytes the filter lets through.
struct Timed {
  std::string bytes;
  std::int64_t atMs;
};

std::string kept(const std::vector<Timed>& input) {
  KeySequenceFilter filter;
  std::string out;
  for (const Timed& t : input) {
    for (char c : t.bytes) {
      // swallow must see each byte once and in order, since its answer depends on the bytes
      // before; true means the byte belongs to a key and is dropped.
      if (!filter.swallow(static_cast<unsigned char>(c), t.atMs)) out.push_back(c);
    }
  }
  return out;
}

TEST(KeySequenceFilter, KeysAreTakenWholeHoweverTheReadsSplitThem) {
  struct Case {
    const char* what;
    std::vector<Timed> input;
    std::string kept;
  };
  const Case cases[] = {
      {"an arrow", {{"1\x1b[A2", 0}}, "12"},
      {"an arrow in application mode", {{"\x1bOB", 0}}, ""},
      {"F7 split over three reads", {{"\x1b", 0}, {"[1", 10}, {"8~x", 20}}, "x"},
      {"parameters and an intermediate", {{"\x1b[1;5 Qa", 0}}, "a"},
      {"a parameter after an intermediate ends it", {{"\x1b[ 5", 0}}, "5"},
      {"Enter in the middle ends it and counts", {{"\x1b[1\r", 0}}, "\r"},
      {"DEL in the middle counts", {{"\x1b[\x7f", 0}}, "\x7f"},
      {"ESC then a letter: the letter is the caller's", {{"\x1bx", 0}}, "x"},
      {"two sequences back to back", {{"\x1b[A\x1b[B9", 0}}, "9"},
      {"ESC ESC [ A", {{"\x1b\x1b[A", 0}}, ""},
      // The boundary: 49 ms after the last byte the sequence goes on; at 50 it was given up.
      {"a byte 49 ms later still belongs", {{"\x1b", 0}, {"[", 49}, {"A", 98}}, ""},
      {"a byte 50 ms later is the caller's", {{"\x1b", 0}, {"[A", 50}}, "[A"},
      {"a byte 50 ms after the bracket", {{"\x1b[", 0}, {"A", 50}}, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(kept(c.input), c.kept) << c.what;
}

// The deadline follows the last byte: 100 + 50 = 150, then 120 + 50 = 170. Expiring at 169 does
// nothing; at 170 the sequence is given up, so the A at 171 is ordinary input, while the A at 202
// ends a sequence in time and is swallowed.
TEST(KeySequenceFilter, ADeadlineOnlyWhileASequenceIsUnderWay) {
  KeySequenceFilter filter;
  EXPECT_FALSE(filter.deadline());
  EXPECT_FALSE(filter.swallow('a', 100));
  EXPECT_FALSE(filter.deadline()) << "no wake-up while nothing is due";
  EXPECT_TRUE(filter.swallow(0x1b, 100));
  EXPECT_EQ(filter.deadline(), 150);
  EXPECT_TRUE(filter.swallow('[', 120));
  EXPECT_EQ(filter.deadline(), 170) << "counted from the last byte";
  filter.expire(169);
  EXPECT_EQ(filter.deadline(), 170);
  filter.expire(170);
  EXPECT_FALSE(filter.deadline());
  EXPECT_FALSE(filter.swallow('A', 171));
  EXPECT_TRUE(filter.swallow(0x1b, 200));
  EXPECT_TRUE(filter.swallow('[', 201));
  EXPECT_TRUE(filter.swallow('A', 202));
  EXPECT_FALSE(filter.deadline()) << "a finished key leaves nothing due";
}

}  // namespace
}  // namespace zeltar
