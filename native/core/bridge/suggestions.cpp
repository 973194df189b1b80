/*
 * Runs the shell commands that the user's snippets give for filling in a placeholder, and answers
 * the page through `respond`. Both entry points look the suggestion up afresh with
 * find_suggestion, wrap its text with shell_command and hand it to `context.suggestion_runs`,
 * whose callback turns the captured output into the answer. Lookup errors, and the case of
 * suggestions turned off, are answered at once without starting a program.
 */
#include "bridge/suggestions.h"

#include "base/text.h"
#include "config/user_config.h"

namespace brindlewick {

namespace {

// The user's shell when $SHELL names one by its full path, else sh.
ProgramStart shell_command(const UserFolders& app, const std::string& script, const std::string& folder)
{
    std::string shell = "/bin/sh";
    // Only a full path replaces the default: SHELL=/usr/bin/fish is used, while SHELL=fish or an
    // unset variable leaves /bin/sh.
    if (auto user = app.environment("SHELL"); user && user->starts_with('/'))
        shell = *user;
    return ProgramStart { { shell, "-c", script }, folder };
}

// The suggestion the page asks for, or the answer that there is none:
// null when the user turned suggestions off.
Result<std::optional<Suggestion>> find_suggestion(CallContext& context, const std::string& command, const std::string& name)
{
    auto loaded = read_user_config(context.app);
    // Reported before the switch is looked at, so the config's errors show up even when
    // suggestions are off.
    if (context.config_errors)
        context.config_errors->report(loaded);
    if (!loaded.config.snippets.suggestions)
        return std::optional<Suggestion>();
    auto found = context.snippets.suggestion(context.app, command, name);
    if (!found)
        return found.error();
    // A lookup without a match becomes an error here, so callers can read an empty optional as
    // "turned off" and nothing else.
    if (!*found)
        return Error { "no snippet of your files suggests values for <" + name + ">" };
    return found;
}

}

void suggest_values(CallContext& context, const std::string& command, const std::string& name, const std::string& form, const Responder& respond)
{
    auto found = find_suggestion(context, command, name);
    if (!found) {
        respond(found.error());
        return;
    }
    if (!*found) {
        respond(Json(nullptr));
        return;
    }
    Suggestion suggestion = std::move(**found);
    auto run = shell_command(context.app, suggestion.command, suggestion.folder);
    // Taken before `options` is moved into the callback below, which would leave the map text
    // unspecified.
    bool has_map = !suggestion.options.map.empty();
    context.suggestion_runs.start(form, std::move(run), {}, kSuggestionLimits,
        [respond, options = std::move(suggestion.options), has_map](Result<Captured> captured) {
            if (!captured) {
                respond(captured.error());
                return;
            }
            auto choices = suggested_choices(captured->output, options);
            if (!choices) {
                respond(choices.error());
                return;
            }
            Json answer = { { "header", Json::array() }, { "choices", Json::array() }, { "map", has_map }, { "cut", captured->cut } };
            for (auto& line : choices->header)
                answer["header"].push_back(std::move(line));
            for (auto& choice : choices->choices)
                answer["choices"].push_back({ { "line", std::move(choice.line) }, { "value", std::move(choice.value) } });
            respond(std::move(answer));
        });
}

void map_suggested_value(CallContext& context, const std::string& command, const std::string& name, const std::string& value, const std::string& form,
    const Responder& respond)
{
    auto found = find_suggestion(context, command, name);
    if (!found) {
        respond(found.error());
        return;
    }
    // Off, or no map: the value stays as it is.
    if (!*found || (*found)->options.map.empty()) {
        respond(Json(value));
        return;
    }
    auto run = shell_command(context.app, (*found)->options.map, (*found)->folder);
    // The value reaches the map command as a line on standard input, never as part of the script,
    // so quotes or `$` in it are not shell syntax.
    context.suggestion_runs.start(form, std::move(run), value + "\n", kSuggestionLimits, [respond](Result<Captured> captured) {
        if (!captured) {
            respond(captured.error());
            return;
        }
        std::string_view output = captured->output;
        // Strips every trailing line break, not just one: "a\r\n\n" becomes "a". Trailing spaces
        // stay, and output of line breaks alone answers the empty string.
        while (output.ends_with('\n') || output.ends_with('\r'))
            output.remove_suffix(1);
        respond(Json(to_valid_utf8(output)));
    });
}

}
