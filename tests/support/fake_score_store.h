// A hall of fame kept in memory, for tests: it records what the door adds and answers with the
// hall a test sets; either can be made to fail.
#pragma once

#include <string>
#include <vector>

#include "platform/score_store.h"

namespace zeltar::testing {

class FakeScoreStore final : public ScoreStore {
 public:
  std::string add(const ScoreRecord& record) override {
    if (!addError.empty()) return addError;
    added.push_back(record);
    return {};
  }
  std::string read(std::size_t top, const std::string& player, std::size_t last,
                   HallOfFame& out) override {
    reads.push_back({top, player, last});
    if (!readError.empty()) return readError;
    out = hall;
    return {};
  }

  struct Read {
    std::size_t top;
    std::string player;
    std::size_t last;
  };
  std::vector<ScoreRecord> added;
  std::vector<Read> reads;
  HallOfFame hall;
  std::string addError;
  std::string readError;
};

}  // namespace zeltar::testing
