#pragma once

// Symbolic names of errno values and signals, as scenarios and reports write them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek_sim {

// "EACCES" -> 13; names of the errors a kernel driver gives, plus a few more.
std::optional<int> errno_from_name(std::string_view name);
// 13 -> "EACCES"; an unnamed value as its decimal number.
std::string errno_name(int error);

// "SIGINT" -> 2: every signal a process can receive, by name (aliases such as SIGIOT and
// SIGPOLL included), as SIGRTMIN, SIGRTMIN+N, SIGRTMAX or SIGRTMAX-N, or by its number
// (1 to SIGRTMAX).
std::optional<int> signal_from_name(std::string_view name);
// 2 -> "SIGINT", a real-time signal as SIGRTMIN+N; an unnamed value as its decimal number.
std::string signal_name(int signal);

// Every name the two functions above take, for suggestions.
std::vector<std::string_view> errno_names();
std::vector<std::string_view> signal_names();

}  // namespace vek_sim
