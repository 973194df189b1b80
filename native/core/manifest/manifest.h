#pragma once

#include "base/identity.h"
#include "manifest/page_files.h"
#include "bridge/permissions.h"
#include "base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlewick {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH" with no leading zeros, no pre-release and no build part.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Who the application is.
struct AppIdentity {
    std::string product_name;
    SemanticVersion version;
    std::string version_text;
    std::string identifier;
    std::string package_name;
    std::string author;
    std::string description;
};

// How the platform creates one window and what it shows in it.
struct WindowDefinition {
    std::string label;
    bool create_at_startup { true };
    std::string url; // a key of the page file table
    std::string title;
    double width { 0 };
    double height { 0 };
    bool resizable { true };
    bool decorations { true };
    bool transparent { false };
    bool shadow { true };
    bool visible { true };
    bool focus { true };
    bool focusable { true };
    bool always_on_top { false };
    bool skip_taskbar { false };
};

// The fixed record of the application that start-up hands to the
// platform: identity, the one window, the embedded page, the default window
// icon and the page permission tables. Built once and never changed.
struct Manifest {
    AppIdentity identity;
    std::vector<WindowDefinition> windows;
    const PageFileTable* page_files { nullptr };
    const std::array<std::uint8_t, kIconBytes>* default_window_icon { nullptr };
    PermissionTables permissions;
};

// Builds the manifest around the page and icon that the shell compiled into
// the program; both must live as long as the manifest. Its permission tables
// make this a deep routine; start-up runs it on a thread with a large stack.
Result<Manifest> build_manifest(const PageFileTable& page_files, const std::array<std::uint8_t, kIconBytes>& default_window_icon);

// The URL that shows `key` of the page file table:
// brindlewick://localhost/KEY.
std::string page_url(std::string_view key);

}
