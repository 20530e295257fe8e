/*
 * Decides what a page may do: which commands it may call, from which window and origin, and
 * whether it may capture from devices. The grants are one table sorted at compile time, which both
 * the command check and the public list read. A call passes only if its exact name is in that
 * table, its origin is local and its window label matches a pattern. Device requests follow a
 * separate path that looks at the page's address alone and does not consult the table. Nothing
 * here changes at run time, so the functions need no lock and no order of calls.
 */
#include <foliens/plateforme/acces.hpp>

#include <algorithm>
#include <array>
#include <fnmatch.h>

#include <foliens/plateforme/configuration.hpp>

namespace foliens::plateforme {

namespace {

// Grants of the window "main", resolved: the core default sets, seven window
// permissions, deep-link get_current, the open dialog alone, every
// notification command and the six commands of the terrain plugin.
// Kept sorted for the lookup.
constexpr auto autorisees = [] {
    // The size must equal the number of names. One name too many does not compile, while a size
    // left too large fills the tail with empty views, which sort to the front and make the empty
    // command name a granted one.
    std::array<std::string_view, 123> t{
        "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
        "plugin:app|register_listener", "plugin:app|remove_listener",
        "plugin:app|supports_multiple_windows", "plugin:app|version", "plugin:app|version_coquille",
        "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
        "plugin:image|size",
        "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
        "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
        "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
        "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
        "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
        "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
        "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
        "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
        "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
        "plugin:path|resolve_directory",
        "plugin:resources|close",
        "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
        "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
        "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
        "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip",
        "plugin:tray|set_visible",
        "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
        "plugin:webview|webview_position", "plugin:webview|webview_size",
        "plugin:window|activity_name", "plugin:window|available_monitors",
        "plugin:window|current_monitor", "plugin:window|cursor_position",
        "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
        "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
        "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
        "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
        "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
        "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
        "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
        "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
        "plugin:window|title",
        "plugin:window|close", "plugin:window|minimize", "plugin:window|request_user_attention",
        "plugin:window|start_dragging", "plugin:window|start_resize_dragging",
        "plugin:window|toggle_maximize",
        "plugin:deep-link|get_current",
        "plugin:dialog|open",
        "plugin:notification|batch", "plugin:notification|cancel",
        "plugin:notification|check_permissions", "plugin:notification|create_channel",
        "plugin:notification|delete_channel", "plugin:notification|get_active",
        "plugin:notification|get_pending", "plugin:notification|is_permission_granted",
        "plugin:notification|list_channels", "plugin:notification|notify",
        "plugin:notification|permission_state", "plugin:notification|register_action_types",
        "plugin:notification|register_listener", "plugin:notification|remove_active",
        "plugin:notification|remove_listener", "plugin:notification|request_permission",
        "plugin:notification|show",
        "plugin:terrain|enregistrement_arreter", "plugin:terrain|enregistrement_demarrer",
        "plugin:terrain|enregistrement_etat", "plugin:terrain|enregistrement_pause",
        "plugin:terrain|enregistrement_reprise", "plugin:terrain|numeriser",
    };
    // The names below are grouped by module, not in byte order ("plugin:window|title" stands
    // before "plugin:window|close"), and the binary search in verifier_acces would miss entries
    // without this sort.
    std::sort(t.begin(), t.end());
    return t;
}();

// The windows the grants apply to, matched as glob patterns against the label.
constexpr std::array<std::string_view, 1> motifs_fenetres{"main"};

// Both texts are copied because fnmatch needs NUL-terminated strings and a string_view does not
// promise one. With flags 0 the match is case-sensitive and covers the whole label: "main" passes,
// "main2" and "Main" do not. A pattern with "*" would also match across "/".
bool fenetre_admise(std::string_view fenetre) {
    std::string etiquette(fenetre);
    for (auto motif : motifs_fenetres) {
        std::string m(motif);
        if (fnmatch(m.c_str(), etiquette.c_str(), 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run; its order is the
// sorted one, not the order written above.
std::span<const std::string_view> commandes_autorisees() {
    return autorisees;
}

// Succeeds with an empty value; an unknown command, a foreign origin and a refused window all give
// the same text, so a caller cannot tell from it which condition failed.
std::expected<void, std::string> verifier_acces(std::string_view commande, std::string_view fenetre,
                                                Origine origine) {
    // The whole name is compared, module prefix included: "plugin:dialog|open" is found, "open" is
    // not.
    bool connue = std::binary_search(autorisees.begin(), autorisees.end(), commande);
    if (connue && origine == Origine::Locale && fenetre_admise(fenetre))
        return {};
    return std::unexpected("Command " + std::string(commande) + " not allowed by ACL");
}

// A bare prefix test would also accept a longer host or port that merely begins with the origin,
// so the next character must be "/" or the address must end there. The size comparison comes first
// and keeps the index inside the text.
bool est_adresse_page(std::string_view adresse) {
    return adresse.starts_with(origine_page) &&
           (adresse.size() == origine_page.size() || adresse[origine_page.size()] == '/');
}

// The answer covers the whole request: the kinds of device in it are not examined, and an empty
// request is refused.
bool accorder_peripheriques(std::span<const Peripherique> demandes, std::string_view adresse) {
    // Voice notes need the microphone, calls the camera and screen sharing
    // too; the page captures only after the user's gesture. No other page.
    return !demandes.empty() && est_adresse_page(adresse);
}

}  // namespace foliens::plateforme
