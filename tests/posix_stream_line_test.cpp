#include "platform/line/posix_stream_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/os/posix_signals.h"
#include "support/read_for.h"

namespace zeltar {
namespace {

using testing::readFor;

// Waits for bytes to arrive without taking them.
void waitReadable(int fd) {
  // The result is ignored: after a second without input the caller's next expectation fails
  // instead.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 1000);
}

struct SocketPair {
  int door = -1;
  int caller = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      door = fds[0];
      caller = fds[1];
    }
  }
  ~SocketPair() {
    if (caller >= 0) ::close(caller);
  }
  void hangUp() {
    ::close(caller);
    caller = -1;
  }
  // The door's end takes 4 KiB at a time, as a caller who reads slowly leaves it.
  void narrowDoorsSendBuffer() const {
    int size = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
};

LineChoice socketChoice(int fd) {
  LineChoice choice;
  choice.kind = LineChoice::Kind::Socket;
  choice.socketFd = fd;
  return choice;
}

// The text is a port number or a socket path; parseConnectTarget() tells them apart.
LineChoice connectChoice(const std::string& text) {
  LineChoice choice;
  choice.kind = LineChoice::Kind::Connect;
  choice.description = text;
  choice.target = parseConnectTarget(text);
  return choice;
}

TEST(FdStream, HangUpIsTheFirstReadOfNothingAndNoWaitWatchesItAfter) {
  PosixSignals signals;  // SIGPIPE ignored, as in the door
  SocketPair pair;
  FdStream stream(pair.door, pair.door, FdStream::Kind::Socket);
  stream.write("hello");
  stream.flush();
  EXPECT_EQ(readFor(pair.caller, 100), "hello");
  ASSERT_EQ(::write(pair.caller, "ab", 2), 2);
  waitReadable(pair.door);
  EXPECT_EQ(stream.available(), 2u);
  EXPECT_EQ(stream.take(5), "ab");
  EXPECT_EQ(stream.available(), 0u);
  EXPECT_FALSE(stream.hungUp());
  std::vector<pollfd> watched;
  stream.addWatches(watched, true);
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].events, POLLIN);

  pair.hangUp();
  stream.fill();
  EXPECT_TRUE(stream.hungUp());
  watched.clear();
  stream.addWatches(watched, true);
  EXPECT_TRUE(watched.empty()) << "a hung-up socket would wake every poll at once";
  stream.write("dropped");
  EXPECT_FALSE(stream.pendingOutput());
  EXPECT_EQ(fcntl(pair.door, F_GETFL) & O_NONBLOCK, 0) << "the shared socket stays blocking";
  ::close(pair.door);
}

TEST(FdStream, OutputTheOtherEndDoesNotTakeIsQueuedAndWatched) {
  SocketPair pair;
  pair.narrowDoorsSendBuffer();
  FdStream stream(pair.door, pair.door, FdStream::Kind::Socket);
  const std::string big(1 << 20, 'z');
  stream.write(big);
  EXPECT_FALSE(stream.flush());
  ASSERT_TRUE(stream.pendingOutput());
  EXPECT_LT(stream.queued(), big.size());
  std::vector<pollfd> watched;
  stream.addWatches(watched, false);
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].events, POLLOUT);
  // The caller reads everything; the waits write the rest as room comes.
  std::string got;
  while (got.size() < big.size()) {
    got += readFor(pair.caller, 0);
    std::vector<pollfd> fds;
    stream.addWatches(fds, false);
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 10) > 0) stream.afterWait(fds);
  }
  EXPECT_TRUE(got == big);
  EXPECT_FALSE(stream.pendingOutput());
  ::close(pair.door);
}

