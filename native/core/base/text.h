#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct UCaseMap;

namespace brindlewick {

// Text helpers shared by the project listing, the bridge and the page's
// error texts: UTF-8 repair, the Unicode full lower-case mapping, and the
// limits on what an error text may carry to the page.

// `bytes` as valid UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
void append_valid_utf8(std::string_view bytes, std::string& out);

// The Unicode default full lower-case mapping (root locale, final sigma
// included) of valid UTF-8 text.
std::string to_lower_full(std::string_view utf8);

// An ICU case map of the root locale, opened once by a caller that lowers
// many texts; nullptr when ICU cannot open one (texts are then kept as they
// are, but ASCII is still lowered).
struct CaseMapDeleter {
    void operator()(UCaseMap*) const;
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapDeleter>;
CaseMap open_root_case_map();

// Appends the lower-case form of `utf8` to `out`.
void append_lower(UCaseMap*, std::string_view utf8, std::string& out);

// Appends the lower-case form of `bytes` to `out`, as append_lower would,
// when they are ASCII and well-formed characters of U+0080 to U+00FF only
// (the letters of most names written in Latin script); false, with nothing
// appended, for any other bytes. No ICU call and no case map.
bool append_lower_latin1(std::string_view bytes, std::string& out);

bool is_ascii(std::string_view text);

// Appends `text` as a JSON string to an answer written as text for the page. Text that is
// not valid UTF-8 (a file's name, a line of a file, can be any bytes) is
// repaired first, as every answer is.
void append_answer_string(std::string& out, std::string_view text);
// Appends `texts` as a JSON array of such strings.
void append_answer_list(std::string& out, const std::vector<std::string>& texts);

// `text` without the white space (space, tab, line breaks, vertical tab, form
// feed) at its ends: the one rule for every line of the user's files, so that
// what is written and what is read back are cut alike.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Which parts of a list split_list gives.
enum class ListParts {
    NonEmpty, // the parts as written, less the empty ones ("a::b" is a, b)
    All,      // every part, the empty ones too ("a::b" is a, "", b; "" is one empty part)
    Trimmed,  // each part trimmed (see trim), less the ones then empty
};

// The parts of `list` between any of the `separators`, as views into it:
// $PATH and $XDG_CURRENT_DESKTOP at ':', an editor variable at spaces and
// tabs, a cheat sheet's tags at ','.
std::vector<std::string_view> split_list(std::string_view list, std::string_view separators, ListParts = ListParts::NonEmpty);

// Whether a backslash in a glob takes the next character as it is.
enum class GlobEscapes {
    None,      // a backslash is a character like any other (the permissions' window labels)
    Backslash, // as bash's HISTIGNORE and zsh's HISTORY_IGNORE take it
};

// Whether `text` as a whole matches the glob `pattern`: "*" stands for any
// run of characters (also none), "?" for exactly one, and every other
// character for itself ("[ab]" is those four characters). Time is at most
// pattern × text, with no recursion however many stars there are.
bool glob_matches(std::string_view pattern, std::string_view text, GlobEscapes = GlobEscapes::None);

inline constexpr std::size_t kMaxErrorTextBytes = 1024;

// An error text as the page receives it: a NUL byte (which would end the
// text early) becomes U+FFFD, and a text longer than kMaxErrorTextBytes
// (a page can send a name of megabytes) is cut at a character boundary and
// ends with "…".
std::string error_text_for_page(std::string_view message);

// How many characters one line about a mistake in a user's file may hold:
// enough for the place, the key and what it should be, never the whole of
// a value that runs to kilobytes.
inline constexpr std::size_t kMaxErrorLineCharacters = 200;

// `text` as one line a person can read: valid UTF-8 (U+FFFD in place of
// ill-formed bytes), each control character written as an escape ("\n",
// "\t", "\0", "\x1b"), and at most `max_characters` characters, a cut text
// ending with "…" within that count.
std::string one_line_text(std::string_view text, std::size_t max_characters = kMaxErrorLineCharacters);

// The name among `known` that `name` is most likely a misspelling of (at
// most a third of its letters changed, added, removed or swapped, and at
// least one), or nothing when none is that close.
std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> known);

}
