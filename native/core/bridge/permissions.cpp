/*
 * Decides whether a page's call may run. Constant tables list the platform areas with their
 * operations, the hand-written sets and the one capability; Registry turns them into fully
 * qualified permissions and sets, and throws on a name defined twice. build_permission_tables then
 * resolves the capability's grants through the registry into lookups by call key: who may make the
 * call, and which permissions and sets cover it. authorize_call reads those finished tables for
 * each call. Native calls skip them and are judged by the page's URL alone, while a facility call
 * is refused unless an allowed entry fits its caller.
 */
#include "bridge/permissions.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

namespace brindlewick {

namespace {

using Names = std::span<const std::string_view>;

// A permission set written out by hand. A member without ":" names a
// permission or set of the same area; a member with ":" is fully qualified
// ("core:window:default").
struct SetDefinition {
    // Unqualified: "default" in area "core" is registered as "core:default".
    std::string_view id;
    Names members;
};

// One area of platform facilities. Each operation has one permission,
// "allow-" plus its name with "_" written as "-". An area with operations gets
// a set "default" made of the permissions of `default_operations`, in order;
// `sets` holds any set written out by hand.
struct AreaDefinition {
    // Core areas keep their "core:" here and in permission identifiers; call_key_for takes it off
    // for the call key.
    std::string_view name;
    Names default_operations;
    // These get a permission but join no generated set, so each has to be granted by its own name
    // or through a set written by hand.
    Names other_operations;
    // An area with operations must not list a set "default" here, because the generated one has
    // that identifier already and add_set would throw.
    std::span<const SetDefinition> sets;
};

// A grant of permissions and sets (fully qualified) to windows, web views and
// a page context.
struct CapabilityDefinition {
    std::string_view id;
    // Glob patterns for labels. A caller fits when its window or its web view matches, so one of
    // the two lists may stay empty.
    Names windows;
    Names webviews;
    // True grants to pages of the application's own origin and to no others; false grants to the
    // other pages and not to the application's own.
    bool local;
    Names grants;
};

// The two plug-ins registered at start-up.
constexpr std::array<std::string_view, 5> kDialogOperations { "ask", "confirm", "message", "save", "open" };
// The array's size must equal the number of names. A size too large leaves empty names at the end,
// and each of those would be registered as a permission "allow-" with nothing after it.
constexpr std::array<std::string_view, 6> kClipboardOperations {
    "clear", "read_image", "read_text", "write_html", "write_image", "write_text",
};

// The framework's core areas. The operations listed first are those of the
// area's default set, in the order in which the set lists them.
constexpr std::array<std::string_view, 8> kPathDefault {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};
constexpr std::array<std::string_view, 4> kEventDefault { "listen", "unlisten", "emit", "emit_to" };
constexpr std::array<std::string_view, 26> kWindowDefault {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "internal_toggle_maximize",
};
// None of these is reached by "core:default". A page that calls "plugin:window|show" is refused
// with a text that names "core:window:allow-show", the permission that would have to be granted.
constexpr std::array<std::string_view, 48> kWindowOther {
    "create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize",
    "show", "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
    "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected", "set_size",
    "set_min_size", "set_size_constraints", "set_max_size", "set_position", "set_fullscreen", "set_focus",
    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
    "set_ignore_cursor_events", "start_dragging", "start_resize_dragging", "set_progress_bar",
    "set_badge_count", "set_overlay_icon", "set_badge_label", "set_icon", "set_title_bar_style", "set_theme",
    "toggle_maximize", "set_background_color",
};
constexpr std::array<std::string_view, 4> kWebviewDefault {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};
constexpr std::array<std::string_view, 14> kWebviewOther {
    "create_webview", "create_webview_window", "webview_close", "set_webview_size", "set_webview_position",
    "set_webview_focus", "set_webview_auto_resize", "set_webview_zoom", "webview_hide", "webview_show",
    "print", "reparent", "clear_all_browsing_data", "set_webview_background_color",
};
constexpr std::array<std::string_view, 7> kAppDefault {
    "version", "name", "tauri_version", "identifier", "bundle_type", "register_listener", "remove_listener",
};
constexpr std::array<std::string_view, 7> kAppOther {
    "app_show", "app_hide", "fetch_data_store_identifiers", "remove_data_store", "default_window_icon",
    "set_app_theme", "set_dock_visibility",
};
constexpr std::array<std::string_view, 5> kImageDefault { "new", "from_bytes", "from_path", "rgba", "size" };
// This "close" is "core:resources:allow-close" and comes with the default set; the window's
// operation of the same name is a separate permission outside its default set.
constexpr std::array<std::string_view, 1> kResourcesDefault { "close" };
constexpr std::array<std::string_view, 22> kMenuDefault {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
    "set_checked", "set_icon",
};
constexpr std::array<std::string_view, 11> kTrayDefault {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
};

// The set "default" of area "core": the nine core default sets, in this order.
constexpr std::array<std::string_view, 9> kCoreDefaultMembers {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};
// The members contain ":", so qualify keeps them as they are instead of putting "core:" in front a
// second time.
constexpr std::array<SetDefinition, 1> kCoreSets { SetDefinition { "default", kCoreDefaultMembers } };

// "core" comes last so that refusal texts name an area's own sets before the
// set that gathers them.
constexpr std::array<AreaDefinition, 12> kAreas {
    AreaDefinition { "clipboard-manager", {}, kClipboardOperations, {} },
    AreaDefinition { "dialog", kDialogOperations, {}, {} },
    AreaDefinition { "core:app", kAppDefault, kAppOther, {} },
    AreaDefinition { "core:event", kEventDefault, {}, {} },
    AreaDefinition { "core:image", kImageDefault, {}, {} },
    AreaDefinition { "core:menu", kMenuDefault, {}, {} },
    AreaDefinition { "core:path", kPathDefault, {}, {} },
    AreaDefinition { "core:resources", kResourcesDefault, {}, {} },
    AreaDefinition { "core:tray", kTrayDefault, {}, {} },
    AreaDefinition { "core:webview", kWebviewDefault, kWebviewOther, {} },
    AreaDefinition { "core:window", kWindowDefault, kWindowOther, {} },
    AreaDefinition { "core", {}, {}, kCoreSets },
};

// The application's one capability.
constexpr std::array<std::string_view, 1> kDefaultWindows { kMainWindowLabel };
// The dialog and clipboard areas are granted one operation each, not their sets, so
// "plugin:dialog|save" stays refused. A name here that the registry does not know makes
// build_permission_tables throw.
constexpr std::array<std::string_view, 3> kDefaultGrants {
    "core:default", "dialog:allow-open", "clipboard-manager:allow-write-text",
};
// With no web view patterns, the window label alone decides which callers fit, together with the
// page being local.
constexpr CapabilityDefinition kDefaultCapability { "default", kDefaultWindows, {}, true, kDefaultGrants };

constexpr std::string_view kCorePrefix = "core:";

// "write_text" gives "allow-write-text". Two operations of one area that differ just in "_" and
// "-" would give the same identifier, which the registry refuses.
std::string permission_id_for(std::string_view operation)
{
    std::string slug(operation);
    std::replace(slug.begin(), slug.end(), '_', '-');
    return "allow-" + slug;
}

// The result must equal the text of a parsed call key, since authorize_call looks it up as it
// stands; the operation therefore keeps its underscores. As the "core:" is dropped, an area named
// plain "window" would share its keys with "core:window".
std::string call_key_for(std::string_view area, std::string_view operation)
{
    // Core areas drop their "core:" in call keys: "plugin:window|inner_size".
    if (area.starts_with(kCorePrefix))
        area.remove_prefix(kCorePrefix.size());
    std::string key(kFacilityPrefix);
    key += area;
    key += '|';
    key += operation;
    return key;
}

// In area "core:window", the member "allow-show" becomes "core:window:allow-show", while
// "core:path:default" is returned unchanged.
std::string qualify(std::string_view area, std::string_view member)
{
    if (member.find(':') != std::string_view::npos)
        return std::string(member);
    std::string id(area);
    id += ':';
    id += member;
    return id;
}

// Every permission and set of the known areas, by fully qualified identifier.
class Registry {
public:
    // Walks the areas in table order, which fixes the order of names in refusal texts. Set members
    // are stored as names and not looked up here, so a set may name one that is registered later;
    // a wrong name shows up when expand meets it.
    Registry()
    {
        for (const auto& area : kAreas) {
            std::vector<std::string> default_members;
            // Registers one operation and returns its identifier, which the first loop below
            // collects for the default set and the second ignores.
            auto add_operation = [&](std::string_view operation) {
                std::string id = qualify(area.name, permission_id_for(operation));
                if (!m_permissions.emplace(id, call_key_for(area.name, operation)).second)
                    throw std::logic_error("permission defined twice: " + id);
                m_permission_order.push_back(id);
                return id;
            };
            for (auto operation : area.default_operations)
                default_members.push_back(add_operation(operation));
            for (auto operation : area.other_operations)
                add_operation(operation);
            // An area without operations gets no generated set; otherwise "core" would have an
            // empty "core:default" that clashes with the one written by hand. An area with other
            // operations alone, such as "clipboard-manager", gets a default set with no members.
            if (!area.default_operations.empty() || !area.other_operations.empty())
                add_set(qualify(area.name, "default"), std::move(default_members));
            for (const auto& set : area.sets) {
                std::vector<std::string> members;
                for (auto member : set.members)
                    members.push_back(qualify(area.name, member));
                add_set(qualify(area.name, set.id), std::move(members));
            }
        }
    }

