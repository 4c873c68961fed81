#pragma once

#include <cstring>
#include <functional>
#include <typeinfo>

// A handler bound to an object: an object and one of its member functions, called together.
// Two handlers are equal when they name the same object and the same member function, so a
// holder can tell whether an assignment changes its handler. An empty handler is not callable.
template <typename... Args>
class TBoundHandler {
 public:
  TBoundHandler() = default;

  template <typename T>
  TBoundHandler(T* object, void (T::*method)(Args...))
      : FObject(object),
        FMethodType(&typeid(method)),
        FCall([object, method](Args... args) { (object->*method)(args...); }) {
    static_assert(sizeof(method) <= sizeof(FMethodBytes));
    std::memcpy(FMethodBytes, &method, sizeof(method));
  }

  explicit operator bool() const { return static_cast<bool>(FCall); }
  void operator()(Args... args) const { FCall(args...); }
  const void* Object() const { return FObject; }

  bool operator==(const TBoundHandler& other) const {
    if (!FCall || !other.FCall) return !FCall && !other.FCall;
    return FObject == other.FObject && *FMethodType == *other.FMethodType &&
           std::memcmp(FMethodBytes, other.FMethodBytes, sizeof(FMethodBytes)) == 0;
  }

 private:
  const void* FObject = nullptr;
  const std::type_info* FMethodType = nullptr;
  unsigned char FMethodBytes[2 * sizeof(void*)] = {};
  std::function<void(Args...)> FCall;
};
