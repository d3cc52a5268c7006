/*
 * Supplies a name cut at its first blank, and a fixed caller record that needs no drop file.
 */
#include "door/caller_info.h"

namespace zeltar {

std::string firstNameOf(std::string_view userName) {
  return std::string(userName.substr(0, userName.find(' ')));
}

CallerInfo localCaller() {
  CallerInfo caller;
  caller.userName = "Sysop";
  caller.minutes = 999;
  caller.bbsName = "DOS";
  caller.local = true;
  caller.connectionLabel = "Local";
  return caller;
}

}  // namespace zeltar
