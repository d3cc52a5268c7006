#include "platform/line/line_description.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zeltar {
namespace {

TEST(ParseLineDescription, ReadsPortSpeedAndFrame) {
  struct Case {
    const char* description;
    const char* device;
    long speed;
    char parity;
    int dataBits;
    int stopBits;
  } cases[] = {
      {"COM2:2400,N,8,1,CS,DS,CD", "/dev/ttyS1", 2400, 'N', 8, 1},
      {"COM1:19200,E,7,1,CS,DS,CD", "/dev/ttyS0", 19200, 'E', 7, 1},
      {"COM12:300,O,5,2", "/dev/ttyS11", 300, 'O', 5, 2},
      {"COM2:,N,8,1,CS,DS,CD", "/dev/ttyS1", 0, 'N', 8, 1},
      {"COM1:50,N,6,1,CS0,DS1000,CD", "/dev/ttyS0", 50, 'N', 6, 1},
      {"COM1:4000000,N,8,1", "/dev/ttyS0", 4000000, 'N', 8, 1},
      {"/dev/pts/3:9600,N,8,1", "/dev/pts/3", 9600, 'N', 8, 1},
      {"/dev/serial/by-path/pci-0000:00:16.3:1200,E,7,1,CS,DS,CD",
       "/dev/serial/by-path/pci-0000:00:16.3", 1200, 'E', 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    LineSettings s = parseLineDescription(c.description);
    EXPECT_EQ(s.device, c.device);
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.dataBits, c.dataBits);
    EXPECT_EQ(s.stopBits, c.stopBits);
  }
}

TEST(ParseLineDescription, RejectsMalformed) {
  const char* cases[] = {
      "COM2",
      "COM0:2400,N,8,1",
      "COMX:2400,N,8,1",
      "COM:2400,N,8,1",
      "LPT1:2400,N,8,1",
      "com1:2400,N,8,1",
      ":2400,N,8,1",
      "COM-1:2400,N,8,1",
      "COM1:2401,N,8,1",
      "COM1:56000,N,8,1",
      "COM1: 2400,N,8,1",
      "COM1:2400",
      "COM1:2400,N,8",
      "COM1:2400,S,8,1",
      "COM1:2400,n,8,1",
      "COM1:2400,N,9,1",
      "COM1:2400,N,4,1",
      "COM1:2400,N,8,3",
      "COM1:2400,N,8,0",
      "COM1:2400,N,8,1,RS",
      "COM1:2400,N,8,1,CSx",
      "COM1:2400,N,8,1,",
      "COM99999999999999999999:2400,N,8,1",
      "COM1:99999999999999999999,N,8,1",
  };
  for (const char* c : cases) {
    EXPECT_THROW(parseLineDescription(c), PlatformFailure) << c;
  }
}

TEST(TermiosSpeed, KnowsTheStandardSpeedsOnly) {
  EXPECT_EQ(termiosSpeed(50), B50);
  EXPECT_EQ(termiosSpeed(2400), B2400);
  EXPECT_EQ(termiosSpeed(115200), B115200);
  EXPECT_EQ(termiosSpeed(4000000), B4000000);
  EXPECT_FALSE(termiosSpeed(0));
  EXPECT_FALSE(termiosSpeed(14400));
  EXPECT_FALSE(termiosSpeed(4000001));
}

}  // namespace
}  // namespace zeltar

namespace zeltar {
namespace {

TEST(ParseConnectTarget, PortsHostsAndPaths) {
  struct Case {
    const char* text;
    ConnectTarget target;
  } cases[] = {
      {"5000", {"127.0.0.1", "5000", ""}},
      {"65535", {"127.0.0.1", "65535", ""}},
      {"localhost:2323", {"localhost", "2323", ""}},
      {"10.0.0.5:23", {"10.0.0.5", "23", ""}},
      {"[::1]:4000", {"::1", "4000", ""}},
      {"/tmp/wwivexec.sock", {"", "", "/tmp/wwivexec.sock"}},
      {"./node1.sock", {"", "", "./node1.sock"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseConnectTarget(c.text), c.target) << c.text;
  }
}

TEST(ParseConnectTarget, RejectsWhatNamesNoPlace) {
  for (const char* text : {"", "0", "65536", "99999999999", "host", "host:", ":23", "host:0",
                           "host:abc", "[]:23", "-5"}) {
    EXPECT_THROW(parseConnectTarget(text), PlatformFailure) << text;
  }
}

}  // namespace
}  // namespace zeltar
