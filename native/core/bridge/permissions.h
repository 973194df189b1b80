#pragma once

#include "bridge/call_key.h"
#include "base/identity.h"
#include "base/result.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {


// Who made a bridge call: the receiving window and web view, and the URL of
// the page shown in that view at the time of the call.
struct Caller {
    std::string window_label;
    std::string webview_label;
    std::string page_url;
};

// True for URLs of the application's own page (brindlewick://localhost/...).
bool is_local_url(std::string_view url);

// One grant of an operation, expanded from the capability at build time.
struct PermissionEntry {
    std::vector<std::string> windows;  // glob patterns on window labels
    std::vector<std::string> webviews; // glob patterns on web-view labels
    bool local { true };               // local pages only; false: remote pages only
    std::string capability;            // for diagnostics
    std::string permission;            // for diagnostics, e.g. "dialog:allow-open"
};

using PermissionMap = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

// Call key ("plugin:dialog|open") to its entries, plus what the refusal
// texts need to know about operations that nothing grants.
struct PermissionTables {
    PermissionMap allowed;
    PermissionMap denied;
    // Every call key of a known area to the permissions and sets that
    // would allow it ("dialog:allow-save", "dialog:default"). Diagnostics only.
    std::map<std::string, std::vector<std::string>, std::less<>> associated;
};

// The tables of the application's one capability ("default"), expanded from
// the built-in area definitions. Throws std::logic_error when those
// definitions are inconsistent (a programmer error), which fails the build of
// the manifest.
PermissionTables build_permission_tables();

enum class CallKind {
    NativeCall, // a bare name: one of the native calls
    Facility,      // "plugin:AREA|OP": a platform facility granted to this caller
};

// Decides whether the call `key_text` may run for `caller`. A refusal carries a
// text that names the operation and what would allow it.
Result<CallKind> authorize_call(const PermissionTables&, const CallKey&, const Caller&);
Result<CallKind> authorize_call(const PermissionTables&, std::string_view key_text, const Caller&);

}
