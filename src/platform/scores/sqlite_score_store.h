// The hall of fame in an SQLite file that any number of nodes share: WAL mode, so that readers
// never wait for a writer, and each writer waits for the file no longer than its bound.
#pragma once

#include <string>

#include "platform/score_store.h"

namespace zeltar {

class SqliteScoreStore final : public ScoreStore {
 public:
  // The caller is never kept waiting for the file longer than about this.
  static constexpr int kDefaultBusyMs = 2000;

  // readOnly: never creates the file nor writes to it (the sysop's reading of the hall).
  explicit SqliteScoreStore(std::string path, bool readOnly = false, int busyMs = kDefaultBusyMs)
      : path_(std::move(path)), readOnly_(readOnly), busyMs_(busyMs) {}

  // Opens the file for each call and closes it after: a node holds nothing between games.
  std::string add(const ScoreRecord& record) override;
  std::string read(std::size_t top, const std::string& player, std::size_t last,
                   HallOfFame& hall) override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool readOnly_;
  int busyMs_;
};

}  // namespace zeltar
