// Result values used across the shell: a value or an error text, never an exception
// across a layer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovemark {

struct Error {
  std::string message;
};

// Success or an error text.
class Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::move(e.message)) {}  // NOLINT: implicit on purpose
  static Status ok() { return {}; }
  static Status fail(std::string message) { return Status(Error{std::move(message)}); }

  bool is_ok() const { return !error_; }
  explicit operator bool() const { return is_ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

// A value of T or an error text.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::move(e)) {}      // NOLINT

  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  Status status() const { return is_ok() ? Status::ok() : Status::fail(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tovemark
