#pragma once

#include <cstring>

/// @file
/// TBoundHandler, the type of the component's event handlers.

/// A handler bound to an object: an object and one of its member functions, called together.
/// Two handlers are equal when they name the same object and the same member function, so a
/// holder can tell whether an assignment changes its handler. An empty handler is not callable.
/// Copying one copies a few words and allocates nothing. A handler is a plain value: it does not
/// block and does no locking; it is called on whatever thread calls it (the component calls its
/// handlers on its own thread).
/// @tparam Args the parameters the handler is called with.
template <typename... Args>
class TBoundHandler {
 public:
  /// An empty handler.
  TBoundHandler() = default;

  /// A handler that calls `(object->*method)(args...)`. The object must outlive every call.
  /// @param object the object the method is called on; not owned
  /// @param method the member function to call
  template <typename T>
  TBoundHandler(T* object, void (T::*method)(Args...)) : FObject(object), FInvoke(&Invoke<T>) {
    static_assert(sizeof(method) <= sizeof(FMethodBytes));
    std::memcpy(FMethodBytes, &method, sizeof(method));
  }

  /// Whether a method is bound (an empty handler must not be called).
  explicit operator bool() const { return FInvoke != nullptr; }
  /// Calls the bound method on the bound object, on the calling thread.
  /// @param args passed on to the method
  void operator()(Args... args) const { FInvoke(FObject, FMethodBytes, args...); }

  /// Whether both handlers are empty, or bind the same object and the same member function.
  /// @param other the handler to compare with
  /// @return true when they are equal.
  // The invoker differs for every class, so handlers of different method types never compare
  // equal.
  bool operator==(const TBoundHandler& other) const {
    return FObject == other.FObject && FInvoke == other.FInvoke &&
           std::memcmp(FMethodBytes, other.FMethodBytes, sizeof(FMethodBytes)) == 0;
  }

 private:
  using Invoker = void (*)(void* object, const unsigned char* methodBytes, Args... args);

  // Copies the member function back out of its bytes and calls it on the object.
  template <typename T>
  static void Invoke(void* object, const unsigned char* methodBytes, Args... args) {
    void (T::*method)(Args...);
    std::memcpy(&method, methodBytes, sizeof(method));
    (static_cast<T*>(object)->*method)(args...);
  }

  void* FObject = nullptr;
  Invoker FInvoke = nullptr;
  unsigned char FMethodBytes[2 * sizeof(void*)] = {};
};
