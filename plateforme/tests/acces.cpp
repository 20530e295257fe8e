/*
 * Pins down the access rules: which commands the table holds, who may call them, and which page is
 * granted the microphone, camera and screen. The first test examines the table as a whole, while
 * the other two run lists of cases against the decision functions. The tests share no state, so
 * they can run in any order.
 */
#include <foliens/plateforme/acces.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using namespace foliens::plateforme;

namespace {

TEST(Acces, la_table_compte_cent_vingt_trois_commandes_par_module) {
    auto table = commandes_autorisees();
    EXPECT_EQ(table.size(), 123u);
    std::set<std::string_view> uniques(table.begin(), table.end());
    // A set drops duplicates, so equal sizes mean that no command is listed twice.
    EXPECT_EQ(uniques.size(), table.size());
    std::map<std::string, int> par_module;
    for (auto nom : table) {
        // Fatal checks, because the cut below relies on both the prefix and the bar being there.
        ASSERT_TRUE(nom.starts_with("plugin:")) << nom;
        auto barre = nom.find('|');
        ASSERT_NE(barre, std::string_view::npos) << nom;
        // The prefix "plugin:" is 7 characters long. In "plugin:dialog|open" the bar is at index
        // 13, so substr(7, 6) gives "dialog".
        ++par_module[std::string(nom.substr(7, barre - 7))];
    }
    // These counts add up to the 123 checked above, so adding or removing a command means changing
    // both. The maps are compared whole: a module missing here, or one too many, fails as well.
    const std::map<std::string, int> attendu{
        {"app", 8},     {"event", 4},  {"image", 5},     {"menu", 22},       {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 4},  {"window", 34},     {"deep-link", 1},
        {"dialog", 1},  {"notification", 17}, {"terrain", 6},
    };
    EXPECT_EQ(par_module, attendu);
}

TEST(Acces, verifie_commande_fenetre_et_origine) {
    struct Cas {
        std::string_view commande;
        std::string_view fenetre;
        Origine origine;
        bool permis;
    };
    // The refusals vary one condition at a time: "plugin:dialog|open" passes for "main" and
    // Locale, then fails with another window or with Distante. Others name an unlisted command of
    // a module that has listed ones, such as "plugin:dialog|save", so a known module is not
    // enough.
    const Cas cas[] = {
        {"plugin:dialog|open", "main", Origine::Locale, true},
        {"plugin:event|listen", "main", Origine::Locale, true},
        {"plugin:window|start_resize_dragging", "main", Origine::Locale, true},
        {"plugin:window|is_maximized", "main", Origine::Locale, true},
        {"plugin:deep-link|get_current", "main", Origine::Locale, true},
        {"plugin:terrain|enregistrement_demarrer", "main", Origine::Locale, true},
        {"plugin:terrain|enregistrement_arreter", "main", Origine::Locale, true},
        {"plugin:terrain|enregistrement_etat", "main", Origine::Locale, true},
        {"plugin:terrain|enregistrement_pause", "main", Origine::Locale, true},
        {"plugin:terrain|enregistrement_reprise", "main", Origine::Locale, true},
        {"plugin:terrain|numeriser", "main", Origine::Locale, true},
        {"plugin:dialog|save", "main", Origine::Locale, false},
        {"plugin:dialog|message", "main", Origine::Locale, false},
        {"plugin:opener|open_url", "main", Origine::Locale, false},
        {"plugin:updater|check", "main", Origine::Locale, false},
        {"plugin:window|set_title", "main", Origine::Locale, false},
        {"plugin:terrain|inconnue", "main", Origine::Locale, false},
        {"plugin:dialog|open", "autre", Origine::Locale, false},
        {"plugin:dialog|open", "main", Origine::Distante, false},
        {"plugin:terrain|numeriser", "main", Origine::Distante, false},
    };
    for (const auto& c : cas) {
        auto r = verifier_acces(c.commande, c.fenetre, c.origine);
        EXPECT_EQ(r.has_value(), c.permis) << c.commande << " " << c.fenetre;
        // Reading error() is valid only on a refusal. A command wrongly allowed has already been
        // reported by the check above, and the loop goes on to the next case.
        if (!c.permis && !r) {
            EXPECT_EQ(r.error(), "Command " + std::string(c.commande) + " not allowed by ACL");
        }
    }
}

TEST(Acces, micro_camera_et_ecran_sont_accordes_seulement_a_la_page_embarquee) {
    using enum Peripherique;
    struct Cas {
        std::vector<Peripherique> demandes;
        std::string_view adresse;
        bool accorde;
    };
    const Cas cas[] = {
        {{Micro}, "foliens://app/", true},
        {{Micro}, "foliens://app", true},
        {{Micro}, "foliens://app/index.html#/messages", true},
        {{Camera}, "foliens://app/", true},
        {{Ecran}, "foliens://app/", true},
        {{Micro, Camera}, "foliens://app/", true},
        {{Micro, Ecran}, "foliens://app/", true},
        {{Camera}, "foliens://app.exemple.org/", false},
        {{Ecran}, "https://app/", false},
        {{}, "foliens://app/", false},
        {{Micro}, "foliens://appli/", false},
        {{Micro}, "foliens://app.exemple.org/", false},
        {{Micro}, "foliens://app@exemple.org/", false},
        {{Micro}, "foliens-fichier://app/", false},
        {{Micro}, "https://app/", false},
        {{Micro}, "http://127.0.0.1:8080/", false},
        {{Micro}, "about:blank", false},
        {{Micro}, "", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(accorder_peripheriques(c.demandes, c.adresse), c.accorde)
            << c.adresse << " " << c.demandes.size();
}

}  // namespace
