#include "history/secret_patterns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace brindlewick {

namespace {

constexpr bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_upper_or_digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters of base64url, which most tokens are written in; a table,
// since every character of every command is looked up.
constexpr auto kTokenChars = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = is_alnum(static_cast<char>(c)) || c == '_' || c == '-';
    return table;
}();

bool is_token_char(char c)
{
    return kTokenChars[static_cast<unsigned char>(c)];
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` ends with `word` (lower case), ignoring case.
bool ends_with_ignoring_case(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    text.remove_prefix(text.size() - word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[i]) != word[i])
            return false;
    }
    return true;
}

// Whether `word` (lower case) is in `text`, ignoring case.
bool contains_ignoring_case(std::string_view text, std::string_view word)
{
    for (std::size_t end = word.size(); end <= text.size(); ++end) {
        if (ends_with_ignoring_case(text.substr(0, end), word))
            return true;
    }
    return false;
}

std::size_t run_of(std::string_view text, std::size_t from, bool (*in_run)(char))
{
    std::size_t end = from;
    while (end < text.size() && in_run(text[end]))
        ++end;
    return end - from;
}

// A token that a service hands out with a fixed prefix, such as GitHub's
// "ghp_" followed by 36 letters and digits. It starts a word, so that
// "desk-" does not count as "sk-".
struct TokenPrefix {
    std::string_view prefix;
    std::size_t min_length; // of the part after the prefix
    bool (*in_token)(char);
};

constexpr TokenPrefix kTokenPrefixes[] = {
    { "ghp_", 30, is_alnum }, // GitHub personal access token
    { "gho_", 30, is_alnum }, // GitHub OAuth token
    { "ghu_", 30, is_alnum }, // GitHub user-to-server token
    { "ghs_", 30, is_alnum }, // GitHub server-to-server token
    { "ghr_", 30, is_alnum }, // GitHub refresh token
    { "github_pat_", 22, is_token_char },
    { "glpat-", 20, is_token_char }, // GitLab personal access token
    { "xoxb-", 10, is_token_char },  // Slack bot token
    { "xoxp-", 10, is_token_char },  // Slack user token
    { "AKIA", 16, is_upper_or_digit }, // AWS access key id
    { "ASIA", 16, is_upper_or_digit }, // AWS temporary access key id
    { "sk-", 20, is_token_char },      // OpenAI, Anthropic and others
    { "sk_live_", 16, is_alnum },      // Stripe secret key
    { "rk_live_", 16, is_alnum },      // Stripe restricted key
};

bool has_token(std::string_view command)
{
    // One pass over the command, looking closer only where a prefix's first
    // letter starts a word.
    static constexpr auto kFirsts = [] {
        std::array<bool, 256> firsts {};
        for (const TokenPrefix& token : kTokenPrefixes)
            firsts[static_cast<unsigned char>(token.prefix[0])] = true;
        return firsts;
    }();
    for (std::size_t at = 0; at < command.size(); ++at) {
        if (!kFirsts[static_cast<unsigned char>(command[at])] || (at > 0 && is_token_char(command[at - 1])))
            continue;
        std::string_view rest = command.substr(at);
        for (const TokenPrefix& token : kTokenPrefixes) {
            if (token.prefix[0] == rest[0] && rest.starts_with(token.prefix) && run_of(rest, token.prefix.size(), token.in_token) >= token.min_length)
                return true;
        }
    }
    return false;
}

// A JSON Web Token: three base64url parts joined by dots, the first two of
// them JSON objects, whose encoding starts with "eyJ".
bool has_jwt(std::string_view command)
{
    for (auto at = command.find("eyJ"); at != std::string_view::npos; at = command.find("eyJ", at + 1)) {
        std::size_t header = run_of(command, at, is_token_char);
        std::size_t dot = at + header;
        if (header < 10 || dot >= command.size() || command[dot] != '.' || command.substr(dot + 1, 3) != "eyJ")
            continue;
        std::size_t payload = run_of(command, dot + 1, is_token_char);
        std::size_t second_dot = dot + 1 + payload;
        if (payload >= 10 && second_dot < command.size() && command[second_dot] == '.')
            return true;
    }
    return false;
}

// "password=…", "passwd=…", "PASSWORD=…" in a URL, a form or an
// assignment, with a value.
bool has_password_value(std::string_view command)
{
    for (auto equals = command.find('='); equals != std::string_view::npos; equals = command.find('=', equals + 1)) {
        std::string_view before = command.substr(0, equals);
        std::size_t value = equals + 1;
        if ((ends_with_ignoring_case(before, "password") || ends_with_ignoring_case(before, "passwd")) && value < command.size() && command[value] != ' '
            && command[value] != '&')
            return true;
    }
    return false;
}

// "--password=…" or "--password …", as mysql, docker login and many
// others take it; "--password-stdin" reads it from elsewhere.
bool has_password_option(std::string_view command)
{
    constexpr std::string_view kOption = "--password";
    for (auto at = command.find(kOption); at != std::string_view::npos; at = command.find(kOption, at + 1)) {
        std::size_t after = at + kOption.size();
        if (after == command.size())
            continue;
        if (command[after] == '=' || command[after] == ' ')
            return true;
    }
    return false;
}

// An HTTP Authorization header: "Authorization: Bearer …" in curl's -H.
bool has_authorization_header(std::string_view command)
{
    for (auto colon = command.find(':'); colon != std::string_view::npos; colon = command.find(':', colon + 1)) {
        if (ends_with_ignoring_case(command.substr(0, colon), "authorization"))
            return true;
    }
    return false;
}

// A URL that carries its user's password: "https://me:secret@host".
bool has_url_password(std::string_view command)
{
    for (auto at = command.find("://"); at != std::string_view::npos; at = command.find("://", at + 1)) {
        std::size_t start = at + 3;
        std::size_t end = start;
        while (end < command.size() && command[end] != '/' && command[end] != ' ' && command[end] != '@')
            ++end;
        if (end < command.size() && command[end] == '@') {
            auto colon = command.substr(start, end - start).find(':');
            if (colon != std::string_view::npos && colon + 1 < end - start)
                return true;
        }
    }
    return false;
}

// Shannon entropy in bits per character.
double entropy(std::string_view text)
{
    std::array<int, 256> counts {};
    for (char c : text)
        ++counts[static_cast<unsigned char>(c)];
    double bits = 0;
    for (int count : counts) {
        if (count == 0)
            continue;
        double p = static_cast<double>(count) / static_cast<double>(text.size());
        bits -= p * std::log2(p);
    }
    return bits;
}

bool is_name_char(char c)
{
    return is_alnum(c) || c == '_';
}

// An assignment such as "export GH_TOKEN=3f9a…" or "API_KEY=… cmd": a
// variable whose name says it holds a secret, given a literal value that
// looks random (not "$OTHER", not a word such as "changeme"). A reference
// to another variable or to a file is no secret.
bool has_secret_assignment(std::string_view command)
{
    constexpr std::string_view kSecretWords[] = { "token", "secret", "password", "passwd", "api_key", "apikey", "access_key", "private_key", "credential", "auth" };
    constexpr std::size_t kMinValue = 12;
    constexpr double kMinEntropy = 3.0;
    for (auto equals = command.find('='); equals != std::string_view::npos; equals = command.find('=', equals + 1)) {
        std::size_t start = equals;
        while (start > 0 && is_name_char(command[start - 1]))
            --start;
        std::string_view name = command.substr(start, equals - start);
        if (name.empty() || (start > 0 && command[start - 1] != ' ' && command[start - 1] != '\t' && command[start - 1] != ';'))
            continue;
        bool secret_name = false;
        for (std::string_view word : kSecretWords)
            secret_name = secret_name || contains_ignoring_case(name, word);
        if (!secret_name)
            continue;
        std::size_t value_start = equals + 1;
        if (value_start < command.size() && (command[value_start] == '"' || command[value_start] == '\''))
            ++value_start;
        std::size_t value_end = value_start;
        while (value_end < command.size() && command[value_end] != ' ' && command[value_end] != '"' && command[value_end] != '\'' && command[value_end] != ';')
            ++value_end;
        std::string_view value = command.substr(value_start, value_end - value_start);
        if (value.size() >= kMinValue && value.find('$') == std::string_view::npos && value.find('/') == std::string_view::npos && entropy(value) >= kMinEntropy)
            return true;
    }
    return false;
}

bool has_private_key(std::string_view command)
{
    return command.find("PRIVATE KEY-----") != std::string_view::npos;
}

struct SecretPattern {
    std::string_view name;
    bool (*found)(std::string_view command);
    // Found only in a run of at least kShortestTokenRun base64url characters.
    bool long_run_only = false;
};

constexpr SecretPattern kSecretPatterns[] = {
    { "access token", has_token, true },
    { "JSON Web Token", has_jwt, true },
    { "password option", has_password_option },
    { "password value", has_password_value },
    { "Authorization header", has_authorization_header },
    { "password in a URL", has_url_password },
    { "secret assignment", has_secret_assignment },
    { "private key", has_private_key },
};

}

std::string_view secret_in(std::string_view command)
{
    // Tokens and JSON Web Tokens are long runs of base64url: a command
    // without one (most are) needs no closer look for them.
    constexpr std::size_t kShortestTokenRun = 13;
    std::size_t run = 0;
    std::size_t longest = 0;
    for (char c : command) {
        run = is_token_char(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    for (const SecretPattern& pattern : kSecretPatterns) {
        if (pattern.long_run_only && longest < kShortestTokenRun)
            continue;
        if (pattern.found(command))
            return pattern.name;
    }
    return {};
}

}
