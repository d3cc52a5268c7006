// The door's line input on arbitrary bytes from the caller, asked for answer after answer until
// the caller runs out of bytes and then hangs up or stays silent: every answer is at most 255
// characters in capitals without controls or ";", queued answers each end at a CR, and the door
// leaves only by the exit the caller caused.
//
// Input: one byte of options (bit 0: stay silent until the idle time-out instead of hanging up;
// bit 1: ANSI colour on), then the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "fuzz_check.h"
#include "support/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zeltar;
  if (size == 0) return 0;
  const bool silentAtEnd = (data[0] & 1) != 0;
  const bool color = (data[0] & 2) != 0;

  {
    zeltar::testing::FakePlatform fp;
    DoorSession s;
    Door door(s, fp.platform);
    s.bbsName = "TEST BBS";
    s.doorTitle = "ZELTAR";
    s.doorVersion = "v1.13";
    s.modemControlPort = 764;
    s.modemStatusPort = 766;
    fp.line.openLine("COM2:2400,N,8,1,CS,DS,CD", RegisterPorts{764, 766});
    s.dropLines[5] = "61";
    door.startTimeLimit();  // an hour left: the idle time-out comes first
    s.shownMinutes = numberToText(door.minutesLeft());
    if (color) door.ansiColorOn();
    door.armSysopKeys();

    fp.line.incoming.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    fp.waiter.onWait = [&fp, silentAtEnd] {
      if (!fp.line.incoming.empty()) return;
      // A silent caller's five minutes pass in a few big steps, for speed.
      if (silentAtEnd) {
        fp.clock.advanceSeconds(10);
      } else {
        fp.line.carrier = false;
      }
    };

    std::size_t answers = 0;
    ExitStatus status = ExitStatus::Normal;
    try {
      for (;;) {
        s.pendingText = "? ";
        door.ask();
        ++answers;
        FUZZ_CHECK(answers <= size, "every answer takes at least one byte");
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
      }
    } catch (const DoorExit& exit) {
      status = exit.status;
    }
    FUZZ_CHECK(fp.line.incoming.empty(), "the door leaves only once the caller's bytes are read");
    FUZZ_CHECK(status == (silentAtEnd ? ExitStatus::IdleTimeout : ExitStatus::CarrierLost),
               "the door leaves by the caller's silence or hang-up, nothing the caller typed");
    FUZZ_CHECK(!fp.line.open && (fp.line.mcr & kMcrDtr) != 0, "the line is left closed, DTR up");
    FUZZ_CHECK(fp.shell.runs == 0, "the caller's bytes never reach a hot key");
  }
  zeltar::fuzz::checkFakesReportedNothing();
  return 0;
}
