#include "base/text.h"

#include <algorithm>
#include <array>
#include <vector>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace brindlewick {

void CaseMapDeleter::operator()(UCaseMap* map) const
{
    ucasemap_close(map);
}

CaseMap open_root_case_map()
{
    UErrorCode status = U_ZERO_ERROR;
    CaseMap map(ucasemap_open("", 0, &status));
    return U_SUCCESS(status) ? std::move(map) : nullptr;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends the lower-case form of `utf8` to `out`.
void append_lower(UCaseMap* map, std::string_view utf8, std::string& out)
{
    std::size_t start = out.size();
    if (is_ascii(utf8)) {
        out.append(utf8);
        for (std::size_t i = start; i < out.size(); ++i) {
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
        return;
    }
    if (!map) {
        out.append(utf8);
        return;
    }
    // Full mappings can grow a character (U+0130 becomes two), so retry
    // once with the size ICU asks for.
    std::size_t capacity = utf8.size() * 3 / 2 + 4;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + capacity);
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map, out.data() + start, static_cast<int32_t>(capacity), utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = static_cast<std::size_t>(length);
            continue;
        }
        if (U_FAILURE(status))
            break;
        out.resize(start + static_cast<std::size_t>(length));
        return;
    }
    out.resize(start);
    out.append(utf8);
}

bool append_lower_latin1(std::string_view bytes, std::string& out)
{
    std::size_t start = out.size();
    out.append(bytes);
    for (std::size_t i = start; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (byte < 0x80) {
            if (byte >= 'A' && byte <= 'Z')
                out[i] = static_cast<char>(byte | 0x20);
            continue;
        }
        // U+0080 to U+00FF are two bytes led by C2 or C3. Their capitals,
        // U+00C0 to U+00DE but for U+00D7 (the multiplication sign), lower
        // to the character 0x20 above, in the same lead byte; no other
        // character there changes, and none depends on its neighbours.
        auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        if ((byte != 0xC2 && byte != 0xC3) || (next & 0xC0) != 0x80) {
            out.resize(start);
            return false;
        }
        if (byte == 0xC3 && next <= 0x9E && next != 0x97)
            out[i + 1] = static_cast<char>(next + 0x20);
        ++i;
    }
    return true;
}

// Appends `bytes` to `out` as valid UTF-8, each maximal ill-formed subpart
// replaced by U+FFFD.
void append_valid_utf8(std::string_view bytes, std::string& out)
{
    if (is_ascii(bytes)) {
        out.append(bytes);
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT_OR_FFFD consumes exactly one maximal ill-formed subpart
        // per U+FFFD, the substitution practice Unicode recommends.
        U8_NEXT_OR_FFFD(data, i, length, c);
        if (c == 0xFFFD && !(i - start == 3 && data[start] == 0xEF && data[start + 1] == 0xBF && data[start + 2] == 0xBD))
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    append_valid_utf8(bytes, out);
    return out;
}

namespace {

// Appends `text` to `out` as a JSON string, bytes at or above 0x80 as they
// are. Answers all its bytes OR-ed together.
unsigned append_escaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // A table, since every byte of every answer is looked up.
    static constexpr auto kEscaped = [] {
        std::array<bool, 256> escaped {};
        for (int c = 0; c < 0x20; ++c)
            escaped[c] = true;
        escaped['"'] = escaped['\\'] = true;
        return escaped;
    }();
    unsigned bits = 0;
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bits |= c;
        if (!kEscaped[c])
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text, plain);
    out += '"';
    return bits;
}

}

void append_answer_string(std::string& out, std::string_view text)
{
    // Most texts are ASCII: they are written in one pass, and only the
    // others are repaired, after the fact.
    std::size_t start = out.size();
    if (append_escaped(out, text) & 0x80) {
        out.resize(start);
        append_escaped(out, to_valid_utf8(text));
    }
}

void append_answer_list(std::string& out, const std::vector<std::string>& texts)
{
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        append_answer_string(out, texts[i]);
    }
    out += ']';
}

std::string to_lower_full(std::string_view utf8)
{
    std::string lower;
    append_lower(is_ascii(utf8) ? nullptr : open_root_case_map().get(), utf8, lower);
    return lower;
}

