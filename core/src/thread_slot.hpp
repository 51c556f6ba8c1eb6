#pragma once

#include <memory>
#include <new>
#include <utility>

namespace brimlet::detail {

// A thread's shared pointer, kept in storage that needs no destructor when the thread
// ends. Some toolchains (MinGW-w64 with POSIX threads, seen under Wine) run the
// destructors of thread_local objects on storage that is already gone when a thread
// ends, so a thread_local with a destructor crashes there. A slot is emptied by whoever
// filled it before its thread ends (the check's launch, spawn_captured), so nothing is
// left to destroy.
template <class T>
class ThreadSlot {
public:
    constexpr ThreadSlot() noexcept = default;

    std::shared_ptr<T> get() const noexcept { return engaged_ ? *held() : std::shared_ptr<T>{}; }
    T* raw() const noexcept { return engaged_ ? held()->get() : nullptr; }

    // Puts `value` in and returns what was there.
    std::shared_ptr<T> exchange(std::shared_ptr<T> value) noexcept {
        std::shared_ptr<T> previous;
        if (engaged_) {
            previous = std::move(*held());
            held()->~shared_ptr();
            engaged_ = false;
        }
        if (value) {
            ::new (static_cast<void*>(bytes_)) std::shared_ptr<T>(std::move(value));
            engaged_ = true;
        }
        return previous;
    }

private:
    std::shared_ptr<T>* held() const noexcept {
        return std::launder(reinterpret_cast<std::shared_ptr<T>*>(const_cast<unsigned char*>(bytes_)));
    }

    alignas(std::shared_ptr<T>) unsigned char bytes_[sizeof(std::shared_ptr<T>)] = {};
    bool engaged_ = false;
};

}  // namespace brimlet::detail
