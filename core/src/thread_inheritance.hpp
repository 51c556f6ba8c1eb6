#pragma once

// What the thread start of thread_inheritance_<platform>.cpp needs of the rest of core.
namespace brimlet::detail {

// Whether the calling thread has an expectation tally, read without touching its count.
bool has_expectation_tally() noexcept;

// Defined beside the thread start. Nothing calls a pthread_create of ours by name, so
// capture.cpp refers to this instead: a program that links the capture from the static
// library then always links the thread start too.
void link_thread_inheritance() noexcept;

}  // namespace brimlet::detail
