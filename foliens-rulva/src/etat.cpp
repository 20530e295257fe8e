// The state files of a synchronised folder: "etat.json" and
// "deplacements.json" in its ".foliens", read and written through the shared
// record descriptions and the shared atomic writer.

#include <foliens/rulva/etat.hpp>

#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>

#include <foliens/commun/chemin_relatif.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

namespace foliens::rulva {

constexpr auto decrire_json(const Base*) {
    using namespace foliens::commun;
    return enregistrement("Base", membre("dossier", &Base::dossier, Absent::Erreur),
                          membre("etag", &Base::etag, Absent::Erreur),
                          membre("file_id", &Base::file_id, Absent::Erreur),
                          membre("empreinte", &Base::empreinte, Absent::Erreur),
                          membre("taille", &Base::taille, Absent::Erreur),
                          membre("modifie_ns", &Base::modifie_ns, Absent::Erreur));
}

constexpr auto decrire_json(const Etat*) {
    using namespace foliens::commun;
    return enregistrement("Etat", membre("version", &Etat::version, Absent::Erreur),
                          membre("racine_etag", &Etat::racine_etag, Absent::Erreur),
                          membre("entrees", &Etat::entrees, Absent::Erreur));
}

constexpr auto decrire_json(const Deplacement*) {
    using namespace foliens::commun;
    return enregistrement("Deplacement", membre("de", &Deplacement::de, Absent::Erreur),
                          membre("vers", &Deplacement::vers, Absent::Erreur));
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view suffixe = ".foliens-tmp";

fs::path cache(const fs::path& dossier) { return dossier / ".foliens"; }

std::string texte_de(const fs::path& chemin) { return chemin.string(); }

std::error_code code_de(const commun::ErreurFichier& erreur) {
    return std::error_code(erreur.numero, std::generic_category());
}

// One lock per synchronised folder: a move recorded by a command and the
// removal of the replayed moves by a pass never interleave their
// read-and-write cycles, so neither loses the other's change.
std::mutex& verrou_de(const fs::path& dossier) {
    static std::mutex table;
    static std::unordered_map<std::string, std::unique_ptr<std::mutex>> verrous;
    std::error_code code;
    fs::path cle = fs::absolute(dossier, code).lexically_normal();
    if (code) cle = dossier.lexically_normal();
    std::string texte = cle.string();
    while (texte.size() > 1 && texte.back() == '/') texte.pop_back();
    std::lock_guard garde(table);
    auto& verrou = verrous[texte];
    if (!verrou) verrou = std::make_unique<std::mutex>();
    return *verrou;
}

// A moved path as a key: no leading or trailing "/", in NFC.
std::string cle_deplacement(std::string_view texte) { return commun::normaliser_nfc(commun::sans_barres(texte)); }

std::vector<Deplacement> lire_sans_verrou(const fs::path& dossier) {
    auto texte = commun::lire_fichier(cache(dossier) / "deplacements.json");
    if (!texte) return {};
    auto liste = commun::lire_json<std::vector<Deplacement>>(*texte);
    if (!liste) return {};
    return std::move(*liste);
}

std::expected<void, commun::ErreurFichier> ecrire_sans_verrou(const fs::path& dossier,
                                                              const std::vector<Deplacement>& liste,
                                                              commun::SystemeFichiers* systeme) {
    const fs::path dossier_cache = cache(dossier);
    if (auto cree = commun::creer_dossiers(dossier_cache, systeme); !cree) return cree;
    const fs::path cible = dossier_cache / "deplacements.json";
    if (liste.empty()) {
        (void)commun::supprimer_fichier(cible);
        return {};
    }
    commun::OptionsEcriture options;
    options.systeme = systeme;
    options.suffixe_temporaire = suffixe;
    return commun::ecrire_atomiquement(cible, commun::ecrire_json(liste), options);
}

}  // namespace

ResultatRulva<Etat> charger_etat(const fs::path& dossier, std::string* empreinte_texte) {
    if (empreinte_texte) empreinte_texte->clear();
    const fs::path chemin = cache(dossier) / "etat.json";
    auto texte = commun::lire_fichier(chemin);
    if (!texte) {
        if (texte.error().introuvable()) return Etat{};
        return std::unexpected(ErreurRulva::local(texte_de(chemin), code_de(texte.error())));
    }
    auto etat = commun::lire_json<Etat>(*texte);
    if (!etat || etat->version != 1) return Etat{};
    if (empreinte_texte) *empreinte_texte = commun::sha256_hex(*texte);
    return std::move(*etat);
}

namespace {

// 2–5 of the write, the bytes made.
ResultatRulva<void> ecrire_etat(const fs::path& dossier, std::string_view texte, commun::SystemeFichiers* systeme) {
    // 2. The hidden folder.
    const fs::path dossier_cache = cache(dossier);
    if (auto cree = commun::creer_dossiers(dossier_cache, systeme); !cree)
        return std::unexpected(ErreurRulva::local(texte_de(dossier_cache), code_de(cree.error())));
    // 3–5. A unique temporary sibling, flushed, renamed over the target.
    const fs::path cible = dossier_cache / "etat.json";
    commun::OptionsEcriture options;
    options.systeme = systeme;
    options.suffixe_temporaire = suffixe;
    if (auto ecrit = commun::ecrire_atomiquement(cible, texte, options); !ecrit)
        return std::unexpected(ErreurRulva::local(texte_de(cible), code_de(ecrit.error())));
    return {};
}

}  // namespace

ResultatRulva<void> enregistrer_etat(const fs::path& dossier, Etat& etat, commun::SystemeFichiers* systeme) {
    // 1. The version of the form.
    etat.version = 1;
    return ecrire_etat(dossier, commun::ecrire_json(etat), systeme);
}

namespace {

// The text of `ecrire_json(etat)`, made entry after entry and handed to
// `puits` in pieces of about 64 KiB: a large state is never held as one text
// beside its records. False from `puits` stops it.
bool produire_etat(const Etat& etat, const std::function<bool(std::string_view)>& puits) {
    constexpr std::size_t morceau = 64 * 1024;
    std::string tampon = "{\"version\":";
    commun::ajouter_json(tampon, etat.version);
    tampon += ",\"racine_etag\":";
    commun::ajouter_json(tampon, etat.racine_etag);
    tampon += ",\"entrees\":{";
    bool premier = true;
    for (const auto& [cle, base] : etat.entrees) {
        if (!premier) tampon += ',';
        premier = false;
        commun::ajouter_json(tampon, cle);
        tampon += ':';
        commun::ajouter_json(tampon, base);
        if (tampon.size() >= morceau) {
            if (!puits(tampon)) return false;
            tampon.clear();
        }
    }
    tampon += "}}";
    return puits(tampon);
}

}  // namespace

ResultatRulva<void> enregistrer_etat_si_change(const fs::path& dossier, Etat& etat,
                                               std::string_view empreinte_chargee) {
    etat.version = 1;
    // 1. The bytes' fingerprint first, made as they are: equal, nothing to write.
    if (!empreinte_chargee.empty()) {
        commun::Sha256Progressif hache;
        (void)produire_etat(etat, [&](std::string_view morceau) {
            hache.ajouter(morceau);
            return true;
        });
        if (commun::hex_minuscules(hache.terminer()) == empreinte_chargee) return {};
    }
    // 2. Written as made, into a temporary sibling renamed over the target.
    const fs::path dossier_cache = cache(dossier);
    if (auto cree = commun::creer_dossiers(dossier_cache); !cree)
        return std::unexpected(ErreurRulva::local(texte_de(dossier_cache), code_de(cree.error())));
    auto racine = commun::ouvrir_racine(dossier_cache);
    if (!racine) return std::unexpected(ErreurRulva::local(texte_de(dossier_cache), code_de(racine.error())));
    commun::OptionsEcriture options;
    options.suffixe_temporaire = suffixe;
    const fs::path cible = dossier_cache / "etat.json";
    auto ecrit = commun::ecrire_atomiquement(
        *racine, "etat.json",
        [&](commun::Remplissage& fichier) {
            return produire_etat(etat, [&](std::string_view morceau) { return fichier.ecrire(morceau); });
        },
        options);
    if (!ecrit) return std::unexpected(ErreurRulva::local(texte_de(cible), code_de(ecrit.error())));
    return {};
}

std::uint64_t compter_fichiers(const Etat& etat) {
    std::uint64_t nombre = 0;
    for (const auto& [chemin, base] : etat.entrees)
        if (!base.dossier) ++nombre;
    return nombre;
}

std::vector<Deplacement> lire_deplacements(const fs::path& dossier) { return lire_sans_verrou(dossier); }

std::expected<void, commun::ErreurFichier> ecrire_deplacements(const fs::path& dossier,
                                                               const std::vector<Deplacement>& liste,
                                                               commun::SystemeFichiers* systeme) {
    std::lock_guard garde(verrou_de(dossier));
    return ecrire_sans_verrou(dossier, liste, systeme);
}

std::expected<void, commun::ErreurFichier> noter_deplacement(const fs::path& dossier, std::string_view de_brut,
                                                             std::string_view vers_brut,
                                                             commun::SystemeFichiers* systeme) {
    // 1. Both paths without outer "/", in NFC.
    const std::string de = cle_deplacement(de_brut);
    const std::string vers = cle_deplacement(vers_brut);
    std::lock_guard garde(verrou_de(dossier));
    // 2. The journal as it stands.
    auto liste = lire_sans_verrou(dossier);
    // 3. Chains extend; moves inside a moved folder follow it.
    const std::string prefixe = de + "/";
    bool chaine = false;
    for (auto& element : liste) {
        if (element.vers == de) {
            element.vers = vers;
            chaine = true;
        } else if (element.vers.starts_with(prefixe)) {
            element.vers = vers + "/" + element.vers.substr(prefixe.size());
        }
    }
    // 4. A new move.
    if (!chaine) liste.push_back(Deplacement{de, vers});
    // 5. Moves back to their origin cancel out.
    std::erase_if(liste, [](const Deplacement& d) { return d.de == d.vers; });
    // 6. The whole journal again.
    return ecrire_sans_verrou(dossier, liste, systeme);
}

void retirer_deplacements(const fs::path& dossier, const std::vector<Deplacement>& faits) {
    std::lock_guard garde(verrou_de(dossier));
    auto liste = lire_sans_verrou(dossier);
    std::set<std::pair<std::string_view, std::string_view>> retires;
    for (const auto& d : faits) retires.emplace(d.de, d.vers);
    std::erase_if(liste, [&](const Deplacement& d) { return retires.contains({d.de, d.vers}); });
    (void)ecrire_sans_verrou(dossier, liste, nullptr);
}

}  // namespace foliens::rulva
