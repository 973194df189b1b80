#pragma once

#include "glib_support.h"
#include "facility.h"

#include <memory>

namespace brindlewick::gtk_shell {

// Lets the page ask the user for one folder with GtkFileChooserNative: the
// desktop portal's chooser inside a sandbox or with GTK_USE_PORTAL=1, else
// GTK's own file chooser dialog. Takes `options` { directory: true, multiple: false }
// and answers, once the user has closed the chooser, with the folder's path
// or with null when the user cancelled.
class FolderPicker final : public Facility {
public:
    FolderPicker();
    ~FolderPicker() override;

    std::string_view key() const override { return "plugin:dialog|open"; }
    std::vector<ArgumentSpec> arguments() const override { return { { "options", ArgumentType::Object } }; }
    void handle(const Call&, GtkWindow* parent, const Responder& respond) override;

private:
    struct PendingPick;
    static void on_response(GtkNativeDialog*, gint response, gpointer self) noexcept;
    void finish(gint response);

    std::unique_ptr<PendingPick> m_pending;
};

}
