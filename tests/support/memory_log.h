// A log that keeps its events, for tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/log.h"

namespace zeltar::testing {

// Appends every write to a list in call order, stamped with the node name set at that moment, so a
// later setNode leaves earlier events unchanged.
class MemoryLog final : public Log {
 public:
  struct Event {
    Severity severity;
    std::string node;
    std::string text;
    bool operator==(const Event&) const = default;
  };

  void write(Severity severity, std::string_view text) override {
    // The text is copied because the caller's view may not outlive the call.
    events.push_back(Event{severity, node_, std::string(text)});
  }
  void setNode(std::string_view node) override { node_ = node; }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.text);
    return out;
  }

  std::vector<Event> events;

 private:
  // Empty until the first setNode.
  std::string node_;
};

}  // namespace zeltar::testing
