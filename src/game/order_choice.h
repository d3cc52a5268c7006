// Which order an answer to the orders prompt names.
#pragma once

#include <optional>
#include <string_view>

namespace zeltar {

// The order 0..9 the answer names (the floor of its number; a text without a number reads as
// 0), or none when the command list is to be shown: for "?" alone and any other number.
std::optional<int> chosenOrder(std::string_view answer);

}  // namespace zeltar
