// The caller's line on a POSIX terminal device: a serial port, or a pseudo-terminal that stands
// in for one. Raw, non-blocking, no flow control, and never dropping DTR at close.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zeltar {

class PosixSerialLine final : public SerialLine {
 public:
  PosixSerialLine() = default;
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // A line already open is closed first. Throws PlatformFailure for a bad description or a
  // device that cannot be opened or set up.
  void openLine(std::string_view description, RegisterPorts ports) override;
  bool isOpen() const override { return fd_ >= 0; }
  // Writes every byte, waiting for room as long as it takes; drops the rest once the other
  // end hangs up or the abandon check says so.
  void send(std::string_view bytes) override;
  int bytesWaiting() override;
  std::string receive(int n) override;
  // The status port gives a 16550 modem status register: CTS, DSR, RI and DCD with their
  // delta bits against the previous read. A device without modem lines (a pseudo-terminal)
  // shows CTS, DSR and DCD until the other end hangs up; after a hang-up all read 0 for good.
  // The control port gives DTR and RTS. After closeLine the control port keeps its last value.
  std::uint8_t readPort(std::uint16_t port) override;
  // Sets DTR and RTS from the control port's bits 0 and 1. After closeLine a change reopens
  // the device for a moment to apply it (the door raises DTR after closing the line).
  void writePort(std::uint16_t port, std::uint8_t value) override;
  // Waits a bounded time for queued output to go out, restores the settings found at open
  // (with HUPCL clear, so DTR stays up) and closes.
  void closeLine() override;
  bool carrierNeedsPolling() const override { return modemLines_; }

  // The descriptor to poll for input; -1 when closed or once a hang-up has been seen (it
  // would only report the hang-up again and keep a poll from sleeping).
  int fd() const { return hungUp_ ? -1 : fd_; }
  bool hungUp() const { return hungUp_; }
  // Asked between the waits of send() and of closeLine(); true gives up the output that is
  // left, so a caller who stops reading cannot hold the door against a signal.
  void setAbandonCheck(std::function<bool()> check) { abandon_ = std::move(check); }

 private:
  std::uint8_t statusLines();
  std::uint8_t controlLines();
  void applyControlLines(int fd, std::uint8_t mcr);
  void reopenToApply(std::uint8_t mcr);
  bool waitWritable();
  bool drain();
  bool abandoned() const { return abandon_ && abandon_(); }
  // Records a hang-up when errno says the other end is gone; false for any other error.
  bool noteHangupErrno();
  // A zero-time poll: the far end has gone when it reports POLLHUP or POLLERR.
  void checkHangup();

  int fd_ = -1;
  std::string device_;
  RegisterPorts ports_;
  bool portsKnown_ = false;
  termios original_{};
  bool modemLines_ = false;
  bool hungUp_ = false;
  std::uint8_t lastStatus_ = 0;  // MSR line bits of the previous status read
  std::uint8_t mcr_ = 0;         // DTR and RTS as last read or written
  std::function<bool()> abandon_;
};

}  // namespace zeltar