    // The permissions that `id` comes to, each once, in the order in which the
    // sets list them.
    std::vector<std::string> expand(std::string_view id) const
    {
        std::vector<std::string> out;
        std::vector<std::string> visiting;
        expand_into(id, out, visiting);
        return out;
    }

    // Throws when the permission is unknown, so pass identifiers from permission_order or expand,
    // not a set's name. The reference points into the registry and lives as long as it does.
    const std::string& key_of(const std::string& permission) const { return m_permissions.at(permission); }
    const std::vector<std::string>& permission_order() const { return m_permission_order; }
    const std::vector<std::string>& set_order() const { return m_set_order; }

private:
    // The identifier is copied to the order list before it is moved into the map. The error text
    // reads that copy, because `id` may be empty after the move.
    void add_set(std::string id, std::vector<std::string> members)
    {
        m_set_order.push_back(id);
        if (!m_sets.emplace(std::move(id), std::move(members)).second)
            throw std::logic_error("permission set defined twice: " + m_set_order.back());
    }

    // Walks depth first. A permission is added to `out` at its first appearance, so the order is
    // that of the member lists; a set is replaced by what its members come to.
    void expand_into(std::string_view id, std::vector<std::string>& out, std::vector<std::string>& visiting) const
    {
        if (auto permission = m_permissions.find(id); permission != m_permissions.end()) {
            if (std::find(out.begin(), out.end(), permission->first) == out.end())
                out.push_back(permission->first);
            return;
        }
        auto set = m_sets.find(id);
        if (set == m_sets.end())
            throw std::logic_error("unknown permission or set: " + std::string(id));
        // `visiting` holds just the sets on the path from the start to here. Two sets may thus
        // share a member set, but a set that leads back to itself throws instead of recursing
        // without end.
        if (std::find(visiting.begin(), visiting.end(), id) != visiting.end())
            throw std::logic_error("permission set refers to itself: " + std::string(id));
        visiting.push_back(set->first);
        for (const auto& member : set->second)
            expand_into(member, out, visiting);
        visiting.pop_back();
    }

