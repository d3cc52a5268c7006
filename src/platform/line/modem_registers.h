// The two modem registers of a PC's 16550 serial port, as the serial line models them over the
// modem lines that termios reports.
#pragma once

#include <cstdint>

namespace zeltar {

// Modem status register bits.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;
inline constexpr std::uint8_t kMsrTrailingRi = 0x04;
inline constexpr std::uint8_t kMsrDeltaDcd = 0x08;
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRi = 0x40;
inline constexpr std::uint8_t kMsrDcd = 0x80;
inline constexpr std::uint8_t kMsrLines = kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;
// Modem control register bits.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;

// The I/O ports of a PC serial port's modem control and modem status registers: COM1's at
// 0x3FC and 0x3FE, any other port's (COM2's, a device given by its path) at 0x2FC and 0x2FE.
struct ModemRegisterPorts {
  std::uint16_t control = 0;
  std::uint16_t status = 0;
  bool operator==(const ModemRegisterPorts&) const = default;
};
constexpr ModemRegisterPorts modemRegisterPorts(int comNumber) {
  return comNumber == 1 ? ModemRegisterPorts{0x3FC, 0x3FE} : ModemRegisterPorts{0x2FC, 0x2FE};
}

// The status lines (CTS, DSR, RI, DCD) of a TIOCMGET bit set, in register positions.
std::uint8_t msrLinesFromTiocm(int bits);
// DTR and RTS of a TIOCMGET bit set, in register positions.
std::uint8_t mcrFromTiocm(int bits);

// The status register as a read shows it: the lines now, with each delta bit set where its line
// changed since the previous read, and the ring bit when RI has just fallen (trailing edge).
std::uint8_t modemStatusRegister(std::uint8_t linesNow, std::uint8_t linesBefore);

}  // namespace zeltar
