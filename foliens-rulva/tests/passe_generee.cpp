// Generated trees against every real WebDAV server: from a fixed seed, random
// local and cloud trees, then rounds of random changes on both sides between
// passes (new, edited, deleted and moved entries, a file and a folder under
// one name, accents composed and decomposed, names differing by case, nested
// folders). After each round the passes must settle and leave:
// - nothing lost: every version written in the round is still there, in
//   place or as a conflict copy;
// - both sides equal, and one more pass doing nothing;
// - no pass failing, none that keeps finding work for ever.
// FOLIENS_GRAINES="1-200" (or "7,9") runs other seeds, FOLIENS_TOURS the
// number of rounds: many more locally than the few kept here.

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include <foliens/essais/dossier_temporaire.hpp>
#include <foliens/essais/fichiers_essais.hpp>
#include <foliens/essais/pairs_dav.hpp>
#include <foliens/rulva/etat.hpp>
#include <foliens/rulva/garde.hpp>
#include <foliens/rulva/passe.hpp>

namespace foliens::rulva {
namespace {
namespace generee {

namespace fs = std::filesystem;

// Few names, so that the two sides meet on them: accents in both forms,
// names that differ by case only.
const std::vector<std::string> noms_fichiers = {
    "a.md", "A.md", "b.txt", "\xC3\x89t\xC3\xA9.md", "E\xCC\x81te\xCC\x81.md", "note.md", "c.bin"};
const std::vector<std::string> noms_dossiers = {"d", "D", "R\xC3\xA9unions", "Re\xCC\x81unions", "x"};

// One side's tree on disk: the local folder, or the cloud folder as the
// server keeps it (files written through another client, as the server sees
// them; folders moved and removed on its disk, owned by its workers).
struct Cote {
    fs::path racine;
    bool nuage = false;
    const ClientWebdav* autre = nullptr;

    void ceder(const fs::path& chemin) const {
        if (!nuage || ::geteuid() != 0) return;
        const passwd* www = ::getpwnam("www-data");
        if (!www) return;
        for (fs::path p = chemin; p != racine && p.has_relative_path(); p = p.parent_path())
            (void)::lchown(p.c_str(), www->pw_uid, www->pw_gid);
        if (fs::is_directory(chemin))
            for (const auto& e : fs::recursive_directory_iterator(chemin))
                (void)::lchown(e.path().c_str(), www->pw_uid, www->pw_gid);
    }
    void ecrire(const std::string& p, const std::string& contenu) const {
        if (!autre) {
            essais::ecrire(racine / p, contenu);
            return;
        }
        for (fs::path a = fs::path(p).parent_path(); !a.empty(); a = a.parent_path())
            if (!fs::exists(racine / a)) {
                fs::create_directories(racine / a);
                ceder(racine / a);
            }
        std::optional<std::string> etag;
        if (auto vu = decrire(*autre, p); vu && *vu) etag = (*vu)->etag;
        auto ecrit = envoyer(*autre, p, contenu, etag ? std::optional<std::string_view>(*etag) : std::nullopt);
        EXPECT_TRUE(ecrit) << p << " : " << (ecrit ? "" : afficher(ecrit.error()));
    }
    void creer_dossier(const std::string& p) const {
        fs::create_directories(racine / p);
        ceder(racine / p);
    }
    // Relative path → "D" for a folder, else the content; the hidden state
    // folder and the names kept out of synchronisation are left out unless
    // `copies` (the conflict copies then count too).
    std::map<std::string, std::string> arbre(bool copies = false) const {
        std::map<std::string, std::string> sortie;
        if (!fs::exists(racine)) return sortie;
        for (auto it = fs::recursive_directory_iterator(racine); it != fs::recursive_directory_iterator(); ++it) {
            const std::string p = fs::relative(it->path(), racine).generic_string();
            const bool dossier = it->is_directory();
            if (p == ".foliens" || (!copies && !chemin_admis(p, dossier))) {
                if (dossier) it.disable_recursion_pending();
                continue;
            }
            if (copies && !chemin_admis(p, dossier) && it->path().filename().string().starts_with(".")) {
                if (dossier) it.disable_recursion_pending();
                continue;
            }
            sortie[p] = dossier ? std::string("D") : essais::lire(it->path());
        }
        return sortie;
    }
};

struct Generateur {
    std::mt19937 alea;
    unsigned graine;
    unsigned compteur = 0;
    std::vector<std::string> journal;  // what was done, for the failure's message

