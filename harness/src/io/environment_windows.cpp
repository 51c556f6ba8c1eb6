#include "io/environment.hpp"

#include <windows.h>

#include <string>

#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

// The environment as the system holds it, in UTF-16, converted to UTF-8: the C
// runtime's narrow copy is in the local code page and loses every character outside
// it. A value that is not well-formed UTF-16 counts as not set, as a value that is no
// valid Unicode does everywhere in the settings.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override {
        const std::wstring wide_name = wide_from_utf8(name);
        std::wstring value(64, L'\0');
        for (;;) {
            ::SetLastError(ERROR_SUCCESS);
            const DWORD length =
                ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
            if (length == 0) {
                if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string{};
            }
            // Too small: the length asked for counts the terminating null.
            if (length >= value.size()) {
                value.resize(length);
                continue;
            }
            value.resize(length);
            return strict_utf8(value);
        }
    }

private:
    static std::optional<std::string> strict_utf8(const std::wstring& value) {
        const int size = static_cast<int>(value.size());
        const int length =
            ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, nullptr, 0, nullptr, nullptr);
        if (length <= 0) return std::nullopt;
        std::string text(static_cast<std::size_t>(length), '\0');
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, text.data(), length, nullptr,
                              nullptr);
        return text;
    }
};

}  // namespace

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

}  // namespace brimlet::harness
