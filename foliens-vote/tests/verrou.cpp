// Time-lock of ballots to a drand round: the file's shape, its opening with the
// published beacon, and Debian's age tool reading it.

#include "age.hpp"
#include "dechiffreur.hpp"
#include "outils_essai.hpp"

#include <foliens/vote/verrou.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace foliens::vote {
namespace {

using essai::depuis_hex;
using essai::octets_de;

// RONDE and SIGNATURE_746511 go together: the signature must be the beacon of that very round, or
// none of the openings below can succeed. Change both at once, and the literal 746511 in the
// expected stanza line too.
constexpr std::uint64_t RONDE = 746511;
constexpr std::string_view SIGNATURE_746511 =
    "a9080432fbe9dd72d25a78c092f6d507a418fd9f985f8b5e99ac380dc63d6d203198f4160e353055e9fbd8fccdfdbd37";
// Both bounds include their newline, so cutting them off by size leaves whole lines of the body.
const std::string DEBUT = "-----BEGIN AGE ENCRYPTED FILE-----\n";
const std::string FIN = "-----END AGE ENCRYPTED FILE-----\n";

// A line counts only once its newline is met, so text after the last newline is not reported.
// "AAAA\n\n" gives {4, 0}: the empty line shows as a zero, which is what the armour tests look
// for.
std::vector<std::size_t> longueurs_des_lignes(std::string_view texte) {
    std::vector<std::size_t> longueurs;
    std::size_t debut = 0;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] == '\n') {
            longueurs.push_back(i - debut);
            debut = i + 1;
        }
    }
    return longueurs;
}

// The lines of the armour between its two bounds.
std::vector<std::size_t> lignes_du_corps(const std::string& armure) {
    // Needs both bounds to be present: the subtraction is unsigned and would wrap on a shorter
    // text.
    return longueurs_des_lignes(std::string_view(armure).substr(DEBUT.size(), armure.size() - DEBUT.size() - FIN.size()));
}

TEST(Verrou, un_fichier_verrouille_s_ouvre_avec_la_signature_de_la_ronde) {
    auto bulletin = octets_de(R"({"reponses":[{"question":"q1","choix":["oui"]}]})");
    auto armure = verrouiller_ronde(RONDE, bulletin);
    ASSERT_TRUE(armure) << afficher(armure.error());
    auto ouvert = essai::ouvrir_verrou(*armure, depuis_hex(SIGNATURE_746511));
    ASSERT_TRUE(ouvert) << ouvert.error();
    EXPECT_EQ(ouvert->clair, bulletin);
    // The stanza names the round in plain decimal and the chain; its body is
    // the 128-byte ciphertext in lines of 64, 64 and 43.
    EXPECT_EQ(ouvert->ligne_strophe, "-> tlock 746511 " + std::string(CHAINE_DRAND));
    std::vector<std::size_t> longueurs;
    for (const auto& ligne : ouvert->corps_strophe) longueurs.push_back(ligne.size());
    // Without padding, 128 bytes give 171 Base64 characters: 42 groups of three bytes make 168,
    // and the two bytes left make 3.
    EXPECT_EQ(longueurs, (std::vector<std::size_t>{64, 64, 43}));

    // A valid signature of another round does not open it.
    auto autre = essai::ouvrir_verrou(
        *armure, depuis_hex("97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb"));
    EXPECT_FALSE(autre);
}

TEST(Verrou, deux_verrous_des_memes_octets_different) {
    auto octets = octets_de("le même bulletin");
    auto a = verrouiller_ronde(RONDE, octets);
    auto b = verrouiller_ronde(RONDE, octets);
    ASSERT_TRUE(a && b);
    // Equal output here would mean that nothing random enters a lock, and two identical ballots
    // could be recognised as such.
    EXPECT_NE(*a, *b);
    for (const auto& armure : {*a, *b}) {
        EXPECT_TRUE(armure.starts_with(DEBUT));
        EXPECT_TRUE(armure.ends_with(FIN));
    }
}

TEST(Verrou, une_entree_vide_donne_un_fichier_complet) {
    auto armure = verrouiller_ronde(1, {});
    ASSERT_TRUE(armure);
    auto binaire = essai::desarmurer(*armure);
    ASSERT_TRUE(binaire);
    // After the header: the 16-byte nonce and one final chunk holding only its tag.
    auto fin_entete = binaire->find("\n---");
    // The first search stops at the newline before the "---" line, this one at the newline that
    // ends it; the payload starts one byte further on.
    fin_entete = binaire->find('\n', fin_entete + 1);
    EXPECT_EQ(binaire->size() - fin_entete - 1, 16u + 16u);
    // The trailing newline in the searched text proves that the chain is the last argument of the
    // stanza line.
    EXPECT_NE(binaire->find("-> tlock 1 " + std::string(CHAINE_DRAND) + "\n"), std::string::npos);
}

