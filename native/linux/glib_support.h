#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace brindlewick::gtk_shell {

// Owns one reference to a GObject. Adopting a floating object sinks it, so a
// freshly created widget and a plain new object are handled alike.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(std::nullptr_t) { }

    // Takes over the reference that `object` carries (sinking a floating one).
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr pointer;
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        pointer.m_object = object;
        return pointer;
    }

    // Takes a new reference of its own.
    static GObjectPtr retain(T* object)
    {
        GObjectPtr pointer;
        if (object)
            g_object_ref_sink(object);
        pointer.m_object = object;
        return pointer;
    }

    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

struct GFreeDeleter {
    void operator()(void* pointer) const { g_free(pointer); }
};

// A string that GLib allocated and the caller must free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// One signal handler, disconnected when this object goes away, so that a
// handler holding `this` can never outlive the object it points to.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data, GConnectFlags flags = GConnectFlags(0))
        : m_instance(instance)
        , m_id(g_signal_connect_data(instance, signal, callback, data, nullptr, flags))
    {
        // A weak pointer lets the connection notice that the instance has
        // already been finalized, so disconnecting never touches freed memory.
        g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }

    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this == &other)
            return *this;
        disconnect();
        if (other.m_instance) {
            g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (!m_instance)
            return;
        g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        if (m_id)
            g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance { nullptr };
    gulong m_id { 0 };
};

}
