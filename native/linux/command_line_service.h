#pragma once

#include "desktop/command_line.h"
#include "glib_support.h"

#include <functional>
#include <memory>

namespace brindlewick::gtk_shell {

// Takes the command lines that later starts of the program forward to the
// running instance (see kCommandLineObjectPath), and answers them on GDBus's
// own thread, before the main loop has seen them: the front that a key
// binding runs ends as soon as a bus round trip allows, also while the main
// loop is busy drawing. The action follows on the main loop, in the order
// the command lines came.
class CommandLineService {
public:
    // Called on the main loop with each forwarded action.
    using Handler = std::function<void(CommandLineAction)>;

    CommandLineService(GDBusConnection*, Handler);
    // Actions on their way to the main loop are dropped.
    ~CommandLineService();

    CommandLineService(const CommandLineService&) = delete;
    CommandLineService& operator=(const CommandLineService&) = delete;

private:
    struct Shared;
    struct PostedAction;

    static gboolean run_action(gpointer posted) noexcept;
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage*, gboolean incoming, gpointer shared) noexcept;

    std::shared_ptr<Shared> m_shared;
    MessageFilter m_filter;
};

}
