#pragma once

#include "facility.h"

namespace brindlewick::gtk_shell {

// Puts a text from the page on the desktop's clipboard (the CLIPBOARD
// selection that Ctrl+V pastes), to be kept by the desktop's clipboard
// manager when the program quits. Takes a string `text`.
class ClipboardWriter final : public Facility {
public:
    std::string_view key() const override { return "plugin:clipboard-manager|write_text"; }
    std::vector<ArgumentSpec> arguments() const override { return { { "text", ArgumentType::String } }; }
    void handle(const Call&, GtkWindow* parent, const Responder& respond) override;
};

// Hands the copied text to the desktop's clipboard manager, if one runs, so
// that it can still be pasted after the program ends. Called once, as the
// program shuts down: it waits (briefly) while the manager reads.
void hand_clipboard_to_manager();

}
