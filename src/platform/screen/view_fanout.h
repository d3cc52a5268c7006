// One console shown on several terminals at once: the sysop's own and any monitors. Each view
// gets every frame as if it were the console's only one, and a view that stalled is owed the
// rows that changed meanwhile, so that its redraw shows the model as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen/ansi_view.h"
#include "platform/screen/console.h"

namespace zeltar {

class ViewFanout final : public ConsoleView {
 public:
  // The first view added is the primary: the console attaches to it (see AnsiView::leave).
  // A view added as primary goes before the others. Adding a view twice does nothing.
  void add(AnsiView& view, bool primary = false);
  void remove(AnsiView& view);

  // Each view that is not waiting for room takes the frame (one that is counts it dropped);
  // the frame is taken once for all.
  void refresh(Console& console) override;
  // True when a view that can draw must be redrawn.
  bool stale() const override;
  void attach(Console* console) override;

  // Brings a stalled (or new) view up to the model once its terminal has room, leaving the
  // frame under way to the others.
  void resume(AnsiView& view, Console& console);

 private:
  struct Entry {
    AnsiView* view;
    std::uint32_t owedRows;  // changed while the view could not take them
  };
  Entry* find(AnsiView& view);
  std::vector<Entry> views_;
  Console* console_ = nullptr;
};

}  // namespace zeltar
