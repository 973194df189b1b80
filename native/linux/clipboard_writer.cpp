#include "clipboard_writer.h"

namespace brindlewick::gtk_shell {

void ClipboardWriter::handle(const Call& call, GtkWindow*, const Responder& respond)
{
    const auto& value = call.args.find("text")->get_ref<const std::string&>();
    if (value.size() > static_cast<std::size_t>(G_MAXINT)) {
        respond(Error { "the text is too long for the clipboard" });
        return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, value.data(), static_cast<gint>(value.size()));
    // The text may be handed to a clipboard manager, so that it can still be
    // pasted once this program has ended: the shutdown stores it, when the
    // desktop runs a manager (on X11; Wayland has no such hand-over).
    // Storing here, at each copy, would instead hold the main loop while the
    // manager reads.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    respond(Json(nullptr));
}

void hand_clipboard_to_manager()
{
    // Stores only what was marked storable, and returns at once when no
    // manager runs.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

}
