/*
 * Checks the decoder that turns terminal bytes into PC-style key presses, where a key is a
 * character, or a NUL and a scan code, with a shift state beside it. The table tests hand their
 * rows to expectCases, which decodes the bytes once in one piece and once byte by byte and
 * compares both results as text. The later tests drive feed, flush, next and deadline with made-up
 * clock values, so nothing sleeps. Finished keys wait in the decoder until drain takes them, while
 * an unfinished sequence stays pending until more bytes or the timeout settle it.
 */
#include "platform/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeltar {
namespace {

KeyPress ch(std::string c) {
  return KeyPress{std::move(c), 0};
}
// The braces build a string of exactly two characters; made from a literal such as "\0;" it would
// end at the NUL and come out empty.
KeyPress scan(int code, int shift = 0) {
  return KeyPress{std::string{'\0', static_cast<char>(code)}, static_cast<std::uint8_t>(shift)};
}
const KeyPress kEscKey = ch("\x1b");

// Takes keys until next has none, so the decoder's queue is empty afterwards and a second call
// shows just what was decoded since.
std::vector<KeyPress> drain(KeyDecoder& d) {
  std::vector<KeyPress> out;
  while (std::optional<KeyPress> k = d.next()) out.push_back(*k);
  return out;
}

// Feeds everything at once, then lets any pending ESC time out.
std::vector<KeyPress> decodeWhole(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes, 0);
  // 1000 is far past the default timeout of 50 ms, so whatever is still pending is settled before
  // the keys are read.
  d.flush(1000);
  return drain(d);
}

// Same bytes one at a time within the timeout: the result must not depend on how reads split.
std::vector<KeyPress> decodeBytewise(std::string_view bytes) {
  KeyDecoder d;
  // Every byte carries the time 0, so the timeout can't pass between two of them and the split is
  // the sole difference from decodeWhole.
  for (std::size_t i = 0; i < bytes.size(); ++i) d.feed(bytes.substr(i, 1), 0);
  d.flush(1000);
  return drain(d);
}

// Turns keys into text so that a failed comparison can be read: Up comes out as "{0 72 shift 0} ".
std::string show(const std::vector<KeyPress>& keys) {
  std::string s;
  for (const KeyPress& k : keys) {
    s += "{";
    // The bytes are taken as unsigned so that codes above 0x7F print as positive numbers: 0x9B
    // gives 155, where a signed char would give -101.
    for (unsigned char c : k.chars) s += std::to_string(c) + " ";
    s += "shift " + std::to_string(k.shift) + "} ";
  }
  return s;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<KeyPress> keys;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(decodeWhole(c.bytes)), show(c.keys)) << c.what;
    EXPECT_EQ(show(decodeBytewise(c.bytes)), show(c.keys)) << c.what << " (byte by byte)";
  }
}

// The NUL row needs std::string(1, '\0'), as a plain literal would arrive as no bytes at all. Its
// key has shift state 4, which is Ctrl.
TEST(KeyDecoder, PlainBytes) {
  expectCases({
      {"letter", "a", {ch("a")}},
      {"several letters", "Hi!", {ch("H"), ch("i"), ch("!")}},
      {"Enter", "\r", {ch("\r")}},
      {"line feed stays", "\n", {ch("\n")}},
      {"DEL is backspace", "\x7f", {ch("\b")}},
      {"Ctrl-H is backspace", "\b", {ch("\b")}},
      {"Tab", "\t", {ch("\t")}},
      {"Ctrl-C", "\x03", {ch("\x03")}},
      {"NUL is Ctrl-@ as the PC gives it", std::string(1, '\0'), {scan(0x03, 4)}},
  });
}

