/*
 * Asks sway over its Unix socket which room each output's workspace leaves, and keeps the last
 * answer for lookups by output rectangle. A request travels as a Question owned by a GTask: a pool
 * thread does the blocking socket work and fills in the areas, then the main thread moves them
 * into the object and runs the caller's continuation. edge_of() reads only that stored answer, so
 * it finds nothing until an ask() has completed.
 */
#include "sway_panels.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace brindlewick::gtk_shell {

namespace {

// sway answers at once; a socket that keeps silent longer is not sway's.
constexpr int kAnswerSeconds = 1;

// One send may take only part of the bytes, so the loop drops what went out and goes on.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
// process.
bool send_all(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A stream may deliver a reply in pieces: for 100 bytes that arrive as 60 and 40, the second recv
// writes at offset 60. A return of 0 means the peer closed early and counts as failure, as a
// timeout does.
bool receive_all(int socket, std::string& bytes, std::size_t size)
{
    bytes.resize(size);
    std::size_t received = 0;
    while (received < size) {
        ssize_t got = recv(socket, bytes.data() + received, size - received, 0);
        if (got <= 0)
            return false;
        received += static_cast<std::size_t>(got);
    }
    return true;
}

// One question and its answer's payload, or nothing.
std::optional<std::string> exchange(int socket, SwayMessage type)
{
    std::string header;
    if (!send_all(socket, sway_request(type)) || !receive_all(socket, header, kSwayHeaderSize))
        return std::nullopt;
    auto length = sway_reply_length(header, type);
    std::string payload;
    if (!length || !receive_all(socket, payload, *length))
        return std::nullopt;
    return payload;
}

std::vector<OutputArea> ask_sway(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null, so a length equal to the array is already too
    // long.
    if (path.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return {};
    timeval timeout { kAnswerSeconds, 0 };
    // These limits hold for each blocking call, not for the exchange as a whole.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::vector<OutputArea> areas;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        auto outputs = exchange(socket, SwayMessage::GetOutputs);
        auto workspaces = outputs ? exchange(socket, SwayMessage::GetWorkspaces) : std::nullopt;
        if (workspaces)
            areas = output_areas(*outputs, *workspaces);
    }
    close(socket);
    return areas;
}

}

// Holds its own copy of the socket path, so the thread never touches SwayPanels, which may be
// destroyed meanwhile.
struct SwayPanels::Question {
    std::string socket;
    std::function<void()> then;
    std::vector<OutputArea> areas;
};

SwayPanels::SwayPanels()
    : m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
    if (const char* socket = g_getenv("SWAYSOCK"))
        m_socket = socket;
}

SwayPanels::~SwayPanels()
{
    g_cancellable_cancel(m_cancellable.get());
}

void SwayPanels::ask(std::function<void()> then)
{
    if (m_socket.empty()) {
        then();
        return;
    }
    GTask* task = g_task_new(nullptr, m_cancellable.get(), on_answer, this);
    g_task_set_task_data(task, new Question { m_socket, std::move(then), {} }, [](gpointer question) {
        delete static_cast<Question*>(question);
    });
    g_task_run_in_thread(task, ask_on_thread);
    // The running task keeps its own reference.
    g_object_unref(task);
}

void SwayPanels::ask_on_thread(GTask* task, gpointer, gpointer data, GCancellable*) noexcept
{
    auto& question = *static_cast<Question*>(data);
    try {
        question.areas = ask_sway(question.socket);
    } catch (...) {
        question.areas.clear();
    }
    // A failed question also returns TRUE, with no areas, so the continuation still runs.
    g_task_return_boolean(task, TRUE);
}

void SwayPanels::on_answer(GObject*, GAsyncResult* result, gpointer self) noexcept
{
    GTask* task = G_TASK(result);
    // The panels' owner is gone.
    if (g_cancellable_is_cancelled(g_task_get_cancellable(task)))
        return;
    auto& panels = *static_cast<SwayPanels*>(self);
    auto& question = *static_cast<Question*>(g_task_get_task_data(task));
    try {
        // Stored before the continuation runs, so that edge_of() called from it sees this answer;
        // an empty one replaces older areas.
        panels.m_areas = std::move(question.areas);
        if (question.then)
            question.then();
    } catch (...) {
    }
}

// The rectangle must match exactly, position and size.
std::optional<Edge> SwayPanels::edge_of(const Rect& output) const
{
    for (const OutputArea& area : m_areas) {
        if (area.output == output)
            return panel_edge(area);
    }
    return std::nullopt;
}

}