    std::size_t tirer(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(alea); }
    template <class T> const T& choisir(const std::vector<T>& v) { return v[tirer(v.size())]; }

    std::set<std::size_t> longueurs;  // of every content written

    // A content seen nowhere else, of a length never seen before (a server
    // without tags tells versions apart by size and second only).
    std::string contenu(const std::string&) {
        std::string c = "g" + std::to_string(graine) + "-" + std::to_string(++compteur) + " ";
        c.append(tirer(12), 'x');
        while (longueurs.contains(c.size())) c += 'y';
        longueurs.insert(c.size());
        return c;
    }

    // The sibling spelling of `nom` already in `parent`, if any (one name per
    // normal form on a side), else `nom`.
    static std::string orthographe(const Cote& cote, const std::string& parent, const std::string& nom) {
        const fs::path dossier = parent.empty() ? cote.racine : cote.racine / parent;
        if (fs::is_directory(dossier))
            for (const auto& e : fs::directory_iterator(dossier))
                if (nfc(e.path().filename().string()) == nfc(nom)) return e.path().filename().string();
        return nom;
    }
    static std::string joindre(const std::string& parent, const std::string& nom) {
        return parent.empty() ? nom : parent + "/" + nom;
    }

    std::vector<std::string> entrees(const Cote& cote, bool dossiers, bool fichiers) {
        std::vector<std::string> sortie;
        for (const auto& [p, v] : cote.arbre())
            if ((v == "D" && dossiers) || (v != "D" && fichiers)) sortie.push_back(p);
        return sortie;
    }
    // A parent folder: an existing one or the root, sometimes a new nested one.
    std::string parent(const Cote& cote) {
        auto dossiers = entrees(cote, true, false);
        std::string p = dossiers.empty() || tirer(3) == 0 ? std::string() : choisir(dossiers);
        if (tirer(4) == 0 && std::count(p.begin(), p.end(), '/') < 2)
            p = joindre(p, orthographe(cote, p, choisir(noms_dossiers)));
        return p;
    }
    bool occupe(const Cote& cote, const std::string& p) { return fs::exists(cote.racine / p); }
    // No ancestor of `p` that is a file on this side.
    bool sous_des_dossiers(const Cote& cote, const std::string& p) {
        for (fs::path a = fs::path(p).parent_path(); !a.empty(); a = a.parent_path())
            if (fs::exists(cote.racine / a) && !fs::is_directory(cote.racine / a)) return false;
        return true;
    }

