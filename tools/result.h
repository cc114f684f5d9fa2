// What can fail in the modern tools: a value, or the message that says why there is none.
// The message is the "what went wrong" part; the caller adds the program and the file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tools {

// The reason a Result holds no value; converts into any Result.
struct Failure {
  std::string message;
};

inline Failure failure(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::move(value)) {}
  Result(Failure failed) : held_(std::move(failed)) {}

  explicit operator bool() const { return held_.index() == 0; }
  const T& value() const& { return std::get<0>(held_); }
  T& value() & { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  // Only when the Result holds no value.
  const std::string& error() const { return std::get<1>(held_).message; }

 private:
  std::variant<T, Failure> held_;
};

// Success with nothing to hand back.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failed) : error_(std::move(failed.message)) {}

  explicit operator bool() const { return !error_; }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

inline Result<void> success() { return {}; }

}  // namespace tools
