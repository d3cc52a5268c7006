/*
 * Translates termios modem bits into 16550 register positions and derives the change bits. It
 * keeps no state: the caller supplies the previous lines.
 */
#include "platform/line/modem_registers.h"

#include <sys/ioctl.h>

namespace zeltar {

std::uint8_t msrLinesFromTiocm(int bits) {
  std::uint8_t msr = 0;
  if (bits & TIOCM_CTS) msr |= kMsrCts;
  if (bits & TIOCM_DSR) msr |= kMsrDsr;
  if (bits & TIOCM_RI) msr |= kMsrRi;
  if (bits & TIOCM_CD) msr |= kMsrDcd;
  return msr;
}

std::uint8_t mcrFromTiocm(int bits) {
  std::uint8_t mcr = 0;
  if (bits & TIOCM_DTR) mcr |= kMcrDtr;
  if (bits & TIOCM_RTS) mcr |= kMcrRts;
  return mcr;
}

std::uint8_t modemStatusRegister(std::uint8_t linesNow, std::uint8_t linesBefore) {
  const std::uint8_t now = linesNow & kMsrLines;
  // From 0x70 to 0x90 the changed lines are 0xE0, and the result is 0x9E: DSR, RI and DCD each add
  // their low bit.
  const std::uint8_t changed = now ^ (linesBefore & kMsrLines);
  std::uint8_t msr = now;
  if (changed & kMsrCts) msr |= kMsrDeltaCts;
  if (changed & kMsrDsr) msr |= kMsrDeltaDsr;
  if ((linesBefore & kMsrRi) && !(now & kMsrRi)) msr |= kMsrTrailingRi;
  if (changed & kMsrDcd) msr |= kMsrDeltaDcd;
  return msr;
}

}  // namespace zeltar
