#include "run_program.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace brimlet::e2e {
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

// One argument as the C runtime of the child splits it again: quoted when it holds
// blanks or quotes or is empty; backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The child's environment block, sorted as Windows keeps it. The system's own folder
// passes on: a Windows process cannot load its libraries without it.
std::wstring environment_block(std::map<std::string, std::string> env) {
    for (const char* name : {"SystemRoot", "WINDIR"}) {
        if (const char* value = std::getenv(name); value != nullptr && !env.count(name)) env[name] = value;
    }
    std::wstring block;
    for (const auto& [name, value] : env) {
        block += wide(name + "=" + value);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe whose writing end the child inherits; the reading end stays with the test.
Pipe child_output_pipe() {
    Pipe pipe;
    if (!::CreatePipe(&pipe.read, &pipe.write, nullptr, 0)) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(pipe.write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return pipe;
}

void close(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// Reads until the writer closes, or until `limit` bytes when given.
void read_all(HANDLE from, std::string& into, std::optional<std::size_t> limit = std::nullopt) {
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(from, buffer, sizeof buffer, &n, nullptr) || n == 0) return;
        into.append(buffer, n);
        if (limit && into.size() >= *limit) {
            into.resize(*limit);
            return;
        }
    }
}

}  // namespace

std::string sibling_program(const std::string& name) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0) throw std::runtime_error("cannot find the test executable");
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::string path = narrow(self);
    return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
}

ProgramRun run_program(const ProgramSpec& spec) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    Pipe out{};
    if (spec.stdout_path) {
        out.write = ::CreateFileW(wide(*spec.stdout_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out.write == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + *spec.stdout_path);
    } else {
        out = child_output_pipe();
    }
    Pipe err = child_output_pipe();
    if (spec.stdout_closed_pipe) close(out.read);

    // Started by its full path but named as a user would call it, so that nothing of the
    // build folder reaches what it prints.
    std::wstring command_line;
    append_argument(command_line, wide(spec.program));
    for (const std::string& argument : spec.args) append_argument(command_line, wide(argument));
    std::wstring environment = environment_block(spec.env);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(wide(sibling_program(spec.program)).c_str(), command_line.data(), nullptr,
                                          nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | (spec.own_console ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW),
                                          environment.data(), nullptr, &startup, &process);
    // Only the child holds the writing ends now: its exit ends the reads.
    close(in);
    close(out.write);
    close(err.write);
    if (!started) {
        close(out.read);
        close(err.read);
        throw std::runtime_error("CreateProcess");
    }
    ::CloseHandle(process.hThread);

    ProgramRun run;
    std::thread err_reader([&] { read_all(err.read, run.err); });
    if (out.read != nullptr) {
        read_all(out.read, run.out, spec.read_at_most);
        close(out.read);
    }
    err_reader.join();
    close(err.read);

    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    run.status = static_cast<int>(code);
    return run;
}

}  // namespace brimlet::e2e
