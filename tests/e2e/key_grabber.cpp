// Another X11 client that holds a key, as a desktop's own shortcut daemon
// does: it grabs KEYSYM with MODIFIERS (Xlib's mask bits, a number) on the
// root window, prints "grabbed" or "taken" and then waits until it is ended.
//
//   key_grabber KEYSYM MODIFIERS

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool g_refused = false;

int on_error(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        g_refused = true;
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: key_grabber KEYSYM MODIFIERS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_grabber: no display\n");
        return 1;
    }
    XSetErrorHandler(on_error);
    KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    unsigned modifiers = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
    XGrabKey(display, key, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("%s\n", g_refused ? "taken" : "grabbed");
    std::fflush(stdout);
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
