// The Windows answers to "is standard output a terminal" and the console calls, against
// the real system: standard output is swapped for pipes, files and named pipes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "term/console_api.hpp"
#include "term/open_terminal.hpp"

namespace brimlet::harness {
namespace {

// Puts another handle in place of standard output for the life of the object.
class StandardOutputSwap {
public:
    explicit StandardOutputSwap(HANDLE handle) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    }
    ~StandardOutputSwap() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

private:
    HANDLE saved_;
};

bool is_terminal_with_output(HANDLE handle) {
    const StandardOutputSwap swap(handle);
    return stdout_is_terminal();
}

// A named pipe of the given name, and a writing end on it as standard output would be.
struct NamedPipe {
    explicit NamedPipe(const std::wstring& name) {
        const std::wstring path = L"\\\\.\\pipe\\" + name;
        server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                    nullptr);
        client = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~NamedPipe() {
        ::CloseHandle(client);
        ::CloseHandle(server);
    }
    HANDLE server;
    HANDLE client;
};

TEST(WindowsStdoutIsTerminal, TheTerminalPipeOfMsysCountsOtherPipesAndFilesDoNot) {
    const std::wstring key = std::to_wstring(::GetCurrentProcessId());
    const NamedPipe pty(L"msys-" + key + L"ab-pty0-to-master");
    ASSERT_NE(pty.client, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(is_terminal_with_output(pty.client));

    const NamedPipe other(L"brimlet-" + key + L"-pty0-to-master");
    ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(is_terminal_with_output(other.client));

    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_FALSE(is_terminal_with_output(write_end));
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);

    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(is_terminal_with_output(null));
    ::CloseHandle(null);
}

TEST(WindowsConsole, OnAHandleThatIsNoConsoleNothingIsReadAndNothingChanges) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    {
        const StandardOutputSwap swap(write_end);
        ConsoleApi& console = platform_console();
        const ConsoleHandle out = console.standard_output_handle();
        EXPECT_EQ(out.value, reinterpret_cast<std::uintptr_t>(write_end));
        EXPECT_FALSE(console.screen_buffer_info(out).has_value());
        EXPECT_FALSE(console.set_text_attribute(out, 0x0002));
    }
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
}

}  // namespace
}  // namespace brimlet::harness
