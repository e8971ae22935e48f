// A value or the failure that kept it from being made, as std::expected holds them: the
// toolchains that check and fuzz this code do not all see <expected> yet, so this small type
// of our own keeps its names and meaning, and can give way to it.
#ifndef SIFTLIST_HOST_RESULT_H_
#define SIFTLIST_HOST_RESULT_H_

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace siftlist {

/// The failure a Result holds, made to be returned: `return unexpected(error);`.
template <typename E>
class unexpected {  // NOLINT(readability-identifier-naming): std::expected's own name.
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
unexpected(E) -> unexpected<E>;

/// Either a T or an E. Converts to true when it holds the value. Reading the one it does not
/// hold is a fault of the caller, caught by an assertion.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result() requires std::is_default_constructible_v<T> : held_(std::in_place_index<0>) {}
  template <typename U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
      Result(U&& value)  // NOLINT(google-explicit-constructor): as std::expected converts.
      : held_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  Result(const unexpected<G>& failure)  // NOLINT(google-explicit-constructor)
      : held_(std::in_place_index<1>, failure.error()) {}
  template <typename G>
  Result(unexpected<G>&& failure)  // NOLINT(google-explicit-constructor)
      : held_(std::in_place_index<1>, std::move(failure).error()) {}

  bool has_value() const { return held_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(held_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(held_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(held_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(held_) : static_cast<T>(std::forward<U>(fallback));
  }

  E& error() & {
    assert(!has_value());
    return std::get<1>(held_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(held_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(held_));
  }

 private:
  std::variant<T, E> held_;
};

/// Success that carries nothing, or the failure.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(const unexpected<G>& failure)  // NOLINT(google-explicit-constructor)
      : error_(failure.error()) {}
  template <typename G>
  Result(unexpected<G>&& failure)  // NOLINT(google-explicit-constructor)
      : error_(std::move(failure).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }

  E& error() & {
    assert(!has_value());
    return *error_;
  }
  const E& error() const& {
    assert(!has_value());
    return *error_;
  }
  E&& error() && {
    assert(!has_value());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_RESULT_H_
