#pragma once

#include "plugin.h"

namespace brindlewick::gtk_shell {

// Puts a text from the page on the desktop's clipboard (the CLIPBOARD
// selection that Ctrl+V pastes). Offers "write_text" with a string `text`.
class ClipboardWriter final : public Plugin {
public:
    std::string_view area() const override { return "clipboard-manager"; }
    bool handle(std::string_view operation, const Json& args, GtkWindow* parent, const Responder& respond) override;
};

}