    void changer(const Cote& cote, const fs::path& local) {
        const char* cote_nom = cote.nuage ? "nuage" : "ici";
        auto noter = [&](const std::string& quoi) { journal.push_back(std::string(cote_nom) + " : " + quoi); };
        switch (tirer(7)) {
        case 0:
        case 1: {  // a new file, or a new version of one
            const std::string parent_ = parent(cote);
            const std::string p = joindre(parent_, orthographe(cote, parent_, choisir(noms_fichiers)));
            if (fs::is_directory(cote.racine / p) || !sous_des_dossiers(cote, p)) return;
            const std::string c = contenu(p);
            cote.ecrire(p, c);
            noter("écrit " + p + " = " + c);
            return;
        }
        case 2: {  // an edit
            auto fichiers = entrees(cote, false, true);
            if (fichiers.empty()) return;
            const std::string& p = choisir(fichiers);
            const std::string c = contenu(p);
            cote.ecrire(p, c);
            noter("modifié " + p + " = " + c);
            return;
        }
        case 3: {  // a deletion, a folder with what it holds
            auto tout = entrees(cote, true, true);
            if (tout.empty()) return;
            const std::string& p = choisir(tout);
            fs::remove_all(cote.racine / p);
            noter("supprimé " + p);
            return;
        }
        case 4: {  // a move or a new name
            auto tout = entrees(cote, true, true);
            if (tout.empty()) return;
            const std::string de = choisir(tout);
            const bool dossier = fs::is_directory(cote.racine / de);
            const std::string parent_ = parent(cote);
            const std::string vers = joindre(parent_, orthographe(cote, parent_, choisir(dossier ? noms_dossiers : noms_fichiers)));
            if (vers == de || vers.starts_with(de + "/") || occupe(cote, vers) || !sous_des_dossiers(cote, vers)) return;
            fs::create_directories((cote.racine / vers).parent_path());
            cote.ceder((cote.racine / vers).parent_path());
            fs::rename(cote.racine / de, cote.racine / vers);
            const bool notee = !cote.nuage && tirer(2) == 0;
            if (notee) (void)noter_deplacement(local, de, vers);
            noter("déplacé " + de + " → " + vers + (notee ? " (noté)" : ""));
            return;
        }
        case 5: {  // a file and a folder trade places under one name
            auto tout = entrees(cote, true, true);
            if (tout.empty()) return;
            const std::string p = choisir(tout);
            if (fs::is_directory(cote.racine / p)) {
                fs::remove_all(cote.racine / p);
                const std::string c = contenu(p);
                cote.ecrire(p, c);
                noter("dossier devenu fichier " + p + " = " + c);
            } else {
                fs::remove(cote.racine / p);
                const std::string q = p + "/" + choisir(noms_fichiers);
                const std::string c = contenu(q);
                cote.ecrire(q, c);
                noter("fichier devenu dossier " + p + " = " + c);
            }
            return;
        }
        default: {  // an empty folder
            const std::string parent_ = parent(cote);
            const std::string p = joindre(parent_, orthographe(cote, parent_, choisir(noms_dossiers)));
            if (occupe(cote, p) || !sous_des_dossiers(cote, p)) return;
            cote.creer_dossier(p);
            noter("dossier " + p);
            return;
        }
        }
    }
};

std::vector<unsigned> graines() {
    std::vector<unsigned> sortie;
    const char* texte = std::getenv("FOLIENS_GRAINES");
    std::string s = texte ? texte : "1-5";
    std::stringstream flux(s);
    for (std::string morceau; std::getline(flux, morceau, ',');) {
        if (auto tiret = morceau.find('-'); tiret != std::string::npos) {
            for (unsigned g = std::stoul(morceau.substr(0, tiret)); g <= std::stoul(morceau.substr(tiret + 1)); ++g)
                sortie.push_back(g);
        } else if (!morceau.empty()) {
            sortie.push_back(static_cast<unsigned>(std::stoul(morceau)));
        }
    }
    return sortie;
}

bool au_repos(const Bilan& b) {
    return b.deplaces + b.telecharges + b.envoyes + b.supprimes_locaux + b.supprimes_distants + b.dossiers_crees == 0 &&
           b.conflits.empty() && b.erreurs.empty();
}

std::string decrire(const Bilan& b) { return ecrire_bilan(b); }

// The tree keyed by the normal form of its names; a name twice is a fault.
std::map<std::string, std::string> par_forme(const std::map<std::string, std::string>& arbre, std::string& jumeaux) {
    std::map<std::string, std::string> sortie;
    for (const auto& [p, v] : arbre)
        if (!sortie.emplace(nfc(p), v).second) jumeaux += " " + p;
    return sortie;
}

std::string montrer(const std::map<std::string, std::string>& arbre) {
    std::string s;
    for (const auto& [p, v] : arbre) s += "  " + p + " = " + v + "\n";
    return s;
}

// One seed: rounds of changes, each followed by passes until they settle.
// Returns the first broken promise, or "".
std::string derouler(essais::ServeurDav& serveur, unsigned graine, int tours) {
    essais::DossierTemporaire local{"foliens-generee"};
    const std::string dossier = "Mon espace/Foliens " + std::to_string(graine);
    auto client = client_webdav(Identifiants{serveur.url_base(), "ana", "mdp-ana", "ana"}, dossier);
    if (!client) return "client";
    ContexteSynchro contexte;
    contexte.dossier = local / "copie";
    contexte.client = &*client;
    contexte.autoriser_suppressions = true;
    const Cote ici{contexte.dossier, false};
    auto autre = client_webdav(Identifiants{serveur.url_base(), "ana", "mdp-ana", "ana"}, dossier);
    if (!autre) return "client";
    const Cote nuage{serveur.dossier_compte("ana") / dossier, true, &*autre};
    fs::create_directories(ici.racine);
    // The cloud folder, owned by the server's workers.
    serveur.deposer("ana", fs::path(dossier) / "amorce", "");
    fs::remove(nuage.racine / "amorce");
    Generateur gen{std::mt19937(graine), graine};
    std::set<std::string> accordes;  // contents of the last settled trees
    for (int tour = 0; tour <= tours; ++tour) {
        // The changes: at first, two trees of their own; then a few on each side.
        const int changements = tour == 0 ? 6 : 3;
        for (const Cote* cote : {&ici, &nuage})
            for (std::size_t i = gen.tirer(static_cast<std::size_t>(changements) + 1); i > 0; --i)
                gen.changer(*cote, contexte.dossier);
        std::set<std::string> nouveaux;
        for (const Cote* cote : {&ici, &nuage})
            for (const auto& [p, v] : cote->arbre())
                if (v != "D" && !accordes.contains(v)) nouveaux.insert(v);
        // The passes, until one finds nothing to do and both sides agree.
        std::string bilans;
        bool repos = false;
        std::string jumeaux;
        auto egaux = [&] {
            jumeaux.clear();
            return par_forme(ici.arbre(), jumeaux) == par_forme(nuage.arbre(), jumeaux) && jumeaux.empty();
        };
        for (int passe = 0; passe < 5 && !repos; ++passe) {
            garde_reinitialiser(serveur.url_base());
            auto bilan = synchroniser_dossier(contexte);
            if (!bilan) {
                bilans += "  échec : " + afficher(bilan.error()) + "\n";
                continue;
            }
            bilans += "  " + decrire(*bilan) + "\n";
            repos = au_repos(*bilan) && egaux();
        }
        auto contexte_faute = [&](const std::string& quoi) {
            std::string s = quoi + " (graine " + std::to_string(graine) + ", tour " + std::to_string(tour) + ")\n";
            for (const auto& l : gen.journal) s += "  " + l + "\n";
            return s + "passes :\n" + bilans + "ici :\n" + montrer(ici.arbre(true)) + "nuage :\n" + montrer(nuage.arbre());
        };
        if (!repos) {
            if (!jumeaux.empty()) return contexte_faute("deux orthographes d'un nom :" + jumeaux);
            if (!egaux()) return contexte_faute("les deux côtés diffèrent");
            return contexte_faute("les passes ne se posent pas");
        }
        // Nothing lost: every new version is somewhere here, copies included.
        std::set<std::string> presents;
        for (const auto& [p, v] : ici.arbre(true)) presents.insert(v);
        for (const auto& v : nouveaux)
            if (!presents.contains(v)) return contexte_faute("version perdue : " + v);
        accordes.clear();
        for (const auto& [p, v] : ici.arbre(true)) accordes.insert(v);
        gen.journal.push_back("--- passes posées");
    }
    return {};
}

class PasseGeneree : public testing::TestWithParam<essais::PairDav> {};

TEST_P(PasseGeneree, tient_ses_promesses) {
    const auto& s = GetParam();
    if (!s.disponible()) GTEST_SKIP() << s.nom << " absent (scripts/dependances.sh l'installe)";
    auto serveur = s.lancer();
    const char* tours = std::getenv("FOLIENS_TOURS");
    for (unsigned graine : graines()) {
        const std::string faute = derouler(*serveur, graine, tours ? std::atoi(tours) : 6);
        if (faute.empty()) continue;
        ADD_FAILURE() << s.nom << " : " << faute;
        if (!std::getenv("FOLIENS_TOUTES_GRAINES")) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Serveurs, PasseGeneree, testing::ValuesIn(essais::pairs_dav),
                         [](const testing::TestParamInfo<essais::PairDav>& i) { return std::string(i.param.nom); });

}  // namespace generee
}  // namespace
}  // namespace foliens::rulva
