#pragma once

#include "desktop/sway_ipc.h"
#include "glib_support.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick::gtk_shell {

// Where the panels are on each output, as sway's IPC tells it: the room that
// every panel takes (swaybar, or waybar, or any other layer-shell bar), seen
// as what the output's workspace leaves free. A tray click whose place the
// bar does not say (waybar before 0.9.23) opens the popup next to that panel.
// sway is asked afresh before each such click, since bars come and go, on a
// thread of GLib's pool: a socket need not answer at once. Without $SWAYSOCK
// there is nothing to ask.
class SwayPanels {
public:
    SwayPanels();
    ~SwayPanels();

    SwayPanels(const SwayPanels&) = delete;
    SwayPanels& operator=(const SwayPanels&) = delete;

    // Asks sway, then runs `then` on the main thread, whatever the answer;
    // at once where there is no sway to ask.
    void ask(std::function<void()> then);

    // The edge of the output whose rectangle is `output` that a panel takes,
    // as sway last said.
    std::optional<Edge> edge_of(const Rect& output) const;

private:
    struct Question;
    static void ask_on_thread(GTask*, gpointer, gpointer question, GCancellable*) noexcept;
    static void on_answer(GObject*, GAsyncResult*, gpointer self) noexcept;

    std::string m_socket;
    GObjectPtr<GCancellable> m_cancellable;
    std::vector<OutputArea> m_areas;
};

}