// The modifier in a sequence is one more than a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. In
// the result Shift is 3, Ctrl 4 and Alt 8. So 7 is 6 + 1, Alt and Ctrl, giving shift state 12; 6
// is 5 + 1, Ctrl and Shift, giving 7. One scan code has to be chosen where several are held: Alt
// goes before Ctrl, and Ctrl before Shift.
TEST(KeyDecoder, FunctionKeys) {
  expectCases({
      {"xterm F1", "\x1bOP", {scan(0x3B)}},
      {"xterm F2", "\x1bOQ", {scan(0x3C)}},
      {"xterm F4", "\x1bOS", {scan(0x3E)}},
      {"rxvt F1", "\x1b[11~", {scan(0x3B)}},
      {"rxvt F4", "\x1b[14~", {scan(0x3E)}},
      {"F5", "\x1b[15~", {scan(0x3F)}},
      {"F6", "\x1b[17~", {scan(0x40)}},
      {"F7", "\x1b[18~", {scan(0x41)}},
      {"F8", "\x1b[19~", {scan(0x42)}},
      {"F9", "\x1b[20~", {scan(0x43)}},
      {"F10", "\x1b[21~", {scan(0x44)}},
      {"F11", "\x1b[23~", {scan(0x85)}},
      {"F12", "\x1b[24~", {scan(0x86)}},
      {"Linux F1", "\x1b[[A", {scan(0x3B)}},
      {"Linux F2", "\x1b[[B", {scan(0x3C)}},
      {"Linux F5", "\x1b[[E", {scan(0x3F)}},
      {"Shift-F1", "\x1b[1;2P", {scan(0x54, 3)}},
      {"Shift-F2", "\x1b[1;2Q", {scan(0x55, 3)}},
      {"Ctrl-F2", "\x1b[1;5Q", {scan(0x5F, 4)}},
      {"Alt-F2", "\x1b[1;3Q", {scan(0x69, 8)}},
      {"Shift-F2, modifier after SS3", "\x1bO2Q", {scan(0x55, 3)}},
      {"Shift-F7", "\x1b[18;2~", {scan(0x5A, 3)}},
      {"Shift-F10", "\x1b[21;2~", {scan(0x5D, 3)}},
      {"Ctrl-F10", "\x1b[21;5~", {scan(0x67, 4)}},
      {"Alt-F10", "\x1b[21;3~", {scan(0x71, 8)}},
      {"Shift-F11", "\x1b[23;2~", {scan(0x87, 3)}},
      {"Alt-F12", "\x1b[24;3~", {scan(0x8C, 8)}},
      {"Ctrl-Alt-F2: Alt decides the code", "\x1b[1;7Q", {scan(0x69, 12)}},
      {"Ctrl-Shift-F2: Ctrl decides the code", "\x1b[1;6Q", {scan(0x5F, 7)}},
      {"Meta-F1 counts as Alt", "\x1b[1;9P", {scan(0x68, 8)}},
      {"modifier 1 is none", "\x1b[21;1~", {scan(0x44)}},
  });
}

// Several terminals' sequences for one key must end in the same scan code: Home is 0x47 from four
// of them. With Shift, Up keeps its code and differs in the shift state alone, whereas the Ctrl
// and Alt rows have codes of their own. The last row shows that a finished sequence leaves nothing
// behind to disturb the next.
TEST(KeyDecoder, CursorAndEditingKeys) {
  expectCases({
      {"Up", "\x1b[A", {scan(0x48)}},
      {"Down", "\x1b[B", {scan(0x50)}},
      {"Right", "\x1b[C", {scan(0x4D)}},
      {"Left", "\x1b[D", {scan(0x4B)}},
      {"Up, application mode", "\x1bOA", {scan(0x48)}},
      {"Left, application mode", "\x1bOD", {scan(0x4B)}},
      {"xterm Home", "\x1b[H", {scan(0x47)}},
      {"xterm End", "\x1b[F", {scan(0x4F)}},
      {"Home, application mode", "\x1bOH", {scan(0x47)}},
      {"tmux Home", "\x1b[1~", {scan(0x47)}},
      {"tmux End", "\x1b[4~", {scan(0x4F)}},
      {"rxvt Home", "\x1b[7~", {scan(0x47)}},
      {"Ins", "\x1b[2~", {scan(0x52)}},
      {"Del", "\x1b[3~", {scan(0x53)}},
      {"PgUp", "\x1b[5~", {scan(0x49)}},
      {"PgDn", "\x1b[6~", {scan(0x51)}},
      {"Shift-Tab", "\x1b[Z", {scan(0x0F, 3)}},
      {"Shift-Up keeps the code", "\x1b[1;2A", {scan(0x48, 3)}},
      {"Ctrl-Right", "\x1b[1;5C", {scan(0x74, 4)}},
      {"Ctrl-Home", "\x1b[1;5H", {scan(0x77, 4)}},
      {"Alt-Left", "\x1b[1;3D", {scan(0x9B, 8)}},
      {"Ctrl-Del", "\x1b[3;5~", {scan(0x93, 4)}},
      {"Alt-PgDn", "\x1b[6;3~", {scan(0xA1, 8)}},
      {"keys back to back", "\x1b[A\x1bOPx", {scan(0x48), scan(0x3B), ch("x")}},
  });
}