TEST(Verrou, la_ronde_zero_est_refusee) {
    auto armure = verrouiller_ronde(0, octets_de("x"));
    ASSERT_FALSE(armure);
    EXPECT_EQ(armure.error(), ErreurVote::bulletin("ronde drand invalide"));
    // A ballot error is shown as its bare text, whereas an encryption error gets a prefix, as the
    // next line checks.
    EXPECT_EQ(afficher(armure.error()), "ronde drand invalide");
    EXPECT_EQ(afficher(ErreurVote::chiffrement("HKDF")), "Chiffrement impossible : HKDF");
}

TEST(Verrou, la_cle_de_balise_est_la_cle_publiee_en_octets) {
    auto cle = cle_balise();
    // The comparison is between texts, so CLE_DRAND has to use the letter case that vers_hex
    // writes.
    EXPECT_EQ(essai::vers_hex(cle), CLE_DRAND);
}

// The last line must be shorter than 64, even if empty, for that is how a reader knows the body
// has ended. Hence 128 characters give 64, 64, 0, and no characters at all still give one empty
// line.
TEST(Age, coupe_les_lignes_a_64_avec_une_ligne_vide_apres_une_derniere_ligne_pleine) {
    struct Cas {
        std::size_t longueur;
        std::vector<std::size_t> lignes;
    };
    const Cas cas[] = {
        {0, {0}}, {1, {1}}, {63, {63}}, {64, {64, 0}}, {65, {64, 1}}, {128, {64, 64, 0}}, {171, {64, 64, 43}},
    };
    for (const auto& c : cas) {
        std::string texte = age::couper_lignes(std::string(c.longueur, 'A'));
        EXPECT_EQ(longueurs_des_lignes(texte), c.lignes) << c.longueur;
        EXPECT_TRUE(texte.ends_with('\n'));
    }
}

// Padded Base64 turns 46, 47 and 48 bytes alike into 64 characters, so the length alone cannot
// decide whether an empty line follows; only the presence of "=" can.
TEST(Age, l_armure_garde_la_ligne_vide_sauf_apres_un_remplissage) {
    struct Cas {
        std::size_t octets;
        std::vector<std::size_t> lignes;
    };
    const Cas cas[] = {
        {48, {64, 0}},   // full last line without padding: an empty line follows
        {47, {64}},      // full last line ending in "=": the end line follows at once
        {46, {64}},      // "==" likewise
        {49, {64, 4}},
        {1, {4}},
    };
    for (const auto& c : cas) {
        std::string armure = age::armurer(std::string(c.octets, '\x07'));
        EXPECT_TRUE(armure.starts_with(DEBUT) && armure.ends_with(FIN));
        EXPECT_EQ(lignes_du_corps(armure), c.lignes) << c.octets;
        auto binaire = essai::desarmurer(armure);
        ASSERT_TRUE(binaire);
        EXPECT_EQ(*binaire, std::string(c.octets, '\x07'));
    }
    // Four bytes fill one group of three and leave one over, which takes two characters, plus "=="
    // when padded.
    EXPECT_EQ(age::base64(octets_de("foob"), age::Remplissage::Avec), "Zm9vYg==");
    EXPECT_EQ(age::base64(octets_de("foob"), age::Remplissage::Sans), "Zm9vYg");
}

// --- Debian's age tool, a real reader of the format.

struct Dossier {
    std::filesystem::path chemin;
    // mkdtemp replaces the six X in place, so it needs a writable string ending in them; chemin
    // copies the result before modele goes away.
    Dossier() {
        std::string modele = (std::filesystem::temp_directory_path() / "foliens-vote-XXXXXX").string();
        chemin = mkdtemp(modele.data());
    }
    // Pass a Dossier by reference: the destructor of a copy would delete the folder while the
    // original is still in use.
    ~Dossier() { std::filesystem::remove_all(chemin); }
    // The temporary stream is closed at the end of its statement, so the content is on file before
    // a command is given the path. An existing file of that name is replaced.
    std::filesystem::path ecrire(const std::string& nom, std::string_view contenu) const {
        std::ofstream(chemin / nom, std::ios::binary) << contenu;
        return chemin / nom;
    }
};

struct Sortie {
    // The wait status from pclose, not the plain exit code (an exit of 1 reads as 256 on Linux),
    // so compare it with 0 only. It stays -1 when the pipe cannot be opened.
    int code;
    std::string texte;
};

// The command goes through the shell, so callers quote their paths. The added redirection binds to
// the last command of a pipeline only; errors of the earlier ones are not captured.
Sortie executer(const std::string& commande) {
    Sortie sortie{-1, {}};
    FILE* tube = popen((commande + " 2>&1").c_str(), "r");
    if (!tube) return sortie;
    char tampon[4096];
    std::size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, tube)) > 0) sortie.texte.append(tampon, n);
    sortie.code = pclose(tube);
    return sortie;
}

