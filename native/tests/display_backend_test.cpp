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
        ASSERT_EQ(request.has_value(), c.expected.has_value());
        if (request)
            EXPECT_EQ(*request, *c.expected);
        else
            EXPECT_EQ(request.error().message, std::string("BRINDLEWICK_BACKEND must be \"x11\" or \"wayland\", not \"") + c.value + "\"");
    }
}