// ESC and a letter make one Alt key; small and capital share the scan code, and the capital adds
// Shift, 8 + 3 = 11. Before a digit, Enter or another ESC it is a key of its own. "ESC O" also
// opens function-key sequences, so it becomes Alt-Shift-O after the timeout. The literals are
// split before d, D, A and 1 because a hex escape would take those characters in as further
// digits.
TEST(KeyDecoder, AltLettersAndEsc) {
  expectCases({
      {"Alt-d",
       "\x1b"
       "d",
       {scan(0x20, 8)}},
      {"Alt-Shift-D",
       "\x1b"
       "D",
       {scan(0x20, 11)}},
      {"Alt-q", "\x1bq", {scan(0x10, 8)}},
      {"Alt-m", "\x1bm", {scan(0x32, 8)}},
      {"Alt-z", "\x1bz", {scan(0x2C, 8)}},
      {"Alt-Shift-A",
       "\x1b"
       "A",
       {scan(0x1E, 11)}},
      {"lone Esc", "\x1b", {kEscKey}},
      {"Esc twice", "\x1b\x1b", {kEscKey, kEscKey}},
      {"Esc then Alt-d",
       "\x1b\x1b"
       "d",
       {kEscKey, scan(0x20, 8)}},
      {"Esc then a digit",
       "\x1b"
       "1",
       {kEscKey, ch("1")}},
      {"Esc then Enter", "\x1b\r", {kEscKey, ch("\r")}},
      {"ESC O alone is Alt-Shift-O", "\x1bO", {scan(0x18, 11)}},
  });
}

// A character with no CP437 glyph and a malformed sequence both give no key. The x behind most of
// these shows that the decoder is ready again at once and doesn't eat the byte after. A sequence
// cut short gives way to the byte that cut it: after a lone lead byte, ESC [ A is still Up.
TEST(KeyDecoder, Utf8BecomesCp437OrNothing) {
  expectCases({
      {"a umlaut", "\xc3\xa4", {ch("\x84")}},
      {"e acute", "\xc3\xa9", {ch("\x82")}},
      {"capital C cedilla", "\xc3\x87", {ch("\x80")}},
      {"sharp s", "\xc3\x9f", {ch("\xe1")}},
      {"y diaeresis, last of Latin-1", "\xc3\xbf", {ch("\x98")}},
      {"no-break space", "\xc2\xa0", {ch("\xff")}},
      {"pound", "\xc2\xa3", {ch("\x9c")}},
      {"A grave has no CP437 glyph", "\xc3\x80x", {ch("x")}},
      {"euro has none",
       "\xe2\x82\xac"
       "x",
       {ch("x")}},
      {"emoji has none",
       "\xf0\x9f\x98\x80"
       "x",
       {ch("x")}},
      {"C1 control U+0080 is dropped", "\xc2\x80x", {ch("x")}},
      {"stray continuation", "\x80x", {ch("x")}},
      {"raw Latin-1 byte", "\xe4x", {ch("x")}},
      {"overlong two bytes", "\xc0\x80x", {ch("x")}},
      {"overlong three bytes", "\xe0\x80\x80x", {ch("x")}},
      {"surrogate", "\xed\xa0\x80x", {ch("x")}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80x", {ch("x")}},
      {"cut short by an ASCII byte", "\xc3x", {ch("x")}},
      {"cut short by ESC", "\xc3\x1b[A", {scan(0x48)}},
      {"cut short at the end", "\xe2\x82", {}},
  });
}

// The x at the end must come out alone: had a sequence been given up halfway, its remaining bytes
// would show up as typed characters. Length makes no difference, as the row with 100 digits shows,
// and "0021" isn't read as 21, which would be F10. A control byte or ESC does break a sequence
// off, and then counts as a key or starts a new sequence.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  expectCases({
      {"unknown tilde key", "\x1b[99~x", {ch("x")}},
      {"bracketed paste start", "\x1b[200~x", {ch("x")}},
      {"private mode report", "\x1b[?1;2cx", {ch("x")}},
      {"focus in", "\x1b[Ix", {ch("x")}},
      {"three parameters", "\x1b[1;2;3Ax", {ch("x")}},
      {"sub-parameter", "\x1b[1:2Ax", {ch("x")}},
      {"intermediate byte", "\x1b[1 qx", {ch("x")}},
      {"key number before a letter", "\x1b[5Ax", {ch("x")}},
      {"modifier out of range", "\x1b[1;99Ax", {ch("x")}},
      {"modifier zero", "\x1b[1;0Ax", {ch("x")}},
      {"four-digit parameter", "\x1b[0021~x", {ch("x")}},
      {"unknown SS3 key", "\x1bOxy", {ch("y")}},
      {"unknown Linux key", "\x1b[[Zx", {ch("x")}},
      {"tilde without a number", "\x1b[~x", {ch("x")}},
      {"longer than the cap, up to its final byte",
       "\x1b[" + std::string(100, '1') + "~x",
       {ch("x")}},
      {"cut by a control byte, which then counts", "\x1b[1\rx", {ch("\r"), ch("x")}},
      {"cut by ESC, which starts anew", "\x1b[1;\x1b[B", {scan(0x50)}},
      {"SS3 cut by a control byte", "\x1bO\t", {ch("\t")}},
      {"Linux prefix cut", "\x1b[[\rx", {ch("\r"), ch("x")}},
      {"CSI prefix timing out", "\x1b[", {}},
      {"CSI with parameters timing out", "\x1b[1;5", {}},
  });
}

