// A value or the error text that the page would see.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovemark::window {

struct Failure {
  std::string text;
};

template <typename T>
class Outcome {
 public:
  Outcome(T value) : v_(std::move(value)) {}
  Outcome(Failure f) : v_(std::move(f)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Failure> v_;
};

// Success without a value, or an error text.
class Status {
 public:
  Status() = default;
  Status(Failure f) : error_(std::move(f.text)) {}
  static Status fail(std::string text) { return Status(Failure{std::move(text)}); }
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace tovemark::window