std::string error_text_for_page(std::string_view message)
{
    bool cut = message.size() > kMaxErrorTextBytes;
    if (cut) {
        std::size_t end = kMaxErrorTextBytes;
        // Back up over continuation bytes so that no character is split.
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message = message.substr(0, end);
    }
    std::string text;
    text.reserve(message.size() + 3);
    for (char c : message) {
        if (c == '\0')
            text += "\uFFFD";
        else
            text += c;
    }
    if (cut)
        text += "\u2026";
    return text;
}

std::string one_line_text(std::string_view text, std::size_t max_characters)
{
    // No character takes more than four bytes: what lies past that many
    // bytes is cut whatever it holds, and is never looked at.
    std::size_t looked_at = std::min(text.size(), max_characters * 4);
    bool cut = looked_at < text.size();
    std::string valid = to_valid_utf8(text.substr(0, looked_at));
    std::string line;
    line.reserve(std::min(valid.size(), max_characters * 4) + 3);
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < valid.size()) {
        auto byte = static_cast<unsigned char>(valid[i]);
        std::string piece;
        std::size_t length = 1;
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            switch (byte) {
            case '\n': piece = "\\n"; break;
            case '\t': piece = "\\t"; break;
            case '\r': piece = "\\r"; break;
            case '\0': piece = "\\0"; break;
            default: piece = { '\\', 'x', kHex[byte >> 4], kHex[byte & 0xf] }; break;
            }
        } else {
            length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            piece.assign(valid, i, length);
        }
        // An escape counts as the characters it is written with; room for
        // the "…" of a cut text is kept.
        std::size_t width = byte < 0x20 || byte == 0x7f ? piece.size() : 1;
        if (characters + width > max_characters) {
            cut = true;
            break;
        }
        line += piece;
        characters += width;
        i += length;
    }
    if (cut) {
        // Make room for the mark within the count.
        while (characters + 1 > max_characters && !line.empty()) {
            std::size_t end = line.size() - 1;
            while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
                --end;
            line.erase(end);
            --characters;
        }
        line += "\u2026";
    }
    return line;
}

namespace {

// The optimal string alignment distance: letters changed, added, removed,
// or two neighbours swapped, each counting one.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

}

std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> known)
{
    // A name far longer than any known one is no misspelling of one, and
    // its distance would cost its length times theirs.
    constexpr std::size_t kLongestName = 64;
    if (name.empty() || name.size() > kLongestName)
        return std::nullopt;
    std::size_t allowed = std::max<std::size_t>(1, name.size() / 3);
    std::optional<std::string_view> best;
    std::size_t best_distance = allowed + 1;
    for (std::string_view candidate : known) {
        std::size_t distance = edit_distance(name, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}

namespace brindlewick {

std::string_view trim(std::string_view text)
{
    auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string_view trim_end(std::string_view text)
{
    auto last = text.find_last_not_of(kWhiteSpace);
    return last == std::string_view::npos ? std::string_view {} : text.substr(0, last + 1);
}

bool glob_matches(std::string_view pattern, std::string_view text, GlobEscapes escapes)
{
    // The usual walk with one remembered star: on a mismatch the last star
    // takes one more character.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_at = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_at = t;
            continue;
        }
        if (p < pattern.size()) {
            bool escaped = escapes == GlobEscapes::Backslash && pattern[p] == '\\' && p + 1 < pattern.size();
            char wanted = pattern[escaped ? p + 1 : p];
            if ((!escaped && wanted == '?') || wanted == text[t]) {
                p += escaped ? 2 : 1;
                ++t;
                continue;
            }
        }
        if (star == std::string_view::npos)
            return false;
        p = star;
        t = ++star_at;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string_view> split_list(std::string_view list, std::string_view separators, ListParts parts)
{
    std::vector<std::string_view> found;
    for (;;) {
        auto end = list.find_first_of(separators);
        std::string_view part = list.substr(0, end);
        if (parts == ListParts::Trimmed)
            part = trim(part);
        if (parts == ListParts::All || !part.empty())
            found.push_back(part);
        if (end == std::string_view::npos)
            return found;
        list.remove_prefix(end + 1);
    }
}

}
