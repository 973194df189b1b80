/*
 * Fills in the application's manifest from compiled-in constants, parsing kVersion first so that a
 * malformed one ends the build with an error before anything else is set. The parser cuts the text
 * at its dots and hands each piece to a strict number check, whose errors quote the whole text
 * rather than the piece. The URL helper stands apart from this and only joins a key to the local
 * origin.
 */
#include "manifest/manifest.h"

#include "desktop/popup.h"

#include <charconv>

namespace brindlewick {

static Result<std::uint64_t> parse_version_number(std::string_view part, std::string_view whole)
{
    auto invalid = [&] { return Error { "invalid version \"" + std::string(whole) + "\"" }; };
    if (part.empty() || (part.size() > 1 && part.front() == '0'))
        return invalid();
    std::uint64_t number = 0;
    // For an unsigned type from_chars takes neither a sign nor a space, and it reports overflow
    // through `error`. In "3-rc1" it stops at the "-" without an error, so the check of `end` is
    // what refuses the rest.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (error != std::errc() || end != part.data() + part.size())
        return invalid();
    return number;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    std::array<std::uint64_t, 3> numbers {};
    std::string_view rest = text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::size_t dot = i + 1 < numbers.size() ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos)
            return Error { "invalid version \"" + std::string(text) + "\"" };
        auto number = parse_version_number(rest.substr(0, dot), text);
        if (!number)
            return number.error();
        numbers[i] = *number;
        rest = dot < rest.size() ? rest.substr(dot + 1) : std::string_view {};
    }
    return SemanticVersion { numbers[0], numbers[1], numbers[2] };
}

Result<Manifest> build_manifest(const PageFileTable& page_files, const std::array<std::uint8_t, kIconBytes>& default_window_icon)
{
    auto version = parse_semantic_version(kVersion);
    if (!version)
        return version.error();

    Manifest manifest;
    manifest.identity = AppIdentity {
        .product_name = kProductName,
        .version = *version,
        .version_text = kVersion,
        .identifier = kIdentifier,
        .package_name = kProgramName,
        .author = "The Brindlewick developers",
        .description = "Shell command snippets and a projects list, one click away in the tray",
    };

    manifest.windows.push_back(WindowDefinition {
        .label = kMainWindowLabel,
        .create_at_startup = true,
        .url = "index.html",
        .title = kProductName,
        .width = kPopupWidth,
        .height = kPopupHeight,
        .resizable = false,
        .decorations = false,
        .transparent = true,
        .shadow = true,
        .visible = false,
        .focus = true,
        .focusable = true,
        .always_on_top = true,
        .skip_taskbar = true,
    });

    manifest.page_files = &page_files;
    manifest.default_window_icon = &default_window_icon;
    manifest.permissions = build_permission_tables();
    return manifest;
}

std::string page_url(std::string_view key)
{
    std::string url(kLocalOrigin);
    // "index.html" and "/index.html" give the same URL. The key is not percent-encoded.
    if (!key.starts_with('/'))
        url += '/';
    url += key;
    return url;
}

}
