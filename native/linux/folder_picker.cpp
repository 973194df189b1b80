#include "folder_picker.h"

#include "desktop_theme.h"
#include "display.h"
#include "config/settings.h"
#include "base/text.h"

#include <optional>

namespace brindlewick::gtk_shell {

// The chooser that is showing and the call that waits for it.
struct FolderPicker::PendingPick {
    // GTK's own chooser, where no portal shows one, is drawn in the
    // desktop's theme. The last to go.
    DesktopTheme::Hold theme;
    GObjectPtr<GtkFileChooserNative> dialog;
    GObjectPtr<GtkWindow> parent;
    Responder respond;
    SignalConnection response;
};

FolderPicker::FolderPicker() = default;

FolderPicker::~FolderPicker()
{
    if (!m_pending)
        return;
    m_pending->response.disconnect();
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_pending->dialog.get()));
    come_back(m_pending->parent.get());
    m_pending->respond(Error { "the folder picker was closed" });
}

void FolderPicker::handle(const Call& call, GtkWindow* parent, const Responder& respond)
{
    const Json& chosen = *call.args.find("options");
    auto flag = [&chosen](const char* key) -> std::optional<bool> {
        auto member = chosen.find(key);
        if (member == chosen.end() || member->is_null())
            return false;
        if (!member->is_boolean())
            return std::nullopt;
        return member->get<bool>();
    };
    // Only the one kind of dialog the page needs exists here: one folder.
    if (flag("directory") != true || flag("multiple") != false) {
        respond(Error { "the dialog can only pick a single folder: `options` needs `directory` true and `multiple` false" });
        return;
    }
    if (m_pending) {
        respond(Error { "a folder picker is already open" });
        return;
    }

    std::string title = "Choose a Folder";
    if (auto given = chosen.find("title"); given != chosen.end() && given->is_string())
        title = given->get<std::string>();

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    m_pending = std::make_unique<PendingPick>();
    m_pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(dialog);
    m_pending->parent = GObjectPtr<GtkWindow>::retain(parent);
    m_pending->respond = respond;
    m_pending->response = SignalConnection(dialog, "response", G_CALLBACK(on_response), this);

    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK's chooser would otherwise open on its list of recent files, which
    // holds no folders and in which a typed path is not accepted.
    auto start = chosen.find("defaultPath");
    gtk_file_chooser_set_current_folder(chooser, start != chosen.end() && start->is_string() ? start->get_ref<const std::string&>().c_str() : g_get_home_dir());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    step_aside(parent);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FolderPicker::on_response(GtkNativeDialog*, gint response, gpointer self) noexcept
{
    try {
        static_cast<FolderPicker*>(self)->finish(response);
    } catch (...) {
        // The pending call answers itself when it is dropped.
    }
}

void FolderPicker::finish(gint response)
{
    if (!m_pending)
        return;
    // The chooser is released before the answer goes out, so that the page
    // may open the next one at once.
    auto pending = std::move(m_pending);
    Result<Json> answer = Json(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog.get()));
        if (filename) {
            auto path = projects_root_from_file_name(filename);
            answer = path ? Result<Json>(Json(*path)) : Result<Json>(path.error());
        }
    }
    Responder respond = std::move(pending->respond);
    pending->response.disconnect();
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog.get()));
    come_back(pending->parent.get());
    // Window managers do not all hand the focus back to the window the
    // chooser belonged to; the page's window needs it to notice when the user
    // later clicks elsewhere.
    if (GtkWindow* parent = pending->parent.get(); parent && gtk_widget_get_visible(GTK_WIDGET(parent)))
        gtk_window_present_with_time(parent, gtk_get_current_event_time());
    pending.reset();
    respond(std::move(answer));
}

}
