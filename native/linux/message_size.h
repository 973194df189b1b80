#pragma once

#include <webkit2/webkit2.h>

namespace brindlewick::gtk_shell {

// Whether `message` is larger than the bridge reads, told before any text
// of it is made: turning a message of hundreds of megabytes into JSON and
// parsing it would take several times its size in memory.
bool exceeds_message_limit(JSCValue* message);

}
