// The box of pending sends: keeping, listing, giving up, setting aside.

#include <gtest/gtest.h>

#include <cerrno>

#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include <foliens/commun/fichiers.hpp>
#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/journal/envois.hpp>
#include <foliens/essais/fichiers_essais.hpp>

namespace foliens::journal {
namespace {

namespace fs = std::filesystem;

using essais::lire;

// Exercises the box of pending sends: entries kept, listed by account, refused, removed and wiped,
// and an unreadable file set aside under another name. The fixture builds one ContexteBoite on a
// temporary folder, with a mutex for the box and a callback that records the events. Tests pass
// this context to the functions, then check the entries read back, the events and often the bytes
// on disk. The data folder does not exist until compte creates it, so a test calls compte before
// it writes the box's file itself. Two tests plug in their own SystemeFichiers, to make renames
// fail or to watch the reads.
class BoiteEnvois : public ::testing::Test {
protected:
    BoiteEnvois() {
        contexte.dossier = dossier / "donnees";
        contexte.boite = &verrou;
        // The events have their own mutex because box functions run on two threads in the wipe
        // test. The callback must not take the box's mutex: its caller may already hold it, and a
        // std::mutex cannot be locked twice by one thread.
        contexte.emettre = [this](std::string_view nom, std::string json) {
            std::lock_guard garde(verrou_evenements);
            evenements.emplace_back(std::string(nom), std::move(json));
        };
    }

    // Sets the current account, or removes it when none is given. The blanks and the newline
    // around the name are deliberate: the account must still read as "42", not "  42".
    void compte(std::optional<std::string> usager) {
        fs::create_directories(*contexte.dossier);
        if (usager)
            std::ofstream(*contexte.dossier / "usager") << "  " << *usager << "\n";
        else
            fs::remove(*contexte.dossier / "usager");
    }

    // Every text field derives from the id, so entries are easy to tell apart. The body lists "b"
    // before "a" to show that the file holds the keys sorted.
    Envoi envoi(std::string id, std::optional<std::string> proprietaire) {
        return Envoi{id, "griefs/" + id, nlohmann::json{{"b", 1}, {"a", 2}}, "cle-" + id, "libellé",
                     1700000000000, std::nullopt, std::move(proprietaire)};
    }

    std::vector<std::string> ids(const std::vector<Envoi>& envois) {
        std::vector<std::string> resultat;
        for (const auto& e : envois)
            resultat.push_back(e.id);
        return resultat;
    }

    // Dereferences the optional folder, so it must not be called once a test has reset it.
    fs::path fichier() { return *contexte.dossier / "envois.json"; }

