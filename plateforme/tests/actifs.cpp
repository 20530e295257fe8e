/*
 * Checks how embedded web files are looked up and how the content security policy is built from
 * them. The first test uses a small hand-made table, so its results do not depend on the real
 * page. The second takes the built-in table, unpacks its scripts and searches both policies for
 * digests computed here with GLib. The last one passes candidate signalling origins through the
 * filter, then sets the environment variable around one configuration build to see the accepted
 * origin arrive in both policies.
 */
#include <foliens/plateforme/actifs.hpp>
#include <foliens/plateforme/configuration.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include <glib.h>

#include <string>

using namespace foliens::plateforme;

namespace {

// The lookups below compare paths only, so one shared byte can stand as the content of all the
// entries; standard C++ has no zero-length array.
constexpr unsigned char rien[] = {0};

// The order matters to the test below: `first(2)` must yield a table without "/index.html", so the
// root page has to stay out of the first two entries.
const Actif petite_table[] = {
    {"/assets/a.js", "text/javascript", {rien, 1}},
    {"/docs/index.html", "text/html", {rien, 1}},
    {"/index.html", "text/html", {rien, 1}},
    {"/page.html", "text/html", {rien, 1}},
};

TEST(Actifs, trouve_le_fichier_ou_retombe_sur_la_page) {
    TableActifs table{petite_table, {}};
    // The pairs go from exact match to last resort: "/page" gains ".html", "/docs" gains
    // "/index.html", and "/agenda/semaine", which matches nothing, falls back to the root page. A
    // missing leading slash is tolerated.
    const std::pair<const char*, const char*> cas[] = {
        {"/assets/a.js", "/assets/a.js"}, {"/page", "/page.html"},
        {"/docs", "/docs/index.html"},    {"/docs/", "/docs/index.html"},
        {"/", "/index.html"},             {"/agenda/semaine", "/index.html"},
        {"assets/a.js", "/assets/a.js"},
    };
    for (auto [demande, attendu] : cas) {
        const Actif* a = chercher_actif(table, demande);
        ASSERT_NE(a, nullptr) << demande;
        EXPECT_EQ(a->chemin, attendu) << demande;
    }
    // Only "/assets/a.js" and "/docs/index.html" remain, so "/vue" has no root page to fall back
    // on, and no configuration can be built either.
    TableActifs sans_page{std::span(petite_table).first(2), {}};
    EXPECT_EQ(chercher_actif(sans_page, "/vue"), nullptr);
    EXPECT_FALSE(construire_configuration(sans_page));
}

// Builds the source expression that a policy holds for a script: the raw 32-byte digest becomes 44
// base64 characters, and the single quotes are part of the result, so the search matches the whole
// token.
std::string empreinte(const std::string& octets) {
    GChecksum* somme = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(somme, reinterpret_cast<const guchar*>(octets.data()), static_cast<gssize>(octets.size()));
    guint8 condense[32];
    // `taille` goes in as the buffer's capacity and comes back as the number of bytes written,
    // which is what gets encoded.
    gsize taille = sizeof condense;
    g_checksum_get_digest(somme, condense, &taille);
    g_checksum_free(somme);
    gchar* b64 = g_base64_encode(condense, taille);
    std::string texte = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return texte;
}

TEST(Actifs, la_politique_porte_l_empreinte_de_chaque_script_integre) {
    TableActifs table = actifs_integres();
    auto configuration = construire_configuration(table);
    ASSERT_TRUE(configuration);
    const Actif* page = chercher_actif(table, "/index.html");
    ASSERT_NE(page, nullptr);
    std::string document = contenu_actif(*page).value();
    EXPECT_NE(document.find("lang=\"fr-CA\""), std::string::npos);
    // Only the bare tag is searched for: a script tag with a `src` attribute does not match and
    // stays allowed.
    EXPECT_EQ(document.find("<script>"), std::string::npos) << "aucun script en ligne";
    int scripts = 0;
    for (const Actif& a : table.fichiers) {
        // A prefix test, so a type followed by parameters such as a charset still counts as a
        // script.
        if (!a.type.starts_with("text/javascript"))
            continue;
        ++scripts;
        // Stored compressed; the digest is that of the file itself.
        EXPECT_EQ(a.compression, Compression::Brotli);
        auto octets = contenu_actif(a);
        ASSERT_TRUE(octets) << a.chemin;
        EXPECT_EQ(octets->size(), a.taille);
        EXPECT_NE(configuration->politique_fenetre.find("script-src 'self'"), std::string::npos);
        EXPECT_NE(configuration->politique_fenetre.find(empreinte(*octets)), std::string::npos) << a.chemin;
        EXPECT_NE(configuration->politique_serveur.find(empreinte(*octets)), std::string::npos) << a.chemin;
    }
    // Without this, a table with no scripts would pass, since the loop would have checked nothing.
    EXPECT_GE(scripts, 1);
    EXPECT_TRUE(configuration->politique_fenetre.starts_with(
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: foliens-fichier:; "
        "connect-src 'self' foliens-fichier: foliens://app wss://"));
    // The window plays local files from blobs of their bytes; the server's page, from its own origin.
    EXPECT_NE(configuration->politique_fenetre.find("; media-src 'self' foliens-fichier: blob:; "), std::string::npos);
    EXPECT_NE(configuration->politique_serveur.find("; media-src 'self'; "), std::string::npos);
    for (const auto* politique : {&configuration->politique_fenetre, &configuration->politique_serveur})
        EXPECT_TRUE(politique->ends_with("; frame-ancestors 'none'")) << *politique;
    EXPECT_EQ(configuration->fenetre.largeur, 1280);
    EXPECT_EQ(configuration->fenetre.hauteur_minimale, 480);
}

TEST(Actifs, seule_une_origine_de_signalisation_locale_en_ws_entre_dans_la_politique) {
    const std::pair<std::optional<std::string_view>, std::optional<std::string>> cas[] = {
        {"ws://127.0.0.1:41234", "ws://127.0.0.1:41234"},
        {"wss://localhost:8443/", "wss://localhost:8443"},
        {"ws://[::1]:9000", "ws://[::1]:9000"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"wss://signal.exemple.ca", std::nullopt},
        {"http://127.0.0.1:41234", std::nullopt},
        {"ws://127.0.0.1.exemple.ca:1", std::nullopt},
        {"ws://jeton@127.0.0.1:1", std::nullopt},
        {"ws://127.0.0.1:1/spreed", std::nullopt},
        {"ws://127.0.0.1:1 'unsafe-eval'", std::nullopt},
        {"ws://127.0.0.1:1;script-src *", std::nullopt},
    };
    for (const auto& [variable, attendue] : cas)
        EXPECT_EQ(origine_signalisation_essai(variable), attendue) << variable.value_or("(absente)");

    ::setenv("FOLIENS_SIGNALISATION", "ws://127.0.0.1:41234", 1);
    // The variable is removed before the assertions, since a failed `ASSERT_TRUE` returns at once
    // and would leave it set for later tests in the same process.
    auto configuration = construire_configuration(actifs_integres());
    ::unsetenv("FOLIENS_SIGNALISATION");
    ASSERT_TRUE(configuration);
    for (const auto* politique : {&configuration->politique_fenetre, &configuration->politique_serveur})
        EXPECT_NE(politique->find(" ws://127.0.0.1:41234; media-src"), std::string::npos) << *politique;
}

}  // namespace
