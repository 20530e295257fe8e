/*
 * Opens files, folders and URLs with the desktop's default applications, and shows a file in the
 * file manager. Paths are made absolute and turned into URIs, then go through the same launch call
 * as URLs. Showing a file first asks the file manager over the session bus, and opens the
 * containing folder if that fails.
 */
#include <foliens/plateforme/ouvrir.hpp>
#include <foliens/commun/essayer.hpp>

#include <gio/gio.h>

#include <system_error>

namespace foliens::plateforme {

namespace fs = std::filesystem;

namespace {

// Takes ownership of the error and frees it, so the caller must not use the pointer afterwards;
// null is accepted and gives the default text.
std::string consommer(GError* erreur, std::string_view defaut) {
    std::string texte = erreur && erreur->message ? erreur->message : std::string(defaut);
    if (erreur)
        g_error_free(erreur);
    return texte;
}

// The desktop's default handler for a URI; GIO starts it directly, no shell
// is involved.
std::expected<void, std::string> lancer_uri(const char* uri) {
    GError* erreur = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &erreur))
        return std::unexpected(consommer(erreur, "ouverture impossible"));
    return {};
}

std::expected<std::string, std::string> uri_de(const fs::path& chemin) {
    std::error_code e;
    fs::path absolu = fs::absolute(chemin, e);
    if (e)
        return std::unexpected(e.message());
    GError* erreur = nullptr;
    gchar* uri = g_filename_to_uri(absolu.c_str(), nullptr, &erreur);
    if (!uri)
        return std::unexpected(consommer(erreur, "chemin invalide"));
    std::string texte = uri;
    g_free(uri);
    return texte;
}

}  // namespace

std::expected<void, std::string> ouvrir_chemin(const fs::path& chemin) {
    std::error_code e;
    if (!fs::exists(chemin, e))
        return std::unexpected("fichier introuvable : " + chemin.string());
    auto uri = ESSAYER(uri_de(chemin));
    return lancer_uri(uri.c_str());
}

std::expected<void, std::string> ouvrir_url(std::string_view url) {
    // The C functions need a terminating NUL, which a string_view does not promise.
    std::string texte(url);
    if (!g_uri_is_valid(texte.c_str(), G_URI_FLAGS_NONE, nullptr))
        return std::unexpected("adresse invalide : " + texte);
    return lancer_uri(texte.c_str());
}

std::expected<void, std::string> montrer_dans_dossier(const fs::path& chemin) {
    std::error_code e;
    fs::path absolu = fs::absolute(chemin, e);
    if (e || !fs::exists(absolu, e))
        return std::unexpected("fichier introuvable : " + chemin.string());
    auto uri = ESSAYER(uri_de(absolu));

    // The file manager's D-Bus interface selects the file in its folder.
    GError* erreur = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
    if (bus) {
        const gchar* uris[] = {uri.c_str(), nullptr};
        // The call consumes the floating arguments, so only the reply is released here. It blocks
        // for at most 5000 ms; on failure the reply is null and the folder is opened instead.
        GVariant* resultat = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            &erreur);
        g_object_unref(bus);
        if (resultat) {
            g_variant_unref(resultat);
            return {};
        }
    }
    if (erreur)
        g_error_free(erreur);
    // No file manager answers there: the containing folder, without selection.
    return ouvrir_chemin(absolu.parent_path());
}

}  // namespace foliens::plateforme