// A caller who reads slowly while typing fast (a paste): every read would otherwise come with a
// write the descriptor refuses.
TEST(FdStream, OutputTheDescriptorRefusedIsWrittenOnceEachTimeAWaitSeesRoom) {
  SocketPair pair;
  pair.narrowDoorsSendBuffer();
  FdStream stream(pair.door, pair.door, FdStream::Kind::Socket);
  stream.write(std::string(1 << 20, 'z'));
  const std::uint64_t start = stream.calls();
  EXPECT_FALSE(stream.flush());
  EXPECT_EQ(stream.calls(), start + 1) << "a write the descriptor took part of is not tried again";
  const std::size_t queued = stream.queued();

  ASSERT_EQ(::write(pair.caller, "ab", 2), 2);
  waitReadable(pair.door);
  EXPECT_EQ(stream.available(), 2u);
  EXPECT_EQ(stream.calls(), start + 2) << "the read alone: the write would be refused again";
  EXPECT_EQ(stream.queued(), queued);

  // Room comes; a wait that watches the descriptor for the line and for itself writes once.
  readFor(pair.caller, 0);
  std::vector<pollfd> fds{{pair.door, POLLOUT, 0}};
  stream.addWatches(fds, false);
  ASSERT_EQ(fds.size(), 2u);
  ASSERT_GT(::poll(fds.data(), fds.size(), 1000), 0);
  stream.afterWait(fds);
  EXPECT_EQ(stream.calls(), start + 3);
  EXPECT_LT(stream.queued(), queued);
  ::close(pair.door);
}

// A wait that finds room for refused output and input as well leaves the output to go with
// the echo of what the read brings, in one write after the read: one write per read.
TEST(FdStream, RefusedOutputAWaitFindsRoomForGoesOutWithTheNextReadsEcho) {
  SocketPair pair;
  pair.narrowDoorsSendBuffer();
  FdStream stream(pair.door, pair.door, FdStream::Kind::Socket);
  stream.write(std::string(100000, 'z'));
  EXPECT_FALSE(stream.flush());
  const std::size_t queued = stream.queued();
  readFor(pair.caller, 0);  // room
  ASSERT_EQ(::write(pair.caller, "ab", 2), 2);
  std::vector<pollfd> fds;
  stream.addWatches(fds, true);
  ASSERT_EQ(fds.size(), 1u);
  ASSERT_GT(::poll(fds.data(), fds.size(), 1000), 0);
  ASSERT_EQ(fds[0].revents & (POLLIN | POLLOUT), POLLIN | POLLOUT);
  const std::uint64_t start = stream.calls();
  stream.afterWait(fds);
  EXPECT_EQ(stream.calls(), start) << "a write of its own before the read";
  EXPECT_EQ(stream.take(2), "ab");
  EXPECT_EQ(stream.calls(), start + 1) << "the read alone";
  stream.write("ab");
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_EQ(stream.calls(), start + 2) << "one write, with the echo";
  EXPECT_LT(stream.queued(), queued + 2);
  ::close(pair.door);
}

