#pragma once

#include "commands.h"

#include <gtk/gtk.h>

#include <string_view>

namespace brindlewick::gtk_shell {

// A platform facility that the page reaches through the bridge by a command
// key "plugin:AREA|OPERATION", after the permission tables have allowed it.
class Plugin {
public:
    virtual ~Plugin() = default;

    // The area of the command keys this plugin answers, e.g. "dialog".
    virtual std::string_view area() const = 0;

    // Carries out `operation` and answers through `respond`, now or later.
    // Returns false, without answering, for an operation the plugin does not
    // offer. `parent` is the window of the page that made the call.
    virtual bool handle(std::string_view operation, const Json& args, GtkWindow* parent, const Responder& respond) = 0;
};

}
