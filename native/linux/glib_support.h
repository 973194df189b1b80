#pragma once

#include <gio/gio.h>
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

// Owns one reference to a GVariant. Adopting a floating value (a freshly
// built one) sinks it, so built and returned values are handled alike.
class GVariantPtr {
public:
    GVariantPtr() = default;

    static GVariantPtr adopt(GVariant* value)
    {
        GVariantPtr pointer;
        pointer.m_value = value ? g_variant_take_ref(value) : nullptr;
        return pointer;
    }

    GVariantPtr(const GVariantPtr&) = delete;
    GVariantPtr& operator=(const GVariantPtr&) = delete;
    GVariantPtr(GVariantPtr&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    GVariantPtr& operator=(GVariantPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }
    ~GVariantPtr() { reset(); }

    void reset()
    {
        if (m_value)
            g_variant_unref(std::exchange(m_value, nullptr));
    }

    GVariant* get() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    GVariant* m_value { nullptr };
};

struct GDBusNodeInfoDeleter {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// A parsed D-Bus introspection document.
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoDeleter>;

// An id that GLib hands out for something that runs until it is given back:
// a main-loop source or a bus name watch. The id is given back when this
// object goes away, so that a callback holding `this` never outlives it.
template<void (*Release)(guint)>
class OwnedId {
public:
    OwnedId() = default;
    explicit OwnedId(guint id)
        : m_id(id)
    {
    }
    OwnedId(const OwnedId&) = delete;
    OwnedId& operator=(const OwnedId&) = delete;
    OwnedId(OwnedId&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    OwnedId& operator=(OwnedId&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~OwnedId() { reset(); }

    void reset()
    {
        if (m_id)
            Release(std::exchange(m_id, 0));
    }
    // Forgets the id without giving it back: for a source that has ended by
    // itself (its callback returned G_SOURCE_REMOVE).
    void forget() { m_id = 0; }
    explicit operator bool() const { return m_id != 0; }

private:
    guint m_id { 0 };
};

// The callback of an asynchronous D-Bus call made for an object of type T:
// hands the reply (null on an error) and the error to the object's member
// `Answer`. A cancelled call's object may be gone, so it gets nothing. GLib
// calls this from C: what the member throws stops here.
template<typename T, void (T::*Answer)(GVariant* reply, const GError* error)>
void on_call_answer(GObject* connection, GAsyncResult* result, gpointer object) noexcept
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    try {
        (static_cast<T*>(object)->*Answer)(reply, error);
    } catch (...) {
    }
}

inline void remove_source(guint id) { g_source_remove(id); }

using SourceId = OwnedId<remove_source>;
using BusNameWatch = OwnedId<g_bus_unwatch_name>;

// An id that a D-Bus connection hands out: an exported object or a signal
// subscription, given back to that connection when this object goes away.
// Calls that are still on their way to an unregistered object are answered
// with an error by GDBus.
template<void (*Release)(GDBusConnection*, guint)>
class ConnectionId {
public:
    ConnectionId() = default;
    ConnectionId(GDBusConnection* connection, guint id)
        : m_connection(id ? GObjectPtr<GDBusConnection>::retain(connection) : GObjectPtr<GDBusConnection>())
        , m_id(id)
    {
    }
    ConnectionId(const ConnectionId&) = delete;
    ConnectionId& operator=(const ConnectionId&) = delete;
    ConnectionId(ConnectionId&& other) noexcept
        : m_connection(std::move(other.m_connection))
        , m_id(std::exchange(other.m_id, 0))
    {
    }
    ConnectionId& operator=(ConnectionId&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_connection = std::move(other.m_connection);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~ConnectionId() { reset(); }

    void reset()
    {
        if (m_id)
            Release(m_connection.get(), std::exchange(m_id, 0));
        m_connection.reset();
    }
    explicit operator bool() const { return m_id != 0; }

private:
    GObjectPtr<GDBusConnection> m_connection;
    guint m_id { 0 };
};

inline void unregister_object(GDBusConnection* connection, guint id) { g_dbus_connection_unregister_object(connection, id); }

using ExportedObject = ConnectionId<unregister_object>;
using SignalSubscription = ConnectionId<g_dbus_connection_signal_unsubscribe>;
using MessageFilter = ConnectionId<g_dbus_connection_remove_filter>;

}
