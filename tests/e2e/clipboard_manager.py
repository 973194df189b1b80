"""A clipboard manager for tests: it owns CLIPBOARD_MANAGER as the
freedesktop.org clipboard manager protocol has it, and when a program asks it
to save the clipboard (SAVE_TARGETS), it reads the text, takes the CLIPBOARD
over and serves that text from then on, as a desktop's manager does once the
program that copied has ended. Writes "ready" to the file named by its first
argument once it owns the selection, and each saved text after that.

Run as `python3 clipboard_manager.py STATUS_FILE` on the display in $DISPLAY.
"""

import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main(status_path):
    screen = display.Display()
    window = screen.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    atom = screen.intern_atom
    manager, save_targets, clipboard = atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), atom("CLIPBOARD")
    utf8, targets, incoming = atom("UTF8_STRING"), atom("TARGETS"), atom("BRINDLEWICK_TEST_SAVED")

    def status(line):
        with open(status_path, "a") as out:
            out.write(line + "\n")

    window.set_selection_owner(manager, X.CurrentTime)
    screen.flush()
    if screen.get_selection_owner(manager) != window:
        status("not the owner")
        return 1
    status("ready")

    saved = None
    waiting = None  # the SAVE_TARGETS request being answered

    def notify(request, prop):
        request.requestor.send_event(event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=prop), 0)
        screen.flush()

    while True:
        ev = screen.next_event()
        if ev.type == X.SelectionRequest:
            if ev.selection == manager and ev.target == save_targets:
                waiting = ev
                window.convert_selection(clipboard, utf8, incoming, ev.time)
                screen.flush()
            elif ev.selection == manager and ev.target == targets:
                prop = ev.property or ev.target
                ev.requestor.change_property(prop, Xatom.ATOM, 32, [targets, save_targets])
                notify(ev, prop)
            elif ev.selection == clipboard and saved is not None:
                prop = ev.property or ev.target
                if ev.target == targets:
                    ev.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING])
                elif ev.target in (utf8, Xatom.STRING):
                    ev.requestor.change_property(prop, ev.target, 8, saved)
                else:
                    prop = X.NONE
                notify(ev, prop)
            else:
                notify(ev, X.NONE)
        elif ev.type == X.SelectionNotify and ev.selection == clipboard and waiting is not None:
            if ev.property != X.NONE:
                value = window.get_full_property(incoming, X.AnyPropertyType)
                if value is not None:
                    saved = bytes(value.value) if not isinstance(value.value, str) else value.value.encode()
                    window.set_selection_owner(clipboard, X.CurrentTime)
                    status("saved " + saved.decode(errors="replace"))
            notify(waiting, waiting.property)
            waiting = None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
