#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "vek_command/command_errors.hpp"
#include "vek_error/error.hpp"

namespace vek_command {

// Whatever ended a command's run early, one of `Errors`, carried unchanged to the one place that
// reports it.
template <class... Errors>
class RunFailure {
  public:
    using Value = std::variant<Errors...>;

    template <class Error>
    requires std::is_constructible_v<Value, Error&&> RunFailure(Error&& error)
        : value_(std::forward<Error>(error)) {}  // NOLINT: implicit

    [[nodiscard]] const Value& value() const noexcept { return value_; }
    // The top of the chain of causes that the report shows.
    [[nodiscard]] const vek_error::Error& top() const noexcept {
        return std::visit([](const auto& error) -> const vek_error::Error& { return error; },
                          value_);
    }
    // 128 + the signal for an interrupted run, 1 for every failure.
    [[nodiscard]] int exit_status() const noexcept {
        if constexpr ((std::is_same_v<Errors, Interrupted> || ...)) {
            if (const auto* interrupted = std::get_if<Interrupted>(&value_)) {
                return 128 + interrupted->signal();
            }
        }
        return 1;
    }

  private:
    Value value_;
};

}  // namespace vek_command
