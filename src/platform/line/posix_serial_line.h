// The caller's line on a POSIX terminal device: a serial port, or a pseudo-terminal that stands
// in for one. Raw, non-blocking, no flow control, and never dropping DTR at close. Inside it, a
// 16550's two modem registers are modelled over the modem lines that termios reports.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/line/modem_registers.h"
#include "platform/line/posix_stream_line.h"

namespace zeltar {

class PosixSerialLine final : public StreamLine {
 public:
  PosixSerialLine() = default;
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // Opens choice.serial. A line already open is closed first. Throws PlatformFailure for a device
  // that cannot be opened or set up.
  void openLine(const LineChoice& choice) override;
  void open(const LineSettings& settings);
  // DCD on a device with modem lines, as the modem's status last read: at a step's end (so once
  // a second while the door waits); elsewhere (a pseudo-terminal) the far end still there.
  bool carrier() override;
  void flush() override;
  void flushBeforeWait() override;
  void keepDtrUp() override;
  // Sends what is queued, waits a bounded time for a modem's transmitter to empty, restores the
  // settings found at open (with HUPCL clear, so DTR stays up) and closes.
  void closeLine() override;
  bool carrierNeedsPolling() const override { return open_ && modemLines_; }

  // The modem status register: CTS, DSR, RI and DCD with their delta bits against the previous
  // read. A device without modem lines shows CTS, DSR and DCD until the far end hangs up; after
  // a hang-up all read 0.
  std::uint8_t readModemStatus();
  // The modem control register's DTR and RTS; after closeLine it keeps its last value.
  std::uint8_t readModemControl();
  // Sets DTR and RTS from the register's bits 0 and 1 (nothing once closed).
  void writeModemControl(std::uint8_t value);

  // The descriptor of the open device; -1 when closed.
  int fd() const { return fd_; }

 private:
  std::uint8_t statusLines();
  // Waits for a modem's transmitter to send what the kernel holds, sleeping as long as that
  // takes at the line's speed; false when it makes no progress.
  bool drainTransmitter();
  void failClosing(const std::string& what, const std::string& device);

  int fd_ = -1;
  long speed_ = 0;
  termios original_{};
  bool modemLines_ = false;
  std::uint8_t lastStatus_ = 0;  // MSR line bits of the previous status read
  bool statusDue_ = true;        // the modem's status is to be read at the next carrier check
  std::uint8_t mcr_ = 0;         // DTR and RTS as last read or written
};

}  // namespace zeltar
