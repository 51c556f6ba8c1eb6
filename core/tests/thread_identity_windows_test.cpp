// Thread names and identifiers against the Windows system itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include <brimlet/thread_identity.hpp>

namespace brimlet {
namespace {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The system's name for the calling thread, or nothing where the system keeps none.
std::optional<std::wstring> system_thread_name() {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (found == nullptr) return std::nullopt;
    const auto get = reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
    PWSTR name = nullptr;
    if (FAILED(get(::GetCurrentThread(), &name))) return std::nullopt;
    std::wstring copy = name;
    ::LocalFree(name);
    return copy;
}

TEST(WindowsThreadIdentity, TheNameReachesTheSystemWholeAndTheIdIsTheSystems) {
    std::optional<std::wstring> system_name;
    std::string name;
    std::uint64_t id = 0;
    DWORD system_id = 0;
    std::thread([&] {
        // Longer than the 15 bytes a Linux thread name keeps, and not ASCII.
        set_current_thread_name("scheduler_backoff_grows_delay_with_caps_\xc2\xb5");
        system_name = system_thread_name();
        name = current_thread_name();
        id = current_thread_id();
        system_id = ::GetCurrentThreadId();
    }).join();
    EXPECT_EQ(name, "scheduler_backoff_grows_delay_with_caps_\xc2\xb5");
    EXPECT_EQ(id, system_id);
    if (!system_name) GTEST_SKIP() << "this system keeps no thread names";
    EXPECT_EQ(*system_name, L"scheduler_backoff_grows_delay_with_caps_\u00b5");
}

TEST(WindowsThreadIdentity, TheFirstThreadIsMainAndOthersAreUnnamed) {
    EXPECT_EQ(current_thread_name(), "main");
    std::string other;
    std::thread([&] { other = current_thread_name(); }).join();
    EXPECT_EQ(other, "<unnamed>");
}

}  // namespace
}  // namespace brimlet