    // std::less<> lets find take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> m_permissions; // identifier to call key
    // Fully qualified set identifier to its members, which are fully qualified too and may
    // themselves be sets.
    std::map<std::string, std::vector<std::string>, std::less<>> m_sets;
    // The order of registration, kept apart because the maps sort by identifier.
    std::vector<std::string> m_permission_order;
    std::vector<std::string> m_set_order;
};

// An empty pattern list matches nothing, so an entry with neither window nor web view patterns
// fits no caller.
bool matches_any(const std::vector<std::string>& patterns, std::string_view text)
{
    return std::any_of(patterns.begin(), patterns.end(),
        [&](const std::string& pattern) { return glob_matches(pattern, text); });
}

// The page's origin must fit first, whatever the labels say. After that one matching label is
// enough, either the window's or the web view's.
bool entry_matches(const PermissionEntry& entry, const Caller& caller)
{
    bool context_matches = entry.local ? is_local_url(caller.page_url) : !is_local_url(caller.page_url);
    if (!context_matches)
        return false;
    return matches_any(entry.windows, caller.window_label) || matches_any(entry.webviews, caller.webview_label);
}

enum class Quoting { Plain, Quoted };

// Quoted encloses each part, not the whole: the parts a and b with the separator ", " give "a",
// "b".
std::string join(const std::vector<std::string>& parts, std::string_view separator, Quoting quoting = Quoting::Plain)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        if (quoting == Quoting::Quoted)
            out += '"';
        out += part;
        if (quoting == Quoting::Quoted)
            out += '"';
    }
    return out;
}

std::string describe_caller(const Caller& caller)
{
    return "window \"" + caller.window_label + "\", webview \"" + caller.webview_label + "\", URL \""
        + caller.page_url + "\"";
}

// An entry of the default capability reads: windows, the quoted label, then "local pages
// (capability default, permission dialog:allow-open)". Missing window patterns are written as
// "none", while missing web view patterns are left out.
std::string describe_entries(const std::vector<PermissionEntry>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty())
            out += "; ";
        out += "windows " + (entry.windows.empty() ? std::string("none") : join(entry.windows, ", ", Quoting::Quoted));
        if (!entry.webviews.empty())
            out += ", webviews " + join(entry.webviews, ", ", Quoting::Quoted);
        out += entry.local ? ", local pages" : ", remote pages";
        out += " (capability " + entry.capability + ", permission " + entry.permission + ")";
    }
    return out;
}

}

