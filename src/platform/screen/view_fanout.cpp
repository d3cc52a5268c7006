/*
 * Shares one console's pending frame among several views. Refresh puts that frame back before each
 * view draws, adding the rows the view missed, and empties it after the last. A view waiting for
 * room only gathers owed rows until resume draws it. The front entry alone holds the console
 * pointer, so add, remove and attach keep the two in step.
 */
#include "platform/screen/view_fanout.h"

#include <algorithm>

namespace zeltar {

namespace {
// One bit per row, so kScreenRows must stay below the 32 bits of the shifted value.
constexpr std::uint32_t kAllRows = (1U << kScreenRows) - 1;
}  // namespace

void ViewFanout::add(AnsiView& view, bool primary) {
  if (find(view) != nullptr) return;
  // A view new to the console knows none of its rows.
  if (primary && !views_.empty()) {
    views_.front().view->attach(nullptr);
    views_.insert(views_.begin(), {&view, kAllRows});
  } else {
    views_.push_back({&view, kAllRows});
  }
  if (views_.front().view == &view) view.attach(console_);
}

void ViewFanout::remove(AnsiView& view) {
  const bool primary = !views_.empty() && views_.front().view == &view;
  std::erase_if(views_, [&view](const Entry& e) { return e.view == &view; });
  if (primary) {
    view.attach(nullptr);
    if (!views_.empty()) views_.front().view->attach(console_);
  }
}

ViewFanout::Entry* ViewFanout::find(AnsiView& view) {
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&view](const Entry& e) { return e.view == &view; });
  return it == views_.end() ? nullptr : &*it;
}

void ViewFanout::refresh(Console& console) {
  const Console::FrameEvents frame = console.pendingFrame();
  for (Entry& e : views_) {
    if (e.view->redrawDue()) {
      // Rows add up over dropped frames: masks 0x3 then 0x4 leave 0x7 owed.
      e.owedRows |= frame.changedRows;
      e.view->dropFrame();
      continue;
    }
    console.putBackFrame({frame.bells, frame.scrolls, frame.changedRows | e.owedRows});
    e.owedRows = 0;
    e.view->refresh(console);
  }
  console.putBackFrame({});
}

bool ViewFanout::stale() const {
  // A stalled view is left out, since refresh would skip it anyway.
  return std::any_of(views_.begin(), views_.end(),
                     [](const Entry& e) { return !e.view->redrawDue() && e.view->stale(); });
}

void ViewFanout::attach(Console* console) {
  console_ = console;
  if (!views_.empty()) views_.front().view->attach(console);
}

void ViewFanout::resume(AnsiView& view, Console& console) {
  Entry* e = find(view);
  if (e == nullptr) return;
  const Console::FrameEvents frame = console.pendingFrame();
  // The whole screen is drawn anyway: the frame's bells and scrolls wait for the next present.
  console.putBackFrame({0, {}, frame.changedRows | e->owedRows});
  e->owedRows = 0;
  view.resume(console);
  // Restores the frame without the owed rows, for the other views.
  console.putBackFrame(frame);
}

}  // namespace zeltar