// The deadline is the time of the byte plus 50 ms, 1000 + 50 = 1050. It is inclusive: a flush at
// 1049 changes nothing, and one at 1050 releases the Esc and clears the deadline.
TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  EXPECT_FALSE(d.deadline());
  d.feed("\x1b", 1000);
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 1050);
  d.flush(1049);
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.deadline());
  d.flush(1050);
  EXPECT_EQ(show(drain(d)), show({kEscKey}));
  EXPECT_FALSE(d.deadline());
}

// At 49 ms the deadline of 50 hasn't come, so both bytes make one Alt-d.
TEST(KeyDecoder, ByteJustInsideTheTimeoutJoinsTheEsc) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("d", 49);
  EXPECT_EQ(show(drain(d)), show({scan(0x20, 8)}));
}

TEST(KeyDecoder, ByteAtTheTimeoutFollowsALoneEsc) {
  // No flush in between: feed itself notices the timeout passed.
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("d", 50);
  EXPECT_EQ(show(drain(d)), show({kEscKey, ch("d")}));
  EXPECT_FALSE(d.deadline());
}

// Each byte moves the deadline on: the one at 40 sets 90, the one at 89 sets 139, and the last, at
// 138, is still in time. The sequence takes 138 ms in all, yet comes out as F10 because no single
// gap reaches 50.
TEST(KeyDecoder, TimeoutCountsFromTheLastByteOfASequence) {
  KeyDecoder d;
  d.feed("\x1b[", 0);
  d.feed("2", 40);
  EXPECT_EQ(*d.deadline(), 90);
  d.feed("1", 89);
  d.feed("~", 138);
  EXPECT_EQ(show(drain(d)), show({scan(0x44)}));
  EXPECT_FALSE(d.deadline());
}

// Unlike a lone ESC, a sequence given up after its bracket yields no key, not even Esc, so the
// late A is the sole result.
TEST(KeyDecoder, TimedOutPrefixDoesNotSwallowWhatFollows) {
  KeyDecoder d;
  d.feed("\x1b[1", 0);
  d.feed("A", 50);  // too late to finish ESC [ 1 A: a plain A
  EXPECT_EQ(show(drain(d)), show({ch("A")}));
}

TEST(KeyDecoder, TimeoutIsConfigurable) {
  KeyDecoder d(200);
  d.feed("\x1b", 0);
  EXPECT_EQ(*d.deadline(), 200);
  // A flush before the deadline must leave the ESC pending, or the d fed at the same moment
  // couldn't join it as Alt-d.
  d.flush(199);
  EXPECT_FALSE(d.next());
  d.feed("d", 199);
  EXPECT_EQ(show(drain(d)), show({scan(0x20, 8)}));
}

}  // namespace
}  // namespace zeltar