// Just before the door's wait, whose poll watches the input, a read that emptied the
// descriptor (it brought less than it asked) or a wait that found nothing leaves the next look
// to that poll: a byte that comes meanwhile ends it at once. Any other look reads as before.
TEST(FdStream, BeforeTheWaitAReadThatEmptiedTheDescriptorIsNotFollowedByAnother) {
  PosixSignals signals;
  SocketPair pair;
  FdStream stream(pair.door, pair.door, FdStream::Kind::Socket);
  const auto waitOnIt = [&](int timeoutMs) {
    std::vector<pollfd> fds;
    stream.addWatches(fds, true);
    ::poll(fds.data(), fds.size(), timeoutMs);
    stream.afterWait(fds);
  };
  ASSERT_EQ(::write(pair.caller, "a", 1), 1);
  waitReadable(pair.door);
  EXPECT_EQ(stream.take(5), "a");
  std::uint64_t calls = stream.calls();
  ASSERT_EQ(::write(pair.caller, "b", 1), 1);
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_EQ(stream.calls(), calls) << "a read right after the one that emptied it";
  // What is queued still goes out before the wait, in one write.
  stream.write("a");
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_EQ(stream.calls(), calls + 1);
  EXPECT_EQ(readFor(pair.caller, 100), "a");
  waitOnIt(1000);
  EXPECT_EQ(stream.availableBeforeWait(), 1u) << "the wait saw the byte";
  EXPECT_EQ(stream.take(1), "b");

  // A wait that found nothing: no read after it either, until the step ends.
  waitOnIt(0);
  calls = stream.calls();
  ASSERT_EQ(::write(pair.caller, "c", 1), 1);
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_EQ(stream.calls(), calls);
  stream.lookAgain();
  waitReadable(pair.door);
  EXPECT_EQ(stream.availableBeforeWait(), 1u) << "time may have passed since the step's end";
  EXPECT_EQ(stream.take(1), "c");

  // A read that filled its buffer may have left more behind.
  const std::string more(4096 + 3, 'x');
  ASSERT_EQ(::write(pair.caller, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  waitReadable(pair.door);
  EXPECT_EQ(stream.take(more.size()).size(), 4096u);
  EXPECT_EQ(stream.availableBeforeWait(), 3u);
  EXPECT_EQ(stream.take(3), "xxx");

  // Elsewhere a look still reads; and a hang-up after the read is the wait's to see.
  ASSERT_EQ(::write(pair.caller, "d", 1), 1);
  waitReadable(pair.door);
  EXPECT_EQ(stream.available(), 1u);
  EXPECT_EQ(stream.take(1), "d");
  pair.hangUp();
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_FALSE(stream.hungUp());
  waitOnIt(1000);
  EXPECT_EQ(stream.availableBeforeWait(), 0u);
  EXPECT_TRUE(stream.hungUp());
  ::close(pair.door);
}

// Before the door's wait the step's output is written, but not again where the descriptor has
// refused it since its last wait: the wait writes it once there is room. Nor does the step's
// end read the input there, which would take bytes the wait's poll then never wakes for.
TEST(PosixSocketLine, BeforeTheWaitRefusedOutputAndTheInputAreLeftToIt) {
  PosixSignals signals;
  SocketPair pair;
  pair.narrowDoorsSendBuffer();
  PosixSocketLine line;
  line.openLine(socketChoice(pair.door));
  line.send(std::string(60000, 'z'));
  line.flush();
  std::string got = readFor(pair.caller, 100);
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), 60000u) << "the socket took it all: nothing was refused";
  line.flushBeforeWait();
  EXPECT_EQ(readFor(pair.caller, 0).size(), 0u) << "a write after the refused one, before the wait";
  std::vector<pollfd> fds;
  line.addWatches(fds, true);
  ASSERT_EQ(fds.size(), 1u);
  ASSERT_GT(::poll(fds.data(), fds.size(), 1000), 0);
  line.afterWait(fds);
  got = readFor(pair.caller, 100);
  EXPECT_GT(got.size(), 0u) << "the wait writes once it sees room";
  line.flush();  // before a pause: written as far as the socket takes it
  got += readFor(pair.caller, 100);
  line.flush();
  got += readFor(pair.caller, 100);

  // A step with no call on the line ends before the wait without reading.
  ASSERT_EQ(::write(pair.caller, "k", 1), 1);
  waitReadable(pair.door);
  line.flushBeforeWait();
  pollfd input{pair.door, POLLIN, 0};
  EXPECT_EQ(::poll(&input, 1, 0), 1) << "the byte was taken before the wait";
  EXPECT_EQ(line.receive(1), "k");
  line.closeLine();
}