std::string nouvelle_identite(const Dossier& dossier) {
    auto chemin = dossier.chemin / "identite.txt";
    auto sortie = executer("age-keygen -o '" + chemin.string() + "'");
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and is allowed only
    // in functions returning void.
    EXPECT_EQ(sortie.code, 0) << sortie.texte;
    return chemin.string();
}

std::string binaire_de(const std::string& armure) { return *essai::desarmurer(armure); }

TEST(AgeDebian, refuse_nos_fichiers_seulement_faute_d_identite) {
    Dossier dossier;
    std::string identite = nouvelle_identite(dossier);
    // An ordinary file, then two whose armoured body is a multiple of 64
    // characters (with and without padding on the last full line).
    auto vide = verrouiller_ronde(RONDE, {});
    ASSERT_TRUE(vide);
    std::size_t base = binaire_de(*vide).size();
    std::vector<std::string> armures{*vide};
    for (std::size_t reste : {0u, 47u}) {
        // Plaintext length that brings the binary size to the wanted remainder modulo 48, the
        // bytes in one armour line. With base % 48 = 20 and reste = 47, n = 75 % 48 = 27, and 20 +
        // 27 = 47. Adding 48 first keeps the unsigned subtraction from wrapping.
        std::size_t n = (reste + 48 - base % 48) % 48;
        auto armure = verrouiller_ronde(RONDE, std::vector<std::uint8_t>(n, 'b'));
        ASSERT_TRUE(armure);
        // Confirms the assumption behind n, that each plaintext byte adds exactly one byte to the
        // file.
        ASSERT_EQ(binaire_de(*armure).size() % 48, reste);
        armures.push_back(*armure);
    }
    EXPECT_EQ(lignes_du_corps(armures[1]).back(), 0u);
    EXPECT_EQ(lignes_du_corps(armures[2]).back(), 64u);
    for (std::size_t i = 0; i < armures.size(); ++i) {
        auto fichier = dossier.ecrire("bulletin" + std::to_string(i) + ".age", armures[i]);
        auto sortie = executer("age -d -i '" + identite + "' '" + fichier.string() + "'");
        EXPECT_NE(sortie.code, 0);
        // age reaches this message only after reading the armour and the header, so the refusal
        // itself shows that the format was accepted.
        EXPECT_NE(sortie.texte.find("no identity matched any of the recipients"), std::string::npos) << sortie.texte;
        EXPECT_EQ(sortie.texte.find("invalid"), std::string::npos) << sortie.texte;
        EXPECT_EQ(sortie.texte.find("malformed"), std::string::npos) << sortie.texte;
        auto ouvert = essai::ouvrir_verrou(armures[i], depuis_hex(SIGNATURE_746511));
        ASSERT_TRUE(ouvert) << ouvert.error();
    }
}

TEST(AgeDebian, lit_notre_armure_jusqu_a_la_fin_meme_apres_une_ligne_pleine) {
    // age encrypts to an X25519 recipient, we armour its binary file, age
    // decrypts it: the armour's last lines are read to the end.
    Dossier dossier;
    std::string identite = nouvelle_identite(dossier);
    auto publique = executer("age-keygen -y '" + identite + "'");
    ASSERT_EQ(publique.code, 0);
    // Drops the newline, which would otherwise split the shell commands built from the recipient.
    std::string destinataire = publique.texte.substr(0, publique.texte.find('\n'));
    auto base = executer("printf '' | age -r " + destinataire + " | wc -c");
    // Size of an encrypted empty file, measured because it is the fixed overhead for this
    // recipient; stoul ignores the newline from wc.
    std::size_t vide = std::stoul(base.texte);
    // The remainders cover a full last line without padding (0), with "==" (46) and with "=" (47),
    // and a short last line of 16 characters (10).
    for (std::size_t reste : {0u, 46u, 47u, 10u}) {
        std::size_t n = (reste + 48 - vide % 48) % 48;
        std::string clair(n, 'c');
        auto chiffre = dossier.ecrire("clair.txt", clair);
        auto binaire = dossier.chemin / "fichier.age";
        ASSERT_EQ(executer("age -r " + destinataire + " -o '" + binaire.string() + "' '" + chiffre.string() + "'").code, 0);
        std::ifstream lecture(binaire, std::ios::binary);
        std::string contenu((std::istreambuf_iterator<char>(lecture)), std::istreambuf_iterator<char>());
        ASSERT_EQ(contenu.size() % 48, reste);
        auto armure = dossier.ecrire("fichier.txt", age::armurer(contenu));
        auto sortie = executer("age -d -i '" + identite + "' '" + armure.string() + "'");
        EXPECT_EQ(sortie.code, 0) << reste << " " << sortie.texte;
        // The text holds standard error as well, so equality also requires that age printed no
        // warning.
        EXPECT_EQ(sortie.texte, clair) << reste;
    }
}

}  // namespace
}  // namespace foliens::vote
