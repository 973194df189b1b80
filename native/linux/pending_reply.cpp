/*
 * Sends the answer of one bridge call back to the page: a result becomes a JavaScript value in the
 * message's own context, an error becomes an error message. Whichever answer comes first empties
 * the stored reply.
 */
#include "pending_reply.h"

#include "base/text.h"

#include <string>
#include <utility>

namespace brindlewick::gtk_shell {

// Holds its own references to both, so the answer may come after the message handler has returned.
PendingReply::PendingReply(JSCValue* message, WebKitScriptMessageReply* reply)
    : m_context(GObjectPtr<JSCContext>::retain(jsc_value_get_context(message)))
    , m_reply(webkit_script_message_reply_ref(reply))
{
}

PendingReply::~PendingReply()
{
    answer(Error { "the call ended without an answer" });
}

void PendingReply::answer(const Result<Json>& result) noexcept
{
    // Taken before anything is sent, so that the reply is sent once and is
    // given back however this ends.
    auto owned = std::move(m_reply);
    WebKitScriptMessageReply* reply = owned.get();
    // Null after an earlier answer, as when the destructor runs following a normal one.
    if (!reply)
        return;
    try {
        if (result) {
            std::string text = answer_to_json(*result);
            auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(m_context.get(), text.c_str()));
            if (value)
                webkit_script_message_reply_return_value(reply, value.get());
            else
                webkit_script_message_reply_return_error_message(reply, "the answer could not be converted for the page");
        } else {
            webkit_script_message_reply_return_error_message(reply, error_text_for_page(result.error().message).c_str());
        }
    } catch (...) {
        // Building the text throws before anything is sent, so this is still the first answer.
        webkit_script_message_reply_return_error_message(reply, "the answer could not be sent");
    }
}

}
