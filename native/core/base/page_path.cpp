/*
 * Carries path bytes through Unicode text and back. Valid UTF-8 passes unchanged; other paths are
 * percent-escaped behind a file prefix, and that prefix alone tells the decoder which form it
 * received.
 */
#include "base/page_path.h"

#include "base/text.h"

namespace brindlewick {

namespace {

constexpr std::string_view kFileUri = "file://";

// "%" is not kept, so a literal one becomes %25 and cannot be read as an escape.
bool is_kept_in_uri(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '.'
        || byte == '_' || byte == '~';
}

int hex_digit(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

}

std::string path_for_page(std::string_view bytes)
{
    if (to_valid_utf8(bytes) == bytes)
        return std::string(bytes);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri(kFileUri);
    for (char c : bytes) {
        // Unsigned, so the shift gives 0 to 15 for high bytes: 0xE9 indexes 14 and 9, "%E9".
        auto byte = static_cast<unsigned char>(c);
        if (is_kept_in_uri(byte)) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

Result<std::string> path_from_page(std::string_view text)
{
    if (!text.starts_with(kFileUri))
        return std::string(text);
    text.remove_prefix(kFileUri.size());
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        // %00 is refused too: it would put a NUL in the path, where C strings end.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return Error { "the path is not a file URI of a folder: an escape does not read" };
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!bytes.starts_with('/'))
        return Error { "the path is not a file URI of a folder: it names no absolute path" };
    return bytes;
}

}
