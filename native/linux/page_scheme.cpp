#include "page_scheme.h"

#include "glib_support.h"
#include "base/identity.h"

#include <string>

namespace brindlewick::gtk_shell {

static void fail_request(WebKitURISchemeRequest* request, const char* message)
{
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
}

static void answer_request(WebKitURISchemeRequest* request, const PageFileTable& table)
{
    // Every asset lives on the one host, so the page's origin is a single
    // fixed value that the bridge can recognise.
    g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!uri || g_strcmp0(g_uri_get_host(uri), kPageHost) != 0) {
        fail_request(request, "unknown host");
        return;
    }

    // A path that does not decode (an escaped NUL, say) is looked up as it
    // stands; it names no file and so gets the page document.
    const char* raw_path = g_uri_get_path(uri);
    g_autofree char* decoded = g_uri_unescape_string(raw_path, nullptr);
    ServedFile served = serve_page_file(table, decoded ? decoded : raw_path);

    auto* body = new std::string(std::move(served.body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, served.media_type.c_str());
    // The media type alone does not reach the page's fetch() as a header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", served.media_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

static void on_request(WebKitURISchemeRequest* request, gpointer table) noexcept
{
    try {
        answer_request(request, *static_cast<const PageFileTable*>(table));
    } catch (...) {
        fail_request(request, "the page file could not be read");
    }
}

void register_page_scheme(WebKitWebContext* context, const PageFileTable& table)
{
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_request, const_cast<PageFileTable*>(&table), nullptr);
    // A secure origin, like https, so that the page gets the same web
    // platform features it would get when served from the network.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kPageScheme);
}

}
