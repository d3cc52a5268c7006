// The door's line input on arbitrary bytes from the caller, asked for answer after answer until
// the caller runs out of bytes and then hangs up or stays silent: every answer is at most 255
// characters in capitals without controls or ";", queued answers each end at a CR, and the door
// leaves only by the exit the caller caused. The sysop may type keys too (hot keys included,
// decoded as the local terminal sends them); only those can reach a hot key. The sysop's
// terminal shows all of it safely.
//
// Input: one byte of options (bit 0: stay silent until the idle time-out instead of hanging up;
// bit 1: ANSI colour on; bit 2: the sysop's key bytes follow, ended by "\" and any byte, with
// "\\" for one backslash; bits 3 to 5 all set: watch the sysop's terminal, which is slow), then the
// caller's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "door/door.h"
#include "fuzz_check.h"
#include "platform/keys/key_decoder.h"
#include "support/door_fixture.h"
#include "sysop_screen.h"

namespace {

// The keys the sysop's bytes make; the key decoder has its own target.
std::deque<zeltar::KeyPress> sysopKeys(const std::string& bytes) {
  zeltar::KeyDecoder decoder;
  decoder.feed(bytes, 0);
  decoder.flush(1000);
  std::deque<zeltar::KeyPress> keys;
  while (std::optional<zeltar::KeyPress> key = decoder.next()) keys.push_back(*key);
  return keys;
}

bool hasScan(const std::deque<zeltar::KeyPress>& keys, std::uint8_t scan) {
  for (const zeltar::KeyPress& key : keys) {
    if (key.chars.size() == 2 && static_cast<std::uint8_t>(key.chars[1]) == scan) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size == 0) return 0;
  const bool silentAtEnd = (data[0] & 1) != 0;
  const bool color = (data[0] & 2) != 0;
  FuzzedDataProvider provider(data + 1, size - 1);
  const std::deque<KeyPress> local = (data[0] & 4) != 0
                                         ? sysopKeys(provider.ConsumeRandomLengthString(size))
                                         : std::deque<KeyPress>{};
  const std::string caller = provider.ConsumeRemainingBytesAsString();

  {
    zeltar::testing::FakePlatform fp;
    DoorSession s;
    Door door(s, fp.platform);
    std::optional<fuzz::SysopScreen> screen;
    // The terminal check costs some twenty runs; one input in eight gets it.
    if ((data[0] & 0x38) == 0x38) screen.emplace(fp.console);
    startRemoteSession(fp, s, door, color);  // an hour left: the idle time-out comes first
    door.armSysopKeys();

    fp.keys.keys = local;
    fp.line.incoming = caller;
    fp.waiter.onWait = [&fp, silentAtEnd] {
      if (!fp.keys.keys.empty()) return;
      // Whenever the door waits, the sysop presses Esc: it ends a chat or a "press any key"
      // (which leaves the caller's bytes unread), and an answer drops it.
      fp.keys.type("\x1b");
      if (!fp.line.incoming.empty()) return;
      // Then the caller, out of bytes, hangs up or stays silent; five minutes of silence pass
      // in a few big steps, for speed.
      if (silentAtEnd) {
        fp.clock.advanceSeconds(10);
      } else {
        fp.line.hasCarrier = false;
      }
    };

    std::size_t answers = 0;
    ExitStatus status = ExitStatus::Normal;
    try {
      for (;;) {
        s.pendingText = "? ";
        door.ask();
        ++answers;
        FUZZ_CHECK(answers <= size, "every answer takes at least one key or byte");
        const std::string& answer = s.inputLine;
        FUZZ_CHECK(answer.size() <= 255, "an answer keeps at most 255 characters");
        for (char ch : answer) {
          const auto b = static_cast<unsigned char>(ch);
          FUZZ_CHECK(!(b >= 'a' && b <= 'z'), "answers come in capitals");
          FUZZ_CHECK(b >= 32, "controls never reach an answer");
          FUZZ_CHECK(b != ';', "a semicolon ends an answer");
        }
        FUZZ_CHECK(s.typeAhead.empty() || s.typeAhead.back() == '\r',
                   "queued answers each end at a CR");
        FUZZ_CHECK(s.typeAhead.find(';') == std::string::npos, "queued answers hold no ';'");
        if (screen) screen->check();
      }
    } catch (const DoorExit& exit) {
      status = exit.status;
    }
    if (screen) screen->check();
    FUZZ_CHECK(!fp.line.open && fp.line.dtrRaises == 1, "the line is left closed, DTR up");
    // Only the sysop's keys reach a hot key, however the caller's bytes look.
    if (!hasScan(local, kScanD)) FUZZ_CHECK(fp.shell.runs == 0, "no Alt-D, no shell");
    if (status == ExitStatus::SysopReturn) {
      FUZZ_CHECK(hasScan(local, kScanF10), "only the sysop's F10 sends the caller back");
    } else {
      FUZZ_CHECK(fp.line.incoming.empty(), "the door leaves only once the caller's bytes are read");
      FUZZ_CHECK(status == (silentAtEnd ? ExitStatus::IdleTimeout : ExitStatus::CarrierLost),
                 "the door leaves by the caller's silence or hang-up, nothing the caller typed");
    }
  }
  zeltar::fuzz::checkFakesReportedNothing();
  return 0;
}
