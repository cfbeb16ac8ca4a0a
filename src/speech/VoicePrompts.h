#pragma once

#include <string>
#include <vector>

namespace kelvora {

/// The prompts of voice training: the open list's commands when there are enough of them,
/// otherwise (or to fill up) a fixed set of short commands that together hold every phone of
/// American English. Between kMinPrompts and kMaxPrompts, no prompt twice.
std::vector<std::string> voiceTrainingPrompts(const std::vector<std::string>& listCommands);

inline constexpr std::size_t kMinPrompts = 20;
inline constexpr std::size_t kMaxPrompts = 40;

/// The fixed set (24 phrases).
const std::vector<std::string>& phoneCoveringPrompts();

}  // namespace kelvora
