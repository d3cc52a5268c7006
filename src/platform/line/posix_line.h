// The caller's line as main() hands it to the door: it opens the kind of line start-up chose
// and serves the door through it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/line/posix_stream_line.h"

namespace zeltar {

class PosixLine final : public CallerLine {
 public:
  // wait must outlive the line.
  explicit PosixLine(WaitContext& wait = WaitContext::none()) : wait_(wait) {}

  // What the host left open (its listening socket, a node's lock file), closed once the
  // caller's line is chosen, but for the socket that is the line.
  void closeWhenChosen(std::vector<int> inherited) { inherited_ = std::move(inherited); }

  // Told before a line opens (a Local choice included) and after it has, so that the sysop's
  // side can step aside for a line on the door's own terminal.
  std::function<void(const LineChoice&)> beforeOpen;
  std::function<void(const StreamLine&)> afterOpen;

  // Builds the line of the choice's kind and opens it; a Local choice opens nothing.
  void openLine(const LineChoice& choice) override;
  bool isOpen() const override { return line_ && line_->isOpen(); }
  void send(std::string_view bytes) override;
  void flush() override {
    if (line_) line_->flush();
  }
  void flushBeforeWait() override {
    if (line_) line_->flushBeforeWait();
  }
  int bytesWaiting() override { return line_ ? line_->bytesWaiting() : 0; }
  bool noInputUntilWait() override { return !line_ || line_->noInputUntilWait(); }
  std::string receive(int n) override { return line_ ? line_->receive(n) : std::string(); }
  bool carrier() override { return line_ && line_->carrier(); }
  void keepDtrUp() override;
  void leaving() override {
    if (line_) line_->leaving();
  }
  void closeLine() override;
  bool carrierNeedsPolling() const override { return line_ && line_->carrierNeedsPolling(); }
  bool hangupSignalIsCaller() const override { return line_ && line_->hangupSignalIsCaller(); }
  bool inheritedSocket(int fd) const override;

  void addWatches(std::vector<pollfd>& fds, bool input) const;
  void afterWait(const std::vector<pollfd>& fds);
  const StreamLine* current() const { return line_.get(); }

 private:
  std::unique_ptr<StreamLine> line_;
  WaitContext& wait_;
  std::vector<int> inherited_;
};

}  // namespace zeltar
