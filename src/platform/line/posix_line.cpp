#include "platform/line/posix_line.h"

#include <sys/stat.h>

#include "platform/line/posix_serial_line.h"
#include "platform/os/posix_descriptors.h"

namespace zeltar {

void PosixLine::openLine(const LineChoice& choice) {
  closeLine();
  line_.reset();
  // They would be held for as long as the door runs. Once only, as the numbers are free for
  // the door's own from then on.
  closeDescriptors(inherited_, choice.kind == LineChoice::Kind::Socket ? choice.socketFd : -1);
  inherited_.clear();
  if (beforeOpen) beforeOpen(choice);
  std::unique_ptr<StreamLine> line;
  switch (choice.kind) {
    case LineChoice::Kind::Local:
      return;
    case LineChoice::Kind::Serial:
      line = std::make_unique<PosixSerialLine>();
      break;
    case LineChoice::Kind::Stdio:
      line = std::make_unique<PosixStdioLine>();
      break;
    case LineChoice::Kind::Socket:
    case LineChoice::Kind::Connect:
      line = std::make_unique<PosixSocketLine>();
      break;
  }
  line->setWaitContext(wait_);
  line->openLine(choice);
  // Telnet framing on anything but a socket would reach a terminal, or a host's own telnet
  // layer, as junk.
  if (choice.telnet && !line->onSocket()) {
    // The caller on a host's pty is kept, without the layer, to be told the door will not start.
    if (choice.kind == LineChoice::Kind::Stdio) line_ = std::move(line);
    throw ConfigurationFailure("telnet needs a socket line, and " + choice.description +
                               " is not one");
  }
  line->setCodec(LineCodec(choice.telnet, choice.utf8));
  line_ = std::move(line);
  if (afterOpen) afterOpen(*line_);
}

bool PosixLine::inheritedSocket(int fd) const {
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

void PosixLine::send(std::string_view bytes) {
  if (line_) line_->send(bytes);
}

void PosixLine::keepDtrUp() {
  if (line_) line_->keepDtrUp();
}

void PosixLine::closeLine() {
  if (line_) line_->closeLine();
}

void PosixLine::addWatches(std::vector<pollfd>& fds, bool input) const {
  if (line_) line_->addWatches(fds, input);
}

void PosixLine::afterWait(const std::vector<pollfd>& fds) {
  if (line_) line_->afterWait(fds);
}

}  // namespace zeltar
