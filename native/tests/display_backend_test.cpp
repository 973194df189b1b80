/*
 * Checks, with tables of cases, how a backend request is parsed from a variable's text and how the
 * running desktop is named from the traces a compositor leaves. Both functions get their input as
 * arguments, so no display or real environment is needed.
 */
#include "desktop/display_backend.h"

#include <gtest/gtest.h>

#include <optional>

using namespace brindlewick;

TEST(DisplayBackend, the_variable_forces_x11_or_wayland_and_refuses_anything_else)
{
    struct Case {
        const char* value;
        std::optional<BackendRequest> expected; // nothing: an error
    };
    // Matching is exact: "X11" fails on its case and "wayland " on its trailing space. Unset and
    // empty both mean Automatic, while the word "auto" is an error.
    const Case kCases[] = {
        { nullptr, BackendRequest::Automatic },
        { "", BackendRequest::Automatic },
        { "x11", BackendRequest::X11 },
        { "wayland", BackendRequest::Wayland },
        { "X11", std::nullopt },
        { "wayland ", std::nullopt },
        { "auto", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        auto request = parse_backend_request(c.value);
        // Stops the test on a mismatch, so neither optional is dereferenced empty below and the
        // null value never reaches the string concatenation.
        ASSERT_EQ(request.has_value(), c.expected.has_value());
        if (request)
            EXPECT_EQ(*request, *c.expected);
        else
            EXPECT_EQ(request.error().message, std::string("BRINDLEWICK_BACKEND must be \"x11\" or \"wayland\", not \"") + c.value + "\"");
    }
}

TEST(DisplayBackend, the_desktop_is_named_by_the_variable_or_else_by_the_compositors_traces)
{
    struct Case {
        const char* what;
        DesktopTraces traces;
        std::string expected;
    };
    // Traces a row leaves out keep their defaults. The sway socket counts last: with river_control
    // or a Hyprland instance beside it, the other name is expected.
    const Case kCases[] = {
        { "the variable wins", { .current_desktop = "ubuntu:GNOME", .sway_socket = "/run/user/1000/sway-ipc.sock" }, "ubuntu:GNOME" },
        { "Debian's sway session", { .sway_socket = "/run/user/1000/sway-ipc.1000.42.sock" }, "sway" },
        { "Hyprland", { .hyprland_instance = "v0.34.0_1700000000_1234" }, "Hyprland" },
        { "niri", { .niri_socket = "/run/user/1000/niri.wayland-1.42.sock" }, "niri" },
        { "river, by its protocol", { .river_control = true }, "river" },
        // A compositor started from sway inherits SWAYSOCK; its own trace
        // names it.
        { "river in sway", { .sway_socket = "/run/user/1000/sway-ipc.sock", .river_control = true }, "river" },
        { "Hyprland started from sway", { .sway_socket = "/run/user/1000/sway-ipc.sock", .hyprland_instance = "x" }, "Hyprland" },
        { "nothing", {}, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(current_desktop(c.traces), c.expected);
    }
}
