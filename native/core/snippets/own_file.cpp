#include "snippets/own_file.h"

#include "base/files.h"
#include "base/owned_fd.h"
#include "base/text.h"
#include "snippets/scan.h"
#include "snippets/snippets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

// The name of the last `%` line of a cheat sheet, or nothing.
std::optional<std::string_view> last_group(std::string_view text)
{
    std::optional<std::string_view> group;
    while (!text.empty()) {
        auto newline = text.find('\n');
        auto line = trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.starts_with('%'))
            group = trim(line.substr(1));
    }
    return group;
}

std::size_t snippet_count(const std::vector<SnippetGroup>& groups)
{
    std::size_t count = 0;
    for (const auto& group : groups)
        count += group.snippets.size();
    return count;
}

// Whether `text`, a cheat sheet that held `before` snippets, reads as those
// and then exactly `added` in `category`.
bool reads_back(std::string_view text, std::size_t before, std::string_view category, const Snippet& added)
{
    auto groups = parse_cheat(text, "");
    if (groups.empty() || snippet_count(groups) != before + 1 || groups.back().name != category)
        return false;
    const Snippet& last = groups.back().snippets.back();
    return last.description == added.description && last.command == added.command;
}

// What "+" appends to a file that holds `text`, or nothing when no form of
// it would read back as the snippet (the check is the parser itself).
std::optional<std::string> addition_for(std::string_view text, const std::string& category, const Snippet& snippet)
{
    std::size_t before = snippet_count(parse_cheat(text, ""));
    for (bool header : { false, true }) {
        if (!header && last_group(text) != std::string_view(category))
            continue;
        std::string addition;
        if (!text.empty() && !text.ends_with('\n'))
            addition += '\n';
        if (header) {
            if (!text.empty())
                addition += '\n';
            addition += "% " + category + "\n";
        }
        addition += "\n# " + snippet.description + "\n" + snippet.command + "\n";
        if (reads_back(std::string(text) + addition, before, category, snippet))
            return addition;
    }
    return std::nullopt;
}

Error own_file_error(const fs::path& path, int error)
{
    return Error { "cannot write " + path.string() + ": " + std::strerror(error) };
}

}

Result<std::string> cheat_addition(std::string_view text, const NewSnippet& input)
{
    // The same cut as the reader makes, so that what is checked here is what
    // will be read.
    std::string description(trim(input.description));
    std::string command(trim(input.command));
    std::string category(trim(input.category));
    if (category.empty())
        category = kDefaultSnippetCategory;
    if (description.empty())
        return Error { "the description is empty" };
    if (command.empty())
        return Error { "the command is empty" };
    for (const std::string* part : { &description, &command, &category }) {
        if (part->find_first_of("\r\n\v\f") != std::string::npos)
            return Error { "the description, the command and the category must each be one line" };
        if (!is_utf8_text(*part))
            return Error { "the description, the command and the category must be text without NUL bytes" };
    }
    // Such a line would read back as a header, a comment or a variable, not as the command.
    if (std::string_view("%#;@$").find(command.front()) != std::string_view::npos)
        return Error { "a command cannot start with %, #, ;, @ or $" };
    // A command that ends in a backslash goes on on the next line.
    if (command.back() == '\\')
        return Error { "a command cannot end with \\" };
    if (text.size() > kMaxSnippetFileBytes)
        return Error { std::string(kOwnSnippetFile) + " is larger than " + size_text(kMaxSnippetFileBytes) + ", so a snippet added to it would not show" };
    if (!is_utf8_text(text))
        return Error { std::string(kOwnSnippetFile) + " is not UTF-8 text (it holds a NUL byte or other bytes), so a snippet added to it would not show" };
    auto addition = addition_for(text, category, { description, command, {} });
    if (!addition)
        return Error { "the snippet would not read back as it was written" };
    if (text.size() + addition->size() > kMaxSnippetFileBytes)
        return Error { std::string(kOwnSnippetFile) + " would grow larger than " + size_text(kMaxSnippetFileBytes) + ", so the snippet would not show" };
    return std::move(*addition);
}

Result<fs::path> append_snippet(const fs::path& folder, const NewSnippet& input)
{
    // Refuse a snippet that cannot be written before anything is made.
    if (auto checked = cheat_addition("", input); !checked)
        return checked.error();

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };

    fs::path path = folder / kOwnSnippetFile;
    // A my.cheat that links elsewhere stays a link: the file it names is the one written.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        path = fs::canonical(path, error);
        if (error)
            return Error { std::string(kOwnSnippetFile) + " is a link to nothing that can be written" };
    }

    // The snippet is appended in one write at the file's end, never by
    // writing the file anew: lines that another program appends meanwhile
    // stay. The lock keeps two instances apart; a program that does not take
    // it is seen by the size check just before the write.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return own_file_error(path, errno);
    OwnedFd closer { fd };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return own_file_error(path, errno);
    if (!S_ISREG(status.st_mode))
        return Error { std::string(kOwnSnippetFile) + " is not a file" };
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return own_file_error(path, errno);
    }

    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::lseek(fd, 0, SEEK_SET) < 0)
            return own_file_error(path, errno);
        auto content = read_open_file(fd, kMaxSnippetFileBytes);
        if (content.status == ReadStatus::TooLarge)
            return Error { std::string(kOwnSnippetFile) + " is larger than " + size_text(kMaxSnippetFileBytes) + ", so a snippet added to it would not show" };
        if (!content)
            return Error { "cannot read " + path.string() + ": " + content.reason(kMaxSnippetFileBytes) };
        auto addition = cheat_addition(content.bytes, input);
        if (!addition)
            return addition.error();
        // Another program wrote since the read: read again, so that the
        // addition fits what the file now ends with.
        if (::fstat(fd, &status) != 0)
            return own_file_error(path, errno);
        if (static_cast<std::size_t>(status.st_size) != content.bytes.size())
            continue;
        if (!write_all(fd, *addition) || ::fsync(fd) != 0)
            return own_file_error(path, errno);
        return path;
    }
    return Error { std::string(kOwnSnippetFile) + " keeps changing; try again" };
}

}
