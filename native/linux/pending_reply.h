#pragma once

#include "bridge/bridge.h"
#include "glib_support.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace brindlewick::gtk_shell {

// One bridge call that waits for its answer. It answers exactly once: a
// second answer is dropped, and a call that is dropped without an answer
// (a handler that failed part way) is answered with an error.
class PendingReply {
public:
    PendingReply(JSCValue* message, WebKitScriptMessageReply* reply);
    ~PendingReply();

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const Result<Json>& result) noexcept;

private:
    struct ReplyUnref {
        void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
    };

    GObjectPtr<JSCContext> m_context;
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> m_reply;
};

}
