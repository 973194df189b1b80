#pragma once

#include <cstddef>
#include <string_view>

namespace brindlewick {

// Who the program is, and where its page lives. Each fact is written here
// once; the manifest, the shells and the permission check read it.

inline constexpr char kIdentifier[] = "dev.brindlewick.app";
inline constexpr char kProductName[] = "Brindlewick";
inline constexpr char kVersion[] = "0.1.0";

// The program file, and the name of its own folders under the XDG homes
// ($XDG_CONFIG_HOME/brindlewick, $XDG_STATE_HOME/brindlewick).
inline constexpr char kProgramName[] = "brindlewick";

// The label of the popup window, the one window of the program.
inline constexpr char kMainWindowLabel[] = "main";

// The page is served under brindlewick://localhost/; that origin is the
// only one whose calls are "local".
inline constexpr char kPageScheme[] = "brindlewick";
inline constexpr char kPageHost[] = "localhost";

namespace detail {

template<std::size_t N>
struct FixedText {
    char text[N] {};
    constexpr operator std::string_view() const { return { text, N - 1 }; }
    constexpr const char* c_str() const { return text; }
};

consteval auto make_origin()
{
    constexpr std::string_view separator = "://";
    FixedText<sizeof(kPageScheme) - 1 + separator.size() + sizeof(kPageHost)> origin;
    std::size_t at = 0;
    for (std::string_view part : { std::string_view(kPageScheme), separator, std::string_view(kPageHost) }) {
        for (char c : part)
            origin.text[at++] = c;
    }
    return origin;
}

inline constexpr auto kLocalOriginText = make_origin();

}

// "brindlewick://localhost"
inline constexpr std::string_view kLocalOrigin = detail::kLocalOriginText;

}
