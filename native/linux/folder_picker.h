#pragma once

#include "glib_support.h"
#include "plugin.h"

#include <memory>

namespace brindlewick::gtk_shell {

// Lets the page ask the user for one folder with GtkFileChooserNative: the
// desktop portal's chooser inside a sandbox or with GTK_USE_PORTAL=1, else
// GTK's own file chooser dialog. Offers "open" with `options` { directory: true, multiple: false }
// and answers, once the user has closed the chooser, with the folder's path
// or with null when the user cancelled.
class FolderPicker final : public Plugin {
public:
    FolderPicker();
    ~FolderPicker() override;

    std::string_view area() const override { return "dialog"; }
    bool handle(std::string_view operation, const Json& args, GtkWindow* parent, const Responder& respond) override;

private:
    struct PendingPick;
    static void on_response(GtkNativeDialog*, gint response, gpointer self) noexcept;
    void finish(gint response);

    std::unique_ptr<PendingPick> m_pending;
};

}
