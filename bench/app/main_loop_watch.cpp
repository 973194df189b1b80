// What holds the program's GTK main thread, seen from outside the program:
// a library that the keys benchmark preloads into the running instance
// (LD_PRELOAD) with BRINDLEWICK_LOOP_WATCH naming a file, where it writes one
// line for each stretch that the main loop spent away from its poll, and
// one for each bridge answer that WebKit turned into the page's value:
//
//     busy START_US WALL_US CPU_US
//     answer START_US WALL_US CPU_US JSON_BYTES
//
// Times are g_get_monotonic_time() microseconds (the clock of Python's
// time.monotonic()); CPU is the main thread's own. It changes nothing that
// the program does, and acts only in the program proper (brindlewick-app),
// not in the front program or WebKit's processes, which inherit it.

#include <dlfcn.h>
#include <glib.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// Stretches shorter than this are the loop's ordinary work.
constexpr gint64 kLeastBusyUs = 2000;

std::FILE* g_out = nullptr;
GPollFunc g_poll = nullptr;
gint64 g_left_poll = 0;
gint64 g_left_poll_cpu = 0;
// The size of the JSON text that the answer being sent was made from.
std::size_t g_answer_bytes = 0;

gint64 thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<gint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

gint watched_poll(GPollFD* fds, guint count, gint timeout)
{
    gint64 now = g_get_monotonic_time();
    if (g_left_poll != 0 && now - g_left_poll >= kLeastBusyUs)
        std::fprintf(g_out, "busy %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", g_left_poll, now - g_left_poll, thread_cpu_us() - g_left_poll_cpu);
    gint ready = g_poll(fds, count, timeout);
    g_left_poll = g_get_monotonic_time();
    g_left_poll_cpu = thread_cpu_us();
    return ready;
}

template<typename Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool in_the_program()
{
    char path[4096] {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 && g_str_has_suffix(path, "/brindlewick-app");
}

__attribute__((constructor)) void start_watching()
{
    const char* file = std::getenv("BRINDLEWICK_LOOP_WATCH");
    if (!file || !*file || !in_the_program())
        return;
    g_out = std::fopen(file, "a");
    if (!g_out)
        return;
    std::setvbuf(g_out, nullptr, _IOLBF, 0);
    GMainContext* context = g_main_context_default();
    g_poll = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, watched_poll);
}

}

extern "C" {

JSCValue* jsc_value_new_from_json(JSCContext* context, const char* json)
{
    static auto next = next_definition<JSCValue* (*)(JSCContext*, const char*)>("jsc_value_new_from_json");
    if (g_out && json)
        g_answer_bytes = std::strlen(json);
    return next(context, json);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value)
{
    static auto next = next_definition<void (*)(WebKitScriptMessageReply*, JSCValue*)>("webkit_script_message_reply_return_value");
    if (!g_out) {
        next(reply, value);
        return;
    }
    gint64 started = g_get_monotonic_time();
    gint64 started_cpu = thread_cpu_us();
    next(reply, value);
    std::fprintf(g_out, "answer %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %zu\n", started, g_get_monotonic_time() - started,
        thread_cpu_us() - started_cpu, std::exchange(g_answer_bytes, 0));
}

}
