// Error and Result<T>: failures as values.
//
// An Error carries one message text. A Result<T> holds either a value or an
// Error, never both. A layer that adds context formats the lower error's
// message into its own:
//
//   Result<SnmpPacket> r = client.Get(oids);
//   if (!r.ok())
//     return Error(fmt::format("unable to perform SNMP request on {}: {}",
//                              ip, r.error().message()));
//
// Both types are plain values: copyable, movable, and safe to hand between
// threads like any other value.
#ifndef TALLYJET_UTILS_RESULT_H_
#define TALLYJET_UTILS_RESULT_H_

#include <string>
#include <utility>
#include <variant>

namespace tallyjet {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
};

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }

  // REQUIRES: ok()
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // REQUIRES: !ok()
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The result of an operation that gives nothing but success or an Error.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  // REQUIRES: !ok()
  const Error& error() const { return error_; }

 private:
  Error error_{""};
  bool ok_ = true;
};

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_RESULT_H_
