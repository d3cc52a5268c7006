// The real binary given files a careless host or sysop can name: none is waited on or read past
// its bounds, and each ends the door through the configuration-error screen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/e2e_fixture.h"
#include "support/door_files.h"

namespace zeltar::e2e {
namespace {

class BadFilesE2eTest : public DoorE2eTest {
 protected:
  void TearDown() override {
    for (const std::string& path : {fifo(), sparse()}) std::remove(path.c_str());
  }
  std::string fifo() const { return files.dir() + "/fifo"; }
  std::string sparse() const { return files.dir() + "/sparse"; }
  void configNaming(const std::string& dropPath) {
    std::ofstream(files.configPath(), std::ios::binary)
        << testing::configFile("TEST BBS", dropPath);
  }
  void expectConfigurationError(const std::string& argument, const std::string& what) {
    DoorProcess door(console, {argument});
    EXPECT_EQ(door.wait(10s), 1) << what;
    EXPECT_EQ(screenRow(console.received(), 1).find(argument + " file is missing or bad"), 0u)
        << what;
    expectTerminalRestored();
    console.received().clear();
  }
};

TEST_F(BadFilesE2eTest, ADropFileThatIsNoRegularFileIsAConfigurationError) {
  ASSERT_EQ(mkfifo(fifo().c_str(), 0600), 0);  // nobody ever writes to it
  // A gigabyte of NUL bytes without a line end, as a file half written would be.
  const int fd = ::open(sparse().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1L << 30), 0);
  ::close(fd);
  // /dev/tty is the door's own terminal here, where nobody types.
  for (const std::string& drop : {fifo(), std::string("/dev/zero"), std::string("/dev/urandom"),
                                  std::string("/dev/tty"), sparse()}) {
    configNaming(drop);
    expectConfigurationError(files.configPath(), drop);
  }
}

TEST_F(BadFilesE2eTest, AConfigurationThatIsNoRegularFileIsAConfigurationError) {
  ASSERT_EQ(mkfifo(fifo().c_str(), 0600), 0);
  for (const std::string& config : {fifo(), std::string("/dev/zero"), std::string("/dev/tty")}) {
    expectConfigurationError(config, config);
  }
}

}  // namespace
}  // namespace zeltar::e2e
