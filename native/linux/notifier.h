#pragma once

#include "glib_support.h"

#include <functional>
#include <string>

namespace brindlewick::gtk_shell {

// Tells the user of something that went wrong where no window of ours shows
// it: a desktop notification through org.freedesktop.Notifications on the
// session bus. Callers say it on standard error as well, as they always did.
// When no notification server answers, `unseen` gets the message instead, so
// that the popup can show it the next time it opens.
//
// The call is made directly over GDBus rather than through GNotification:
// GNotification gives no word of a missing server, and this program must know
// that to keep the message for the popup.
class Notifier {
public:
    using Unseen = std::function<void(const std::string& message)>;
    explicit Notifier(Unseen unseen);
    ~Notifier();

    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // `summary` is the notification's title ("kitty did not start"), `body`
    // the reason; both are shown as plain text.
    void notify(const std::string& summary, const std::string& body);

private:
    static void on_notified(GObject* source, GAsyncResult*, gpointer data) noexcept;

    Unseen m_unseen;
    GObjectPtr<GCancellable> m_cancellable;
};

}