TEST(PosixSocketLine, InheritedDescriptorMustBeAnOpenSocket) {
  PosixSocketLine line;
  // Descriptor 1000 is taken to be one the test process does not have open.
  EXPECT_THROW(line.openLine(socketChoice(1000)), PlatformFailure);
  const int file = ::open("/dev/null", O_RDWR);
  // This descriptor is open, so only the check for its type can refuse it.
  try {
    line.openLine(socketChoice(file));
    ADD_FAILURE() << "a file is no socket";
  } catch (const PlatformFailure& e) {
    EXPECT_NE(std::string(e.what()).find("is not a socket"), std::string::npos) << e.what();
  }
  ::close(file);
  EXPECT_FALSE(line.isOpen());
}

TEST(PosixSocketLine, InheritedSocketCarriesBytesAndIsKeptFromTheShell) {
  PosixSignals signals;
  SocketPair pair;
  PosixSocketLine line;
  line.openLine(socketChoice(pair.door));
  EXPECT_TRUE(line.isOpen());
  EXPECT_NE(fcntl(pair.door, F_GETFD) & FD_CLOEXEC, 0) << "the sysop's shell must not get it";
  EXPECT_TRUE(line.carrier());
  line.send("hi\r");
  line.flush();
  EXPECT_EQ(readFor(pair.caller, 100), "hi\r");
  ASSERT_EQ(::write(pair.caller, "\xff\x00", 2), 2);
  waitReadable(pair.door);
  EXPECT_EQ(line.bytesWaiting(), 2);
  EXPECT_EQ(line.receive(2), std::string("\xff\x00", 2));
  line.flush();  // the step that read ends
  pair.hangUp();
  EXPECT_TRUE(line.carrier()) << "nothing has seen the hang-up yet: no system call per check";
  line.flush();  // a step that did no I/O looks once at its end
  EXPECT_FALSE(line.carrier());
  line.closeLine();
  EXPECT_LT(fcntl(pair.door, F_GETFD), 0) << "the door's own copy is closed";
}

TEST(PosixSocketLine, ConnectsToATcpPortAndToAUnixSocket) {
  PosixSignals signals;
  // TCP on 127.0.0.1, on a port the kernel picks.
  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::listen(tcp, 1), 0);
  socklen_t length = sizeof in;
  ASSERT_EQ(getsockname(tcp, reinterpret_cast<sockaddr*>(&in), &length), 0);
  const std::string port = std::to_string(ntohs(in.sin_port));

  // A Unix socket in a scratch folder.
  char dir[] = "/tmp/zeltar-sock-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/door.sock";
  const int unixListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::snprintf(un.sun_path, sizeof un.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(unixListener, reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
  ASSERT_EQ(::listen(unixListener, 1), 0);

  for (const auto& [text, listener] : {std::pair{port, tcp}, std::pair{path, unixListener}}) {
    PosixSocketLine line;
    line.openLine(connectChoice(text));
    ASSERT_TRUE(line.isOpen()) << text;
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0) << text;
    line.send("door");
    line.flush();
    EXPECT_EQ(readFor(accepted, 100), "door") << text;
    ::close(accepted);
    line.flush();
    EXPECT_FALSE(line.carrier()) << text;
  }
  ::close(tcp);
  ::close(unixListener);
  ::unlink(path.c_str());
  ::rmdir(dir);
}

TEST(PosixSocketLine, NobodyListeningIsAClearFailure) {
  // A port that was free a moment ago, and a path where no socket is.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  socklen_t length = sizeof in;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&in), &length), 0);
  const std::string port = std::to_string(ntohs(in.sin_port));
  ::close(probe);
  struct Case {
    std::string text, message;
  } cases[] = {
      {port, "cannot connect to " + port + ": Connection refused"},
      {"/nonexistent/door.sock", "cannot connect to /nonexistent/door.sock: No such file"},
  };
  for (const Case& c : cases) {
    PosixSocketLine line;
    try {
      line.openLine(connectChoice(c.text));
      ADD_FAILURE() << c.text << " connected";
    } catch (const PlatformFailure& e) {
      // rfind at position 0 tests for a prefix, so the system's wording may go on after "No such
      // file".
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_FALSE(line.isOpen());
  }
}

}  // namespace
}  // namespace zeltar
