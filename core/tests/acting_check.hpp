#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>

namespace brimlet::testing {

// The calling thread as the thread of the check with `tag`: its capture target, tally
// and tag set, and emptied again at the end. With `late`, the tally is opened for the
// check `name`, as the harness opens it for a check it runs.
class ActingCheck {
public:
    explicit ActingCheck(std::uint64_t tag, std::shared_ptr<LateThreadStops> late = nullptr,
                         std::string_view name = "the_check") {
        install_capture_routing();
        if (late) tally->open(tag, name, std::move(late));
        set_capture_target(buffer);
        set_expectation_tally(tally);
        set_check_tag(tag);
    }
    ~ActingCheck() {
        set_capture_target(nullptr);
        set_expectation_tally(nullptr);
        set_check_tag(0);
    }
    ActingCheck(const ActingCheck&) = delete;
    ActingCheck& operator=(const ActingCheck&) = delete;

    const CaptureTarget buffer = std::make_shared<CaptureBuffer>();
    const ExpectationCounter tally = std::make_shared<ExpectationTally>();
};

// A way of starting a thread that runs `body`, waited for before it returns; each test
// has its table of them.
using Body = std::function<void()>;
struct Starter {
    const char* name;
    void (*run)(Body body);
};

inline void* run_body(void* raw) {
    (*static_cast<Body*>(raw))();
    return nullptr;
}

inline void start_with_pthread(Body body) {
    pthread_t thread{};
    ASSERT_EQ(pthread_create(&thread, nullptr, &run_body, &body), 0);
    pthread_join(thread, nullptr);
}

}  // namespace brimlet::testing
