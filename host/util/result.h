// A value or the one-line message that says why there is none.
#pragma once
#include <string>
#include <utility>
#include <variant>

#include "common/fault.h"

namespace sfx {

// The message is what the user reads; `fault` names the shared code's rule
// behind it where there is one, so that callers and tests can tell reasons
// apart without reading words.
struct Error {
  std::string message;
  Fault fault = Fault::none;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  Fault fault() const { return std::get<1>(v_).fault; }
  const Error& error_value() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

}  // namespace sfx
