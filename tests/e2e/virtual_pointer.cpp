// A left click at one place of a wlroots desktop, through the
// wlr-virtual-pointer protocol: `virtual_pointer X Y WIDTH HEIGHT` moves a
// new virtual pointer to (X, Y) of a layout of WIDTH × HEIGHT logical pixels,
// presses and releases its left button, and goes. A headless compositor has
// no pointer of its own, so tests click with this, as they type with wtype.
//
// The protocol's two interfaces are declared here from the protocol's
// description (wlr-protocols is not packaged for Debian 12), with only what
// the click needs after the requests it has.

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

extern const wl_interface kVirtualPointer;

const wl_interface* kCreateTypes[] = { &wl_seat_interface, &kVirtualPointer };
const wl_interface* kCreateWithOutputTypes[] = { &wl_seat_interface, &wl_output_interface, &kVirtualPointer };
const wl_interface* kNoTypes[] = { nullptr, nullptr, nullptr, nullptr, nullptr };

const wl_message kManagerRequests[] = {
    { "create_virtual_pointer", "?on", kCreateTypes },
    { "destroy", "", kNoTypes },
    { "create_virtual_pointer_with_output", "2?o?on", kCreateWithOutputTypes },
};
const wl_interface kManager = { "zwlr_virtual_pointer_manager_v1", 2, 3, kManagerRequests, 0, nullptr };

enum Request : uint32_t { Motion, MotionAbsolute, Button, Axis, Frame, AxisSource, AxisStop, AxisDiscrete, Destroy };
const wl_message kPointerRequests[] = {
    { "motion", "uff", kNoTypes },
    { "motion_absolute", "uuuuu", kNoTypes },
    { "button", "uuu", kNoTypes },
    { "axis", "uuf", kNoTypes },
    { "frame", "", kNoTypes },
    { "axis_source", "u", kNoTypes },
    { "axis_stop", "uu", kNoTypes },
    { "axis_discrete", "uufi", kNoTypes },
    { "destroy", "", kNoTypes },
};
const wl_interface kVirtualPointer = { "zwlr_virtual_pointer_v1", 2, 9, kPointerRequests, 0, nullptr };

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, kManager.name) == 0)
        globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) { }

uint32_t now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    uint32_t x = std::strtoul(argv[1], nullptr, 10);
    uint32_t y = std::strtoul(argv[2], nullptr, 10);
    uint32_t width = std::strtoul(argv[3], nullptr, 10);
    uint32_t height = std::strtoul(argv[4], nullptr, 10);

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Globals globals;
    static const wl_registry_listener kListener { on_global, on_global_remove };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer = wl_proxy_marshal_constructor(globals.manager, 0, &kVirtualPointer, globals.seat, nullptr);
    // The compositor adds the device and the seat's pointer to its clients
    // first; a click that came at once could reach no client.
    wl_display_roundtrip(display);
    usleep(300 * 1000);
    wl_proxy_marshal(pointer, MotionAbsolute, now_ms(), x, y, width, height);
    wl_proxy_marshal(pointer, Frame);
    wl_display_roundtrip(display);
    usleep(100 * 1000);
    wl_proxy_marshal(pointer, Button, now_ms(), BTN_LEFT, 1u);
    wl_proxy_marshal(pointer, Frame);
    wl_display_roundtrip(display);
    usleep(50 * 1000);
    wl_proxy_marshal(pointer, Button, now_ms(), BTN_LEFT, 0u);
    wl_proxy_marshal(pointer, Frame);
    wl_display_roundtrip(display);
    usleep(100 * 1000);
    wl_proxy_marshal(pointer, Destroy);
    wl_proxy_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