    essais::DossierTemporaire dossier;
    std::mutex verrou;
    std::mutex verrou_evenements;
    std::vector<std::pair<std::string, std::string>> evenements;
    ContexteBoite contexte;
};

TEST_F(BoiteEnvois, garde_liste_et_abandonne_selon_le_compte) {
    EXPECT_TRUE(lister_envois(contexte).empty());
    // Listing a box that does not exist must not create it.
    EXPECT_FALSE(fs::exists(fichier()));

    compte(std::nullopt);
    ASSERT_TRUE(garder_envoi(contexte, envoi("1", std::nullopt)));
    // The entry is saved, yet the event shows an empty list: with no account, an ownerless entry
    // is not shown.
    EXPECT_EQ(evenements.back(), (std::pair<std::string, std::string>{"envois", "[]"}));
    struct stat etat{};
    ASSERT_EQ(::stat(fichier().c_str(), &etat), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(etat.st_mode & 0777, 0600u);
    EXPECT_EQ(lire(fichier()),
              R"([{"id":"1","chemin":"griefs/1","corps":{"a":2,"b":1},"cle":"cle-1","libelle":"libellé","cree_ms":1700000000000,"erreur":null,"compte":null}])");

    compte("42");
    ASSERT_TRUE(garder_envoi(contexte, envoi("2", "7")));
    ASSERT_TRUE(garder_envoi(contexte, envoi("3", "42")));
    // Listing gives the ownerless entry to the account that lists.
    EXPECT_EQ(ids(lister_envois(contexte)), (std::vector<std::string>{"1", "3"}));
    // lire_envois does not filter by account, so it shows that the listing wrote the new owner
    // into the box.
    EXPECT_EQ(lire_envois(contexte)[0].compte, "42");
    compte("7");
    // Entry 1 now belongs to account 42, so account 7 sees only its own.
    EXPECT_EQ(ids(lister_envois(contexte)), (std::vector<std::string>{"2"}));

    compte("42");
    abandonner_envois_du_compte(contexte);
    // Only the current account's entries are given up; the event that follows is empty because
    // entry 2 belongs to account 7.
    EXPECT_EQ(ids(lire_envois(contexte)), (std::vector<std::string>{"2"}));
    EXPECT_EQ(evenements.back(), (std::pair<std::string, std::string>{"envois", "[]"}));
}

TEST_F(BoiteEnvois, retire_et_note_un_refus_meme_pour_un_id_absent) {
    compte("42");
    ASSERT_TRUE(garder_envoi(contexte, envoi("1", "42")));
    auto avant = evenements.size();
    ASSERT_TRUE(noter_refus_envoi(contexte, "1", "refusé (X, 400)"));
    EXPECT_EQ(lire_envois(contexte)[0].erreur, "refusé (X, 400)");
    ASSERT_TRUE(noter_refus_envoi(contexte, "absent", "y"));
    ASSERT_TRUE(retirer_envoi(contexte, "absent"));
    // One event for each of the three calls, including the two on an absent id, which succeed
    // without changing an entry.
    EXPECT_EQ(evenements.size(), avant + 3);
    ASSERT_TRUE(retirer_envoi(contexte, "1"));
    EXPECT_TRUE(lire_envois(contexte).empty());
}

// The replay's outcomes are appended beside the box: the box reads with them
// applied (a line cut by a kill, a stray line or one of an entry gone change
// nothing), the next write of the box takes them in and removes the file.
TEST_F(BoiteEnvois, les_issues_notees_a_cote_s_appliquent_a_la_lecture_et_entrent_dans_la_boite) {
    compte("42");
    ASSERT_TRUE(ecrire_envois(contexte, {envoi("1", "42"), envoi("2", "42"), envoi("3", "42"), envoi("4", "42")}));
    const auto octets_boite = lire(fichier());
    const auto issues = *contexte.dossier / "envois.issues";
    ASSERT_TRUE(noter_issue_envoi(contexte, "1", std::nullopt));
    ASSERT_TRUE(noter_issue_envoi(contexte, "3", "refusé (X, 400)"));
    ASSERT_TRUE(noter_issue_envoi(contexte, "absent", std::nullopt));
    // Two bad lines: a complete one that is not JSON, then one without its end. The second names
    // entry 4, which must still be listed afterwards.
    std::ofstream(issues, std::ios::app) << "n'importe quoi\n[\"R\",\"4\"";  // cut by a kill
    EXPECT_EQ(lire(fichier()), octets_boite);  // the box itself is not written
    auto lues = lire_envois(contexte);
    EXPECT_EQ(ids(lues), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(lues[1].erreur, "refusé (X, 400)");
    EXPECT_EQ(ids(lister_envois(contexte)), (std::vector<std::string>{"2", "3", "4"}));
    // Writes the box with the outcomes applied, so its bytes become the JSON of the entries just
    // read and the side file goes away.
    ASSERT_TRUE(ranger_envois(contexte));
    EXPECT_FALSE(fs::exists(issues));
    EXPECT_EQ(lire(fichier()), json_envois(lues));
    EXPECT_EQ(evenements.back(), (std::pair<std::string, std::string>{"envois", json_envois(lues)}));
    // A change of the box takes them in too; the wipe removes them.
    ASSERT_TRUE(noter_issue_envoi(contexte, "2", std::nullopt));
    ASSERT_TRUE(garder_envoi(contexte, envoi("5", "42")));
    EXPECT_FALSE(fs::exists(issues));
    // Entry 1 left with the earlier outcomes and entry 2 with the last one, while 5 was added by
    // the same write.
    EXPECT_EQ(ids(lire_envois(contexte)), (std::vector<std::string>{"3", "4", "5"}));
    ASSERT_TRUE(noter_issue_envoi(contexte, "3", std::nullopt));
    effacer_envois(contexte);
    EXPECT_FALSE(fs::exists(issues));
}

TEST_F(BoiteEnvois, met_de_cote_un_fichier_illisible_et_garde_les_entrees_qui_se_lisent) {
    compte("42");
    // The creation time is pasted in raw, so a case can make it a string, a negative number or a
    // fraction.
    auto entree = [](std::string cree) {
        return R"([{"id":"1","chemin":"c","corps":null,"cle":"k","libelle":"l","cree_ms":)" + cree + "}]";
    };
    // In order: an empty file, an object instead of a list, three bad creation times, a good list
    // followed by a stray byte, and a list inside a list.
    const std::vector<std::string> textes = {std::string(""), std::string("{}"), entree("\"12\""), entree("-1"),
                                             entree("1.5"), entree("1") + "x", std::string("[") + entree("1") + "]"};
    for (std::size_t i = 0; i < textes.size(); ++i) {
        const auto& texte = textes[i];
        SCOPED_TRACE(texte);
        // Opening truncates the file, so the entry saved by the previous round is gone and each
        // round starts from its own text.
        std::ofstream(fichier(), std::ios::binary) << texte;
        evenements.clear();
        ASSERT_TRUE(garder_envoi(contexte, envoi("9", "42")));
        ASSERT_GE(evenements.size(), 1u);
        // Setting aside is announced first, before the event of the save that caused it.
        EXPECT_EQ(evenements[0].first, "envois-illisibles");
        // Stray bytes after a list that reads lose nothing of it.
        const std::vector<std::string> attendus =
            texte == entree("1") + "x" ? std::vector<std::string>{"1", "9"} : std::vector<std::string>{"9"};
        EXPECT_EQ(ids(lire_envois(contexte)), attendus);
    }
    // Each box set aside under a free name: none replaces an earlier one.
    for (std::size_t i = 0; i < textes.size(); ++i) {
        // The first file has no number and the second is "(2)", so index i gives i + 1.
        auto nom = i == 0 ? std::string("envois.illisible.json")
                          : "envois.illisible (" + std::to_string(i + 1) + ").json";
        EXPECT_EQ(lire(*contexte.dossier / nom), textes[i]) << nom;
    }
    // Spaces around the list, an unknown key with a nested value and keys in reverse order must
    // all be accepted; the missing error and account read as absent.
    std::ofstream(fichier(), std::ios::binary)
        << " [" << R"({"inconnu":{"x":[1]},"cree_ms":5,"libelle":"l","cle":"k","corps":null,"chemin":"c","id":"1"})"
        << "]\n";
    auto lus = lire_envois(contexte);
    ASSERT_EQ(lus.size(), 1u);
    EXPECT_EQ(lus[0].erreur, std::nullopt);
    EXPECT_EQ(lus[0].compte, std::nullopt);
}

// Renames fail as on a read-only or failing disk.
class RenommagesRefuses final : public commun::SystemeFichiers {
public:
    // All the ways to give a file another name are refused, hard links included, so no other route
    // can replace the box.
    int renommer(const char*, const char*) override { return echouer(); }
    int renommer_sans_remplacer(const char*, const char*) override { return echouer(); }
    int renommer_a(int, const char*, int, const char*, unsigned) override { return echouer(); }
    int lier_a(int, const char*, int, const char*) override { return echouer(); }

private:
    static int echouer() {
        // Fails as a system call does, with -1 and errno set; the EIO is what the expected message
        // words as "erreur d'entrée-sortie".
        errno = EIO;
        return -1;
    }
};

TEST_F(BoiteEnvois, une_boite_illisible_qui_ne_peut_etre_mise_de_cote_n_est_jamais_remplacee) {
    compte("42");
    // The label and the creation time are missing, so the entry cannot be read.
    const std::string illisible = R"([{"id":"1","chemin":"c","corps":null,"cle":"k"}])";
    std::ofstream(fichier(), std::ios::binary) << illisible;
    RenommagesRefuses refus;
    contexte.systeme = &refus;
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto changement : {+[](const ContexteBoite& c) { return garder_envoi(c, Envoi{"9", "c", nullptr, "k", "l", 1}); },
                            +[](const ContexteBoite& c) { return retirer_envoi(c, "1"); },
                            +[](const ContexteBoite& c) { return noter_refus_envoi(c, "1", "x"); }}) {
        auto issue = changement(contexte);
        ASSERT_FALSE(issue);
        EXPECT_EQ(issue.error().message,
                  "liste des envois en attente illisible et impossible à mettre de côté : erreur d'entrée-sortie");
    }
    abandonner_envois_du_compte(contexte);
    EXPECT_TRUE(lister_envois(contexte).empty());
    // Giving up and listing report no error, so the unchanged bytes are the proof that they did
    // not replace the box.
    EXPECT_EQ(lire(fichier()), illisible);
    EXPECT_TRUE(evenements.empty());

    // Once it can be set aside, it is, and the box starts again.
    contexte.systeme = nullptr;
    // Renames work again, so the same call that was refused now sets the old box aside and writes
    // a new one with entry 9 alone.
    ASSERT_TRUE(garder_envoi(contexte, envoi("9", "42")));
    EXPECT_EQ(lire(*contexte.dossier / "envois.illisible.json"), illisible);
    EXPECT_EQ(ids(lire_envois(contexte)), (std::vector<std::string>{"9"}));
}

TEST_F(BoiteEnvois, refuse_un_corps_plus_imbrique_que_la_lecture_n_accepte) {
    compte("42");
    ASSERT_TRUE(garder_envoi(contexte, envoi("1", "42")));
    // Builds exactly that many nested arrays: the innermost one, then one more per pass. push_back
    // states the nesting plainly, where a json brace-initialised from a single json may be copied
    // or wrapped depending on the compiler.
    auto imbrique = [](std::size_t niveaux) {
        nlohmann::json valeur = nlohmann::json::array();
        for (std::size_t i = 1; i < niveaux; ++i) {
            nlohmann::json englobant = nlohmann::json::array();
            englobant.push_back(std::move(valeur));
            valeur = std::move(englobant);
        }
        return valeur;
    };
    auto profond = envoi("2", "42");
    // The enclosing object counts as a level: with the limit of 125 given in the message, 1 + 124
    // lands exactly on it and must be accepted and read back.
    profond.corps = nlohmann::json{{"a", imbrique(profondeur_max_corps - 1)}};
    ASSERT_TRUE(garder_envoi(contexte, profond));
    EXPECT_EQ(ids(lire_envois(contexte)), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(lire_envois(contexte)[1].corps, profond.corps);

    // One level too many, then far beyond: both must be refused by an error and not by a crash.
    for (std::size_t niveaux : {profondeur_max_corps + 1, std::size_t{2000}}) {
        auto trop = envoi("3", "42");
        trop.corps = imbrique(niveaux);
        auto issue = garder_envoi(contexte, std::move(trop));
        ASSERT_FALSE(issue) << niveaux;
        EXPECT_EQ(issue.error().message,
                  "corps trop imbriqué pour la liste des envois en attente : au plus 125 niveaux de tableaux et d'objets");
    }
    EXPECT_EQ(ids(lire_envois(contexte)), (std::vector<std::string>{"1", "2"}));
    // The body at the limit was written and read without the box being taken for unreadable.
    EXPECT_FALSE(fs::exists(*contexte.dossier / "envois.illisible.json"));
}

// At each read of the box, whether another process could take the box's
// lock file then: another instance of the program on the same folder.
class LecturesSurveillees final : public commun::SystemeFichiers {
public:
    explicit LecturesSurveillees(fs::path verrou) : verrou_(std::move(verrou)) {}
    int ouvrir_a(int dossier, const char* nom, int drapeaux, mode_t mode) override {
        // Noted before the real open, so the lock is probed at the moment the read begins. Both
        // ways of opening are watched, because a read can come through either.
        noter(nom, drapeaux);
        return SystemeFichiers::ouvrir_a(dossier, nom, drapeaux, mode);
    }
    int ouvrir_sous(int dossier, const char* relatif, int drapeaux, mode_t mode) override {
        noter(relatif, drapeaux);
        return SystemeFichiers::ouvrir_sous(dossier, relatif, drapeaux, mode);
    }
    int lectures = 0;
    int lectures_sans_verrou = 0;

private:
    void noter(std::string_view nom, int drapeaux) {
        // O_RDONLY is 0 on Linux, so it can only be recognised by comparing the masked access
        // mode. O_PATH opens are left out, as they cannot read the contents.
        if (nom != "envois.json" || (drapeaux & O_ACCMODE) != O_RDONLY || (drapeaux & O_PATH))
            return;
        ++lectures;
        // flock belongs to the open file description, so a fresh open conflicts with a lock held
        // by this very process, just as another process would. LOCK_NB makes the probe fail at
        // once; waiting would block the thread that holds the lock.
        const int fd = ::open(verrou_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ++lectures_sans_verrou;
        if (fd >= 0)
            ::close(fd);  // releases what it took
    }
    fs::path verrou_;
};

TEST_F(BoiteEnvois, un_autre_processus_ne_lit_pas_la_boite_entre_la_lecture_et_l_ecriture) {
    compte("42");
    ASSERT_TRUE(garder_envoi(contexte, envoi("1", "42")));
    // Plugged in after the first save, so only the reads made by the calls below are counted.
    LecturesSurveillees surveillance(*contexte.dossier / "envois.json.verrou");
    contexte.systeme = &surveillance;
    ASSERT_TRUE(garder_envoi(contexte, envoi("2", "42")));
    ASSERT_TRUE(retirer_envoi(contexte, "1"));
    ASSERT_TRUE(noter_issue_envoi(contexte, "2", "refusé"));
    EXPECT_EQ(ids(lister_envois(contexte)), (std::vector<std::string>{"2"}));
    // Shows that the probe did see reads; without it, a count of zero unlocked reads would prove
    // nothing.
    EXPECT_GE(surveillance.lectures, 3);
    EXPECT_EQ(surveillance.lectures_sans_verrou, 0);
}

TEST_F(BoiteEnvois, sans_dossier_de_donnees_rien_ne_s_ecrit) {
    // With no folder, keeping an entry is an error without an event, while listing just gives an
    // empty list.
    contexte.dossier.reset();
    auto garde = garder_envoi(contexte, envoi("1", std::nullopt));
    ASSERT_FALSE(garde);
    EXPECT_EQ(garde.error().message, "dossier de l'app introuvable");
    EXPECT_TRUE(evenements.empty());
    EXPECT_TRUE(lister_envois(contexte).empty());
}

TEST_F(BoiteEnvois, l_effacement_attend_la_fin_d_un_changement_en_cours) {
    compte("42");
    ASSERT_TRUE(garder_envoi(contexte, envoi("1", "42")));
    std::thread effaceur;
    {
        // The block releases the lock before the join: joining while still holding it would wait
        // forever on a thread that waits for the lock.
        std::lock_guard en_cours(verrou);  // a change holds the box
        effaceur = std::thread([&] { effacer_envois(contexte); });
        // The change finishes its write while the wipe waits for the lock.
        ASSERT_TRUE(ecrire_envois(contexte, {envoi("1", "42"), envoi("2", "42")}));
    }
    effaceur.join();
    // A wipe that did not wait could run before the write, and the file would then be there again.
    EXPECT_FALSE(fs::exists(fichier()));
}

TEST(CheminEnvoi, n_accepte_que_des_chemins_relatifs_sous_l_app) {
    // A query, dots within a name, hyphens and underscores are all accepted.
    for (auto chemin : {"griefs", "griefs/12/commentaires", "depenses?annee=2024", "a.b/c-d_e"})
        EXPECT_TRUE(chemin_envoi_sur(chemin)) << chemin;
    // Covers empty, absolute and climbing paths, "." segments, doubled or trailing slashes,
    // percent-encoded dots and slashes, schemes, backslashes, newlines and fragments. "a.b" passes
    // above while "griefs/./x" fails here: a dot is refused as a whole segment, not within a name.
    for (auto chemin : {"", "/griefs", "../ostrel/foliens", "griefs/../../x", "griefs/./x", "a//b",
                        "griefs/", "%2e%2e/x", "a/%2E/b", "a%2fb", "https://ailleurs.exemple/x",
                        "javascript:x", "a\\b", "a\nb", "a#b"})
        EXPECT_FALSE(chemin_envoi_sur(chemin)) << chemin;
}

}  // namespace
}  // namespace foliens::journal
