#include "clipboard_writer.h"

namespace brindlewick::gtk_shell {

bool ClipboardWriter::handle(std::string_view operation, const Json& args, GtkWindow*, const Responder& respond)
{
    if (operation != "write_text")
        return false;

    auto text = find_argument(operation, args, "text", Json::value_t::string, "string");
    if (!text) {
        respond(text.error());
        return true;
    }
    const auto& value = (*text)->get_ref<const std::string&>();
    if (value.size() > static_cast<std::size_t>(G_MAXINT)) {
        respond(Error { "the text is too long for the clipboard" });
        return true;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, value.data(), static_cast<gint>(value.size()));
    // Hands the text to a clipboard manager, when the desktop runs one, so
    // that it stays available after the application has ended.
    gtk_clipboard_store(clipboard);
    respond(Json(nullptr));
    return true;
}

}
