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
    // Hands the text to a clipboard manager, when the desktop runs one, so
    // that it stays available after the application has ended.
    gtk_clipboard_store(clipboard);
    respond(Json(nullptr));
}

}
