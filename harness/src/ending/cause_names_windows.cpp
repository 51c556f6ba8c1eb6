// Safe in any handler: constant tables only.
#include <windows.h>

#include <csignal>

#include "ending/ending_text.hpp"

namespace brimlet::harness {

// The C runtime's signals.
std::string_view signal_abbreviation(int signal_number) noexcept {
    // SIGBREAK is the Microsoft runtime's own addition, raised by Ctrl-Break. The runtime's other
    // signals, SIGSEGV among them, fall to the default, so put_cause writes "signal 11" with no
    // name after it.
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGABRT: return "SIGABRT";
        case SIGTERM: return "SIGTERM";
        case SIGBREAK: return "SIGBREAK";
        default: return {};
    }
}

// The whole 32-bit code must match, severity bits included. A code outside the table, such as one
// a program passes to RaiseException itself, gives an empty view, and put_cause then leaves the
// bare hexadecimal code as the only description.
std::string_view exception_name(std::uint32_t code) noexcept {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
        case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
        case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
        case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
        case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        default: return {};
    }
}

}  // namespace brimlet::harness