// Compares text and parses nothing, so case matters and a port after the host makes the URL
// another origin.
bool is_local_url(std::string_view url)
{
    constexpr std::string_view origin = kLocalOrigin;
    if (!url.starts_with(origin))
        return false;
    // The origin must end here: "brindlewick://localhost.example/" or
    // "brindlewick://localhost@elsewhere/" are other hosts.
    if (url.size() == origin.size())
        return true;
    // In range, since a URL equal to the origin has returned above and this one is longer.
    char next = url[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

// Throws std::logic_error when a grant or a set member names something the registry lacks. The
// result holds its own strings and does not depend on the registry, which ends with this function.
PermissionTables build_permission_tables()
{
    Registry registry;
    PermissionTables tables;

    // Permissions go in before sets, so a refusal names the narrowest grant first. For
    // "plugin:path|join" the list becomes "core:path:allow-join", "core:path:default",
    // "core:default".
    for (const auto& permission : registry.permission_order())
        tables.associated[registry.key_of(permission)].push_back(permission);
    for (const auto& set : registry.set_order()) {
        for (const auto& permission : registry.expand(set))
            tables.associated[registry.key_of(permission)].push_back(set);
    }

    const CapabilityDefinition& capability = kDefaultCapability;
    for (auto grant : capability.grants) {
        for (const auto& permission : registry.expand(grant)) {
            auto& entries = tables.allowed[registry.key_of(permission)];
            // expand removes repeats within one grant, but two grants can reach the same
            // permission, as "core:default" and "core:path:default" would. Without this check the
            // refusal text would list the same entry twice.
            bool known = std::any_of(entries.begin(), entries.end(), [&](const PermissionEntry& entry) {
                return entry.capability == capability.id && entry.permission == permission;
            });
            if (known)
                continue;
            PermissionEntry entry;
            entry.windows.assign(capability.windows.begin(), capability.windows.end());
            entry.webviews.assign(capability.webviews.begin(), capability.webviews.end());
            entry.local = capability.local;
            entry.capability = capability.id;
            entry.permission = permission;
            entries.push_back(std::move(entry));
        }
    }
    return tables;
}

// Text that does not parse as a call key is answered with the parser's error, before the caller is
// looked at.
Result<CallKind> authorize_call(const PermissionTables& tables, std::string_view key_text, const Caller& caller)
{
    auto key = parse_call_key(key_text);
    if (!key)
        return key.error();
    return authorize_call(tables, *key, caller);
}

// Denied entries are read before allowed ones, so a denial that fits the caller wins over any
// grant. The associated names serve just to explain a refusal and never let a call through.
Result<CallKind> authorize_call(const PermissionTables& tables, const CallKey& key, const Caller& caller)
{
    if (!key.facility) {
        // The application's own calls are not in the tables; they are
        // accepted only from the application's own page, which is all that
        // ever runs in its web view.
        if (!is_local_url(caller.page_url)) {
            return Error { "command " + std::string(key.text)
                + " is only accepted from the application's own page, not from \"" + caller.page_url + "\"" };
        }
        return CallKind::NativeCall;
    }

    // Used in the error texts alone, with the area as it stands in the key: "plugin:window|create"
    // is named "window.create".
    std::string operation_name = std::string(key.facility->area) + "." + std::string(key.facility->operation);

    if (auto denied = tables.denied.find(key.text); denied != tables.denied.end()) {
        // All the fitting entries are gathered so that the error can list them. When none fits
        // this caller, the denial is for others and the allowed entries decide.
        std::vector<PermissionEntry> matching;
        for (const auto& entry : denied->second) {
            if (entry_matches(entry, caller))
                matching.push_back(entry);
        }
        if (!matching.empty()) {
            return Error { operation_name + " denied on " + describe_caller(caller)
                + ". Denied by: " + describe_entries(matching) };
        }
    }

    auto allowed = tables.allowed.find(key.text);
    if (allowed != tables.allowed.end() && !allowed->second.empty()) {
        for (const auto& entry : allowed->second) {
            if (entry_matches(entry, caller))
                return CallKind::Facility;
        }
        // The operation is granted, but not to this caller, for instance because the page is
        // remote. The text gives both sides, the caller and the entries, so that the difference
        // can be seen.
        return Error { operation_name + " not allowed on " + describe_caller(caller)
            + ". Allowed on: " + describe_entries(allowed->second) };
    }

    // Reached when no capability grants the operation. "plugin:dialog|ask" is answered with
    // "dialog.ask not allowed. Permissions associated with this command: dialog:allow-ask,
    // dialog:default".
    auto associated = tables.associated.find(key.text);
    // A key that no area defines, whether through an unknown area or an unknown operation, ends
    // here and is refused like the rest.
    if (associated == tables.associated.end() || associated->second.empty())
        return Error { operation_name + " not allowed. No permission exists for this command" };
    return Error { operation_name + " not allowed. Permissions associated with this command: "
        + join(associated->second, ", ") };
}

}
