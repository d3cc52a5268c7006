/*
 * Checks the two encodings of the monitor protocol: key presses as a byte stream that may arrive
 * in pieces, and node information as one line of tab-separated fields.
 */
#include "platform/monitor/monitor_protocol.h"

#include <gtest/gtest.h>

namespace zeltar::monitor {
namespace {

TEST(MonitorProtocol, KeysComeWholeHoweverTheBytesAreSplit) {
  const KeyPress keys[] = {{"a", 0},
                           {std::string("\0\x44", 2), 0},
                           {"\x1b", 0},
                           {std::string("\0\x20", 2), 8},
                           {std::string("\0", 1), 0}};
  std::string stream;
  for (const KeyPress& k : keys) stream += encodeKey(k);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string buffer = stream.substr(0, cut);
    std::deque<KeyPress> got;
    // A key cut short is no error: decodeKeys returns true and leaves its bytes in the buffer for
    // the next call to complete.
    ASSERT_TRUE(decodeKeys(buffer, got));
    buffer += stream.substr(cut);
    ASSERT_TRUE(decodeKeys(buffer, got));
    EXPECT_TRUE(buffer.empty());
    // Fatal, because the loop below indexes keys by the size of got.
    ASSERT_EQ(got.size(), std::size(keys)) << cut;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], keys[i]) << cut;
  }
  // A key of no bytes or of three encodes to nothing at all.
  EXPECT_EQ(encodeKey({"", 0}), "");
  EXPECT_EQ(encodeKey({"abc", 0}), "");
}

TEST(MonitorProtocol, AnythingButKeysIsRefused) {
  for (const std::string& bad :
       {std::string("\0a", 2), std::string("\3abc"), std::string("watch\n")}) {
    std::string buffer = bad;
    std::deque<KeyPress> got;
    EXPECT_FALSE(decodeKeys(buffer, got));
  }
}

TEST(MonitorProtocol, NodeLinesRoundTripAndOddOnesAreRefused) {
  // The name holds the field separator and the line end. Tab, CR and LF each come back as a blank,
  // hence the two blanks after SMITH below.
  const NodeInfo info{"3", "JOHN\tSMITH\r\n", " 28", 1766563200};
  const std::string line = encodeInfo(info);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line whatever the name holds";
  const std::optional<NodeInfo> back =
      decodeInfo(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (NodeInfo{"3", "JOHN SMITH  ", " 28", 1766563200}));
  // In turn: nothing, a field too few, a last field that is no number, an empty node and a field
  // too many.
  for (const char* bad : {"", "3\tJ\t28", "3\tJ\t28\tsoon", "\tJ\t28\t1", "3\tJ\t28\t1\tx"}) {
    EXPECT_FALSE(decodeInfo(bad)) << bad;
  }
}

}  // namespace
}  // namespace zeltar::monitor
