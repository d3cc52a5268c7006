// The yardstick for a view's frames: the shortest bytes this terminal model can find that take
// a screen to showing a console model.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "support/vt_screen.h"

namespace zeltar::testing {

// The shortest frame found that takes screen, as it is now, to show console: every cell as it
// looks (a blank's background only), then bells bells, then the cursor in the model's place and
// visibility. It keeps the rules a safe view keeps (auto-wrap off; the cursor after a glyph in
// column 80 and the rows a scroll brings in are unknown; an erase leaves the selected
// background; line feeds only after a carriage return) and may replay scrolls first. Its
// search is wider than a view's: every colour to erase a row or the screen to, every row-end
// state carried to the next row, no limit on the states kept. The bytes are a real frame:
// written to a copy of screen they make it show the model. Throws std::logic_error on a fault
// of its own (the bytes and their count disagree).
std::string shortestFrame(const VtScreen& screen, const Console& console,
                          const std::vector<Console::Scroll>& scrolls, int bells);

}  // namespace zeltar::testing
