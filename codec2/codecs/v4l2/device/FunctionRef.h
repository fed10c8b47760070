#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kv2 {

template <class Signature>
class FunctionRef;

/// A callback that is only called before the function that takes it returns. It refers to the caller's lambda and
/// so, unlike std::function, never allocates.
template <class... Args>
class FunctionRef<void(Args...)> {
public:
    template <class Callable>
        requires std::is_invocable_v<const Callable&, Args...>
    FunctionRef(const Callable& callable)
        : mCallable(std::addressof(callable)), mCall([](const void* target, Args... args) {
              (*static_cast<const Callable*>(target))(std::forward<Args>(args)...);
          }) {}

    void operator()(Args... args) const { mCall(mCallable, std::forward<Args>(args)...); }

private:
    const void* mCallable;
    void (*mCall)(const void*, Args...);
};

}  // namespace kv2
