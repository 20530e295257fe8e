// Single instance: a second launch hands its raw arguments to the running
// process and ends; only the first one remains.

#include <gtest/gtest.h>

#include <cstdlib>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace foliens::plateforme::essais;

namespace {

// Both processes write to the same journal, so the test reads from that one text what the first
// received and whether the second ran its own start. It needs a display and a session bus and is
// skipped when either variable is unset.
TEST(SecondeInstance, le_second_lancement_remet_ses_arguments_au_premier_et_s_arrete) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "pas d'affichage ou pas de bus de session";
    DossierTemporaire dossier;
    fs::path journal = dossier.chemin() / "journal.txt";
    std::string identifiant = identifiant_unique("seconde");
    const std::string schema = FOLIENS_SCHEMA_URL;
    const std::string lien_depart = schema + "://invitation?jeton=depart";
    // The link carries an escaped slash, an escaped space and a fragment. The journal is compared
    // with this exact text, so decoding it or dropping the fragment on the way would fail the
    // test.
    const std::string lien = schema + "://invitation?jeton=a%2Fb%20c#fragment";
    std::vector<std::pair<std::string, std::string>> env{
        {"FOLIENS_ESSAI_IDENTIFIANT", identifiant}, {"FOLIENS_ESSAI_JOURNAL", journal.string()}};

    // The extra variable goes to the first process alone. The test sends that process no stop
    // request and relies on it ending by itself with code 0.
    auto premier_env = env;
    premier_env.emplace_back("FOLIENS_ESSAI_FIN_APRES_SECONDE", "1");
    Processus premier(FOLIENS_HOTE_ESSAI, {lien_depart}, premier_env, dossier.chemin() / "premier.txt");
    ASSERT_TRUE(premier.demarre());
    // The second launch must wait for this line. Started earlier, it could win the race and become
    // the running instance itself.
    auto demarrage = attendre_ligne(journal, "demarrage ", 90s);
    ASSERT_TRUE(demarrage) << lire_tout(dossier.chemin() / "premier.txt.err");
    EXPECT_EQ(*demarrage, "demarrage [\"" + lien_depart + "\"]");

    Processus second(FOLIENS_HOTE_ESSAI, {lien}, env, dossier.chemin() / "second.txt");
    ASSERT_TRUE(second.demarre());
    EXPECT_EQ(second.attendre(90s), 0) << lire_tout(dossier.chemin() / "second.txt.err");

    EXPECT_EQ(premier.attendre(90s), 0) << lire_tout(dossier.chemin() / "premier.txt.err");
    // Read after both processes have ended, so no line can still be on its way.
    std::string texte = lire_tout(journal);
    // Two traces are expected: a "liens" line holding just the link, and a longer list in which
    // the link comes last after at least one other string.
    EXPECT_NE(texte.find("liens [\"" + lien + "\"]"), std::string::npos) << texte;
    EXPECT_NE(texte.find("\",\"" + lien + "\"]"), std::string::npos) << texte;
    // The second process never ran the setup hook: one start only.
    EXPECT_EQ(texte.find("demarrage"), texte.rfind("demarrage")) << texte;
}

// A link followed by another argument still reaches the first process as raw arguments, but must
// not be reported as a link.
TEST(SecondeInstance, deux_arguments_ne_font_pas_un_lien) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "pas d'affichage ou pas de bus de session";
    DossierTemporaire dossier;
    fs::path journal = dossier.chemin() / "journal.txt";
    std::vector<std::pair<std::string, std::string>> env{
        {"FOLIENS_ESSAI_IDENTIFIANT", identifiant_unique("deux")}, {"FOLIENS_ESSAI_JOURNAL", journal.string()}};
    auto premier_env = env;
    premier_env.emplace_back("FOLIENS_ESSAI_FIN_APRES_SECONDE", "1");
    Processus premier(FOLIENS_HOTE_ESSAI, {}, premier_env, dossier.chemin() / "premier.txt");
    ASSERT_TRUE(attendre_ligne(journal, "demarrage []", 90s)) << lire_tout(dossier.chemin() / "premier.txt.err");
    const std::string lien = std::string(FOLIENS_SCHEMA_URL) + "://invitation?jeton=x";
    Processus second(FOLIENS_HOTE_ESSAI, {lien, "--autre"}, env, dossier.chemin() / "second.txt");
    EXPECT_EQ(second.attendre(90s), 0);
    EXPECT_EQ(premier.attendre(90s), 0);
    std::string texte = lire_tout(journal);
    EXPECT_EQ(texte.find("liens "), std::string::npos) << texte;
    // The leading comma shows that something precedes the link in the list, and the closing
    // bracket that nothing follows "--autre".
    EXPECT_NE(texte.find(",\"" + lien + "\",\"--autre\"]"), std::string::npos) << texte;
}

}  // namespace
