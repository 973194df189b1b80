#include "message_size.h"

#include "bridge/bridge.h"
#include "glib_support.h"

namespace brindlewick::gtk_shell {

namespace {

// Counts the JSON text that a message would make, without making it, and
// stops counting once past `limit`. Strings count in UTF-16 units, a lower
// bound of their UTF-8 size; the core checks the exact size of what passes.
// Elements and members are counted as they are met, so that a huge array
// costs no more than the limit.
constexpr char kMeasureMessage[] = R"((function (value, limit) {
    let size = 0;
    const pending = [value];
    while (pending.length > 0) {
        const item = pending.pop();
        if (typeof item === 'string') {
            size += item.length + 2;
        } else if (item === null || typeof item !== 'object') {
            size += 8;
        } else if (Array.isArray(item)) {
            size += 2;
            for (let i = 0; i < item.length && size <= limit; ++i) {
                size += 1;
                pending.push(item[i]);
            }
        } else {
            size += 2;
            for (const key in item) {
                if (size > limit)
                    break;
                size += key.length + 4;
                pending.push(item[key]);
            }
        }
        if (size > limit)
            break;
    }
    return size;
}))";

}

bool exceeds_message_limit(JSCValue* message)
{
    JSCContext* context = jsc_value_get_context(message);
    auto measure = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, kMeasureMessage, -1));
    if (!measure || !jsc_value_is_function(measure.get()))
        return false;
    auto size = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(measure.get(), JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
        static_cast<double>(kMaxMessageBytes), G_TYPE_NONE));
    // An exception (a getter that throws, say) leaves the check to the core.
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return false;
    }
    return size && jsc_value_is_number(size.get()) && jsc_value_to_double(size.get()) > static_cast<double>(kMaxMessageBytes);
}

}
