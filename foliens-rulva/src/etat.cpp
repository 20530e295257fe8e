// The state files of a synchronised folder: "etat.json" and
// "deplacements.json" in its ".foliens", read and written through the shared
// record descriptions and the shared atomic writer.

#include <foliens/rulva/etat.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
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

namespace {

// The state file read in pieces of 64 KiB, each piece fingerprinted as it
// comes: a large state is never held as one text beside its records.
class Flux {
public:
    explicit Flux(int descripteur) : descripteur_(descripteur) {}
    Flux(const Flux&) = delete;
    Flux& operator=(const Flux&) = delete;
    ~Flux() { ::close(descripteur_); }

    int erreur() const { return erreur_; }
    std::string empreinte() { return commun::hex_minuscules(hache_.terminer()); }

    // The next byte, -1 at the end of the file (or on a read error).
    int voir() { return pos_ < tampon_.size() || lire() ? static_cast<unsigned char>(tampon_[pos_]) : -1; }
    bool prendre(std::string_view attendu) {
        for (char c : attendu) {
            if (voir() != static_cast<unsigned char>(c)) return false;
            ++pos_;
        }
        return true;
    }
    // One JSON string or object (at its '"' or '{'), as a view valid until
    // the next call: the bytes up to its end, strings and escapes followed.
    std::optional<std::string_view> valeur() {
        const int debut = voir();
        if (debut != '"' && debut != '{') return std::nullopt;
        // What came before is done with (dropped a piece at a time).
        if (pos_ >= 65536) {
            tampon_.erase(0, pos_);
            pos_ = 0;
        }
        const std::size_t depart = pos_;
        std::size_t i = pos_ + 1, profondeur = debut == '{' ? 1 : 0;
        bool texte = debut == '"', echappe = false;
        for (;; ++i) {
            if (i == tampon_.size() && !lire()) return std::nullopt;
            const char c = tampon_[i];
            if (texte) {
                if (echappe) echappe = false;
                else if (c == '\\') echappe = true;
                else if (c == '"') {
                    texte = false;
                    if (profondeur == 0) break;
                }
            } else if (c == '"') {
                texte = true;
            } else if (c == '{' || c == '[') {
                ++profondeur;
            } else if ((c == '}' || c == ']') && --profondeur == 0) {
                break;
            }
        }
        pos_ = i + 1;
        return std::string_view(tampon_).substr(depart, pos_ - depart);
    }
    // Only white space up to the end of the file.
    bool fin() {
        for (int c = voir(); c != -1; c = voir()) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
            ++pos_;
        }
        return erreur_ == 0;
    }

private:
    bool lire() {
        char morceau[65536];
        for (;;) {
            const ssize_t lus = ::read(descripteur_, morceau, sizeof morceau);
            if (lus < 0 && errno == EINTR) continue;
            if (lus < 0) erreur_ = errno;
            if (lus <= 0) return false;
            hache_.ajouter(std::string_view(morceau, static_cast<std::size_t>(lus)));
            tampon_.append(morceau, static_cast<std::size_t>(lus));
            return true;
        }
    }

    int descripteur_;
    int erreur_ = 0;
    std::string tampon_;
    std::size_t pos_ = 0;
    commun::Sha256Progressif hache_;
};

// The state in the form this program writes it ({"version":1,
// "racine_etag":…,"entrees":{…}}, no white space but at the end), read
// entry after entry. None for any other text: the whole-text reader judges
// it, so that both agree on every file.
std::optional<Etat> lire_en_flux(Flux& flux) {
    Etat etat;
    if (!flux.prendre(R"({"version":1,"racine_etag":)")) return std::nullopt;
    etat.version = 1;
    auto racine = flux.valeur();
    if (!racine) return std::nullopt;
    auto etag = commun::lire_json<std::string>(*racine);
    if (!etag) return std::nullopt;
    etat.racine_etag = std::move(*etag);
    if (!flux.prendre(R"(,"entrees":{)")) return std::nullopt;
    if (!flux.prendre("}")) {
        for (;;) {
            auto cle_texte = flux.valeur();
            if (!cle_texte) return std::nullopt;
            auto cle = commun::lire_json<std::string>(*cle_texte);
            if (!cle || !flux.prendre(":")) return std::nullopt;
            auto base_texte = flux.valeur();
            if (!base_texte) return std::nullopt;
            auto base = commun::lire_json<Base>(*base_texte);
            if (!base) return std::nullopt;
            // Written in key order: each entry goes at the end. The last of
            // a path written twice stands, as for the whole-text reader.
            etat.entrees.insert_or_assign(etat.entrees.end(), std::move(*cle), std::move(*base));
            if (flux.prendre("}")) break;
            if (!flux.prendre(",")) return std::nullopt;
        }
    }
    if (!flux.prendre("}") || !flux.fin()) return std::nullopt;
    return etat;
}

}  // namespace

ResultatRulva<Etat> charger_etat(const fs::path& dossier, std::string* empreinte_texte) {
    if (empreinte_texte) empreinte_texte->clear();
    const fs::path chemin = cache(dossier) / "etat.json";
    auto echec = [&](int numero) {
        return std::unexpected(ErreurRulva::local(texte_de(chemin), std::error_code(numero, std::generic_category())));
    };
    // 1. The file as it is written, read as it comes.
    int descripteur = -1;
    do {
        // Non-blocking: a FIFO put in its place is refused below instead of
        // holding the pass until a writer comes.
        descripteur = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descripteur < 0 && errno == EINTR);
    if (descripteur < 0) {
        if (errno == ENOENT) return Etat{};
        return echec(errno);
    }
    {
        Flux flux(descripteur);
        struct stat vu {};
        if (::fstat(descripteur, &vu) != 0) return echec(errno);
        if (S_ISDIR(vu.st_mode)) return echec(EISDIR);
        if (!S_ISREG(vu.st_mode)) return echec(EINVAL);
        auto lu = lire_en_flux(flux);
        if (flux.erreur() != 0) return echec(flux.erreur());
        if (lu) {
            if (empreinte_texte) *empreinte_texte = flux.empreinte();
            return std::move(*lu);
        }
    }
    // 2. Any other text (a file edited by hand): read whole.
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
