#pragma once

#include "bridge/calls.h"

#include <gtk/gtk.h>

#include <string_view>
#include <vector>

namespace brindlewick::gtk_shell {

// A platform facility that the page reaches through the bridge by a command
// key "plugin:AREA|OPERATION", once the permission tables have allowed it.
// The application registers it as a row of its facility table, so its
// arguments are checked there like those of every native call.
class Facility {
public:
    virtual ~Facility() = default;

    // The command key it answers, e.g. "plugin:dialog|open".
    virtual std::string_view key() const = 0;
    virtual std::vector<ArgumentSpec> arguments() const = 0;

    // Carries out the call and answers through `respond`, now or later.
    // `parent` is the window of the page that made the call.
    virtual void handle(const Call&, GtkWindow* parent, const Responder& respond) = 0;
};

}
