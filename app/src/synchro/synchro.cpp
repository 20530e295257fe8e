// The synchronised union data at rest: the folder, the kind files, the
// progress record, the merge of one page of the change feed, the erase, and
// the commands that read the copy (`synchro_etat`, `synchro_lire`).

#include <foliens/app/synchro.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include <foliens/app/commandes.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/commun/confine.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/json_ecrivain.hpp>
#include <foliens/commun/json_parcours.hpp>
#include <foliens/commun/json_profondeur.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::app {

constexpr auto decrire_json(const Avancement*) {
    using namespace commun;
    return enregistrement("Avancement", membre("curseur", &Avancement::curseur, Absent::Aucun),
                          membre("quand_ms", &Avancement::quand_ms, Absent::Aucun),
                          membre("visibles_ms", &Avancement::visibles_ms, Absent::Aucun));
}

namespace {

using nlohmann::json;

std::filesystem::path fichier_genre(const std::filesystem::path& dossier, std::string_view genre) {
    return dossier / (std::string(genre) + ".json");
}

// The largest kind or progress file read (a kind of 10,000 objects of 1 KB
// is about 10 MiB).
constexpr std::uint64_t taille_max_fichier = 1ull << 30;
// The most a page's text of new objects reserves ahead (it grows past it as
// any text would).
constexpr std::size_t taille_max_texte_de_page = 16u << 20;

// The text of a file of the folder, or none (missing, unreadable, not a
// regular file: a FIFO never blocks the main thread, a device is never read;
// nested deeper than any page the client takes, so that the recursive writer
// of `synchro_lire` and of the merge never meets it).
std::optional<std::string> lire_texte(const std::filesystem::path& chemin) {
    auto texte = commun::lire_fichier_ordinaire(chemin, taille_max_fichier);
    if (!texte || commun::json_trop_imbrique(*texte)) return std::nullopt;
    return std::move(*texte);
}

// Counts the members of a top-level object without building their values;
// refuses (false) anything that is not one JSON object.
class CompteurMembres final : public commun::ParcoursJson {
public:
    std::size_t membres = 0;

    bool valeur(const Cadres& cadres, bool objet) override { return !cadres.empty() || objet; }
    bool nom(const Cadres& cadres, const std::string&, bool nouveau) override {
        if (cadres.size() == 1 && nouveau) ++membres;
        return true;
    }
};

// Object counts of the kind files as last written or counted, keyed by path
// and checked against the file's size and modification time, so that
// `synchro_etat` (main thread) does not re-read six large files each call.
// After a write of this process the identifiers are kept too: a later pass
// that brings only new objects appends them instead of reading and
// rewriting the whole file.
using IdsDuGenre = std::unordered_set<std::string>;
struct CompteObjets {
    std::filesystem::file_time_type modifie;
    std::uintmax_t taille = 0;
    std::size_t objets = 0;
    std::shared_ptr<IdsDuGenre> ids;  // null when only counted
};
std::mutex verrou_comptes;
std::map<std::filesystem::path, CompteObjets> comptes;

std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> empreinte(const std::filesystem::path& p) {
    std::error_code e1, e2;
    auto modifie = std::filesystem::last_write_time(p, e1);
    auto taille = std::filesystem::file_size(p, e2);
    if (e1 || e2) return std::nullopt;
    return std::pair{modifie, taille};
}

void noter_compte(const std::filesystem::path& p, std::size_t objets, std::shared_ptr<IdsDuGenre> ids = nullptr) {
    auto e = empreinte(p);
    std::lock_guard garde(verrou_comptes);
    if (e) comptes[p] = CompteObjets{e->first, e->second, objets, std::move(ids)};
    else comptes.erase(p);
}

void oublier_compte(const std::filesystem::path& p) {
    std::lock_guard garde(verrou_comptes);
    comptes.erase(p);
}

// The identifiers kept for the file as it is now (same size and time), taken
// out of the cache (the caller puts them back after its write), or null.
std::shared_ptr<IdsDuGenre> prendre_identifiants(const std::filesystem::path& p, std::uintmax_t taille,
                                                   std::filesystem::file_time_type modifie) {
    std::lock_guard garde(verrou_comptes);
    auto it = comptes.find(p);
    if (it == comptes.end() || !it->second.ids || it->second.taille != taille || it->second.modifie != modifie)
        return nullptr;
    auto ids = std::move(it->second.ids);
    comptes.erase(it);
    return ids;
}

// An append cut short (the process killed between its two writes, or a
// failed write) leaves the kind's object followed by the start of the new
// members: "{...}\"id\":...". The object before them is what the file held
// (the saved cursor does not cover the new members yet). Answers that
// object's text, or none when the text is not of that form.
std::optional<std::string_view> objet_avant_ajout_interrompu(std::string_view texte) {
    std::size_t i = texte.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || texte[i] != '{') return std::nullopt;
    std::size_t profondeur = 0;
    for (; i < texte.size(); ++i) {
        const char c = texte[i];
        if (c == '"') {
            for (++i; i < texte.size() && texte[i] != '"'; ++i)
                if (texte[i] == '\\') ++i;
            if (i >= texte.size()) return std::nullopt;
        } else if (c == '{' || c == '[') {
            ++profondeur;
        } else if (c == '}' || c == ']') {
            if (--profondeur == 0) break;
        }
    }
    if (i + 1 >= texte.size() || texte[i + 1] != '"') return std::nullopt;
    return texte.substr(0, i + 1);
}

ErreurCommande erreur_locale(std::string message) { return erreur_serveur(std::move(message)); }

}  // namespace

std::optional<std::string_view> genre_synchro(std::string_view texte) {
    for (auto genre : GENRES)
        if (genre == texte) return genre;
    return std::nullopt;
}

std::optional<std::filesystem::path> dossier_synchro(Application& app) {
    auto syndicat = dossier_syndicat(app);
    if (!syndicat) return std::nullopt;
    return *syndicat / "synchro";
}

json lire_cache_synchro(const std::filesystem::path& dossier, std::string_view genre) {
    auto texte = lire_texte(fichier_genre(dossier, genre));
    if (!texte) return json::object();
    auto valeur = json::parse(*texte, nullptr, false);
    if (valeur.is_discarded()) {
        if (auto avant = objet_avant_ajout_interrompu(*texte)) valeur = json::parse(*avant, nullptr, false);
    }
    if (valeur.is_discarded() || !valeur.is_object()) return json::object();
    return valeur;
}

std::size_t compter_cache_synchro(const std::filesystem::path& dossier, std::string_view genre) {
    auto chemin = fichier_genre(dossier, genre);
    auto e = empreinte(chemin);
    if (!e) return 0;
    {
        std::lock_guard garde(verrou_comptes);
        if (auto it = comptes.find(chemin);
            it != comptes.end() && it->second.modifie == e->first && it->second.taille == e->second)
            return it->second.objets;
    }
    auto texte = lire_texte(chemin);
    if (!texte) return 0;
    CompteurMembres compteur;
    std::size_t objets = commun::parcourir_json(*texte, compteur) ? compteur.membres : 0;
    if (objets == 0) {
        if (auto avant = objet_avant_ajout_interrompu(*texte)) {
            CompteurMembres repris;
            objets = commun::parcourir_json(*avant, repris) ? repris.membres : 0;
        }
    }
    noter_compte(chemin, objets);
    return objets;
}

Avancement lire_avancement(const std::filesystem::path& dossier) {
    auto texte = lire_texte(dossier / "avancement.json");
    if (!texte) return {};
    auto avancement = commun::lire_json<Avancement>(*texte);
    return avancement ? std::move(*avancement) : Avancement{};
}

std::string texte_genre(const json& objets) { return commun::ecrire_valeur_json(objets); }

std::expected<void, std::string> ecrire_fichier_synchro(const std::filesystem::path& chemin, std::string_view octets) {
    if (chemin.has_parent_path()) {
        if (auto cree = commun::creer_dossiers(chemin.parent_path()); !cree)
            return std::unexpected(commun::afficher(cree.error()));
    }
    // NB: a unique temporary sibling per write: two writers never share one,
    // and a failure leaves no stray file behind.
    if (auto ecrit = commun::ecrire_atomiquement(chemin, octets); !ecrit)
        return std::unexpected(commun::afficher(ecrit.error()));
    return {};
}

std::expected<void, std::string> ecrire_avancement(const std::filesystem::path& dossier, const Avancement& avancement) {
    return ecrire_fichier_synchro(dossier / "avancement.json", commun::ecrire_json(avancement));
}

json& FusionPasse::charger(std::string_view genre) {
    auto it = charges_.find(genre);
    if (it != charges_.end()) return it->second;
    const auto vide = vides_.find(genre);
    it = charges_.emplace(std::string(genre), vide != vides_.end() ? json::object() : lire_cache_synchro(dossier_, genre))
             .first;
    if (vide != vides_.end()) vides_.erase(vide);
    // Objects of earlier pages not yet written come after the file's: their
    // texts are read back (this pass reads and rewrites the whole file).
    if (auto nouveaux = nouveaux_.find(genre); nouveaux != nouveaux_.end()) {
        for (const auto& [id, place] : nouveaux->second.places) {
            const std::string_view texte = nouveaux->second.textes[place.texte];
            auto objet = json::parse(texte.substr(place.valeur, place.fin - place.valeur), nullptr, false);
            if (!objet.is_discarded()) it->second[id] = std::move(objet);
        }
        nouveaux_.erase(nouveaux);
    }
    return it->second;
}

namespace {

// The members of `nouveaux` by ascending id, joined by commas, then "}",
// after "{" for a whole file (`entier`) or alone for an append, as pieces to
// write in turn: the pages' texts as they are when the ids came in order,
// else the members gathered in order.
class MembresFermes {
public:
    MembresFermes(const FusionPasse::Nouveaux& nouveaux, bool entier) {
        if (entier) morceaux_.push_back("{");
        if (nouveaux.en_ordre) {
            for (const auto& texte : nouveaux.textes)
                if (!texte.empty()) morceaux_.push_back(texte);
        } else {
            std::size_t taille = nouveaux.places.size();
            for (const auto& [_, place] : nouveaux.places) taille += place.fin - place.debut;
            rassembles_.reserve(taille);
            for (const auto& [_, place] : nouveaux.places) {
                if (!rassembles_.empty()) rassembles_ += ',';
                rassembles_ += std::string_view(nouveaux.textes[place.texte]).substr(place.debut, place.fin - place.debut);
            }
            morceaux_.push_back(rassembles_);
        }
        morceaux_.push_back("}");
    }
    MembresFermes(const MembresFermes&) = delete;
    MembresFermes& operator=(const MembresFermes&) = delete;

    [[nodiscard]] const std::vector<std::string_view>& morceaux() const { return morceaux_; }

private:
    std::string rassembles_;
    std::vector<std::string_view> morceaux_;
};

// Replaces a kind file with the pieces, as `ecrire_fichier_synchro`.
std::expected<void, std::string> ecrire_morceaux(const std::filesystem::path& chemin,
                                                 const std::vector<std::string_view>& morceaux) {
    if (auto cree = commun::creer_dossiers(chemin.parent_path()); !cree)
        return std::unexpected(commun::afficher(cree.error()));
    auto remplir = [&](commun::Remplissage& r) {
        for (auto morceau : morceaux)
            if (!r.ecrire(morceau)) return false;
        return true;
    };
    if (auto ecrit = commun::ecrire_atomiquement(chemin, commun::Remplir(remplir)); !ecrit)
        return std::unexpected(commun::afficher(ecrit.error()));
    return {};
}

// How an append ended: done, no file to append to (the new objects make the
// whole file), or a file to read and rewrite.
enum class Ajout { Fait, SansFichier, ARecrire };

// Appends new members to a kind file this process wrote last, in place and
// without reading it: "{A}" becomes "{A}B}" (B the new members), then the
// first closing brace becomes a comma: "{A,B}". Killed between the two, the
// file reads as "{A}" (see `objet_avant_ajout_interrompu`), which the saved
// cursor still covers. Answers `ARecrire`, touching nothing, when the file is
// not the one last written, is empty, or already holds one of the
// identifiers: the caller then rewrites it whole.
std::expected<Ajout, std::string> ajouter_au_fichier(const std::filesystem::path& chemin,
                                                     const FusionPasse::Nouveaux& nouveaux) {
    const int fd = ::open(chemin.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Ajout::SansFichier : Ajout::ARecrire;
    struct Fermer {
        int fd;
        ~Fermer() { ::close(fd); }
    } fermer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 2) return Ajout::ARecrire;
    auto e = empreinte(chemin);
    if (!e || e->second != static_cast<std::uintmax_t>(st.st_size)) return Ajout::ARecrire;
    auto ids = prendre_identifiants(chemin, e->second, e->first);
    if (!ids) return Ajout::ARecrire;
    auto remettre = [&] { noter_compte(chemin, ids->size(), ids); };
    if (ids->empty()) return remettre(), Ajout::ARecrire;
    char dernier = 0;
    if (::pread(fd, &dernier, 1, st.st_size - 1) != 1 || dernier != '}') return remettre(), Ajout::ARecrire;
    for (const auto& [id, _] : nouveaux.places)
        if (ids->contains(id)) return remettre(), Ajout::ARecrire;
    if (nouveaux.places.empty()) return remettre(), Ajout::Fait;

    const MembresFermes membres(nouveaux, false);  // "B}"
    const off_t fin = st.st_size;
    auto ecrire_a = [&](std::string_view octets, off_t position) -> int {
        while (!octets.empty()) {
            const ssize_t n = ::pwrite(fd, octets.data(), octets.size(), position);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            octets.remove_prefix(static_cast<std::size_t>(n));
            position += n;
        }
        return 0;
    };
    // Each step reaches the disk before the next (and before the progress
    // record that follows), so that a power cut too leaves "{A}" or "{A,B}".
    auto durable = [&]() -> int {
        while (::fdatasync(fd) != 0)
            if (errno != EINTR) return errno;
        return 0;
    };
    auto echec = [&](commun::OperationFichier operation, int numero) {
        // The file reads as before; its tail is cut off again when possible.
        (void)!::ftruncate(fd, fin);
        oublier_compte(chemin);
        return std::unexpected(commun::afficher(commun::ErreurFichier{operation, chemin, numero}));
    };
    using commun::OperationFichier;
    off_t position = fin;
    for (auto morceau : membres.morceaux()) {
        if (int numero = ecrire_a(morceau, position); numero != 0) return echec(OperationFichier::Ecriture, numero);
        position += static_cast<off_t>(morceau.size());
    }
    if (int numero = durable(); numero != 0) return echec(OperationFichier::Synchronisation, numero);
    if (int numero = ecrire_a(",", fin - 1); numero != 0) return echec(OperationFichier::Ecriture, numero);
    if (int numero = durable(); numero != 0) {
        oublier_compte(chemin);
        return std::unexpected(commun::afficher(commun::ErreurFichier{OperationFichier::Synchronisation, chemin, numero}));
    }
    ids->reserve(ids->size() + nouveaux.places.size());
    for (const auto& [id, _] : nouveaux.places) ids->insert(id);
    remettre();
    return Ajout::Fait;
}

}  // namespace

std::vector<std::string> FusionPasse::ajouter(const json& reponse, bool complete, std::uint64_t quand_ms) {
    std::set<std::string> changes;
    auto membre = [&](std::string_view nom) -> const json* {
        if (!reponse.is_object()) return nullptr;
        auto it = reponse.find(nom);
        return it == reponse.end() ? nullptr : &*it;
    };
    if (!avancement_) avancement_ = lire_avancement(dossier_);

    // 1. A full page replaces every kind: a kind that held objects changes.
    if (complete) {
        for (auto genre : GENRES) {
            auto tenu = charges_.find(genre);
            std::size_t objets = tenu != charges_.end() ? tenu->second.size()
                                 : vides_.contains(genre) ? 0
                                                          : compter_cache_synchro(dossier_, genre);
            if (auto nouveaux = nouveaux_.find(genre); nouveaux != nouveaux_.end()) {
                objets += nouveaux->second.places.size();
                nouveaux_.erase(nouveaux);
            }
            if (objets > 0) changes.insert(std::string(genre));
            if (tenu != charges_.end()) charges_.erase(tenu);
            vides_.insert(std::string(genre));
        }
    }
    // 2. Created or modified objects; a later element wins.
    if (auto objets = membre("objets"); objets && objets->is_object()) {
        for (const auto& [nom, liste] : objets->items()) {
            auto genre = genre_synchro(nom);
            if (!genre || !liste.is_array()) continue;
            // A kind the pass has not read yet keeps its new objects apart,
            // written as in its file, so that they can be appended to it.
            auto charge = charges_.find(*genre);
            Nouveaux* nouveaux = nullptr;
            if (charge == charges_.end()) {
                auto place = nouveaux_.find(*genre);
                if (place == nouveaux_.end()) place = nouveaux_.emplace(std::string(*genre), Nouveaux{}).first;
                nouveaux = &place->second;
            }
            bool change = false;
            // Each page's members go to a text of their own, sized after its
            // first member: no text is copied as it grows.
            std::string* texte = nullptr;
            if (nouveaux) texte = &nouveaux->textes.emplace_back();
            for (const auto& element : liste) {
                if (!element.is_object()) continue;
                auto id = element.find("id");
                if (id == element.end() || !id->is_string()) continue;
                const auto& cle = id->get_ref<const std::string&>();
                change = true;
                if (!nouveaux) {
                    charge->second[cle] = element;
                    continue;
                }
                auto& places = nouveaux->places;
                const bool premier = texte->empty();
                if (!places.empty()) {
                    *texte += ',';
                    if (!(places.rbegin()->first < cle)) nouveaux->en_ordre = false;
                }
                Nouveaux::Place place{nouveaux->textes.size() - 1, texte->size(), 0, 0};
                commun::ecrire_texte_json(*texte, cle);
                *texte += ':';
                place.valeur = texte->size();
                commun::ecrire_valeur_json(*texte, element);
                place.fin = texte->size();
                if (premier) {
                    // Bounded: an odd first member does not reserve much more.
                    const std::size_t estime = texte->size() * liste.size() + texte->size() * liste.size() / 4;
                    texte->reserve(std::min<std::size_t>(estime, taille_max_texte_de_page));
                }
                // Ids that come in ascending order find their place at the
                // end without a search; others cost one comparison more.
                places.insert_or_assign(places.end(), cle, place);
            }
            if (texte && texte->empty()) nouveaux->textes.pop_back();
            if (change) changes.insert(std::string(*genre));
        }
    }
    // 3. Deleted objects: in the named kind, or in all six.
    if (auto pierres = membre("pierres_tombales"); pierres && pierres->is_array()) {
        for (const auto& pierre : *pierres) {
            if (!pierre.is_object()) continue;
            auto id = pierre.find("id");
            if (id == pierre.end() || !id->is_string()) continue;
            std::optional<std::string_view> seul;
            if (auto type = pierre.find("type"); type != pierre.end() && type->is_string())
                seul = genre_synchro(type->get_ref<const std::string&>());
            auto retirer = [&](std::string_view genre) {
                if (charger(genre).erase(id->get<std::string>()) > 0) changes.insert(std::string(genre));
            };
            if (seul)
                retirer(*seul);
            else
                for (auto genre : GENRES) retirer(genre);
        }
    }
    // 4. The visibility check keeps only what the account may still see.
    if (auto visibles = membre("visibles"); visibles && visibles->is_object()) {
        for (const auto& [nom, liste] : visibles->items()) {
            auto genre = genre_synchro(nom);
            if (!genre || !liste.is_array()) continue;
            std::unordered_set<std::string> vus;
            for (const auto& element : liste) {
                if (element.is_string()) {
                    vus.insert(element.get<std::string>());
                } else if (element.is_object()) {
                    auto id = element.find("id");
                    if (id != element.end() && id->is_string()) vus.insert(id->get<std::string>());
                }
            }
            auto& objets = charger(*genre);
            bool retire = false;
            for (auto it = objets.begin(); it != objets.end();) {
                if (vus.contains(it.key())) {
                    ++it;
                } else {
                    it = objets.erase(it);
                    retire = true;
                }
            }
            if (retire) changes.insert(std::string(*genre));
        }
        avancement_->visibles_ms = quand_ms;
    }
    // 6. The progress record, written after the kinds.
    if (complete) avancement_->visibles_ms = quand_ms;
    if (auto curseur = membre("curseur"); curseur && curseur->is_string()) avancement_->curseur = curseur->get<std::string>();
    avancement_->quand_ms = quand_ms;
    a_ecrire_.insert(changes.begin(), changes.end());
    en_attente_ = true;
    // 7.
    return std::vector<std::string>(changes.begin(), changes.end());
}

std::expected<void, std::string> FusionPasse::ecrire() {
    if (!en_attente_) return {};
    // 5. The changed kinds, in ascending order; the first failure stops.
    while (!a_ecrire_.empty()) {
        const auto& genre = *a_ecrire_.begin();
        const auto chemin = fichier_genre(dossier_, genre);
        if (!charges_.contains(genre)) {
            auto nouveaux = nouveaux_.find(genre);
            bool entier = vides_.contains(genre);
            if (!entier && nouveaux != nouveaux_.end()) {
                const auto ajout = ESSAYER(ajouter_au_fichier(chemin, nouveaux->second));
                if (ajout == Ajout::Fait) {
                    // Appended: the kind stays unread, later pages append again.
                    nouveaux_.erase(nouveaux);
                    a_ecrire_.erase(a_ecrire_.begin());
                    continue;
                }
                entier = ajout == Ajout::SansFichier;
            }
            if (entier) {
                // The whole file is the new objects: written from their texts.
                auto ids = std::make_shared<IdsDuGenre>();
                if (nouveaux == nouveaux_.end()) {
                    ESSAYER(ecrire_fichier_synchro(chemin, "{}"));
                } else {
                    ESSAYER(ecrire_morceaux(chemin, MembresFermes(nouveaux->second, true).morceaux()));
                    ids->reserve(nouveaux->second.places.size());
                    for (const auto& [id, _] : nouveaux->second.places) ids->insert(id);
                }
                const std::size_t objets = ids->size();
                noter_compte(chemin, objets, std::move(ids));
                // The file now holds them: later pages append to it.
                vides_.erase(genre);
                if (nouveaux != nouveaux_.end()) nouveaux_.erase(nouveaux);
                a_ecrire_.erase(a_ecrire_.begin());
                continue;
            }
        }
        const auto& objets = charger(genre);
        ESSAYER(ecrire_fichier_synchro(chemin, texte_genre(objets)));
        auto ids = std::make_shared<IdsDuGenre>();
        ids->reserve(objets.size());
        for (const auto& [id, _] : objets.items()) ids->insert(id);
        noter_compte(chemin, objets.size(), std::move(ids));
        a_ecrire_.erase(a_ecrire_.begin());
    }
    ESSAYER(ecrire_avancement(dossier_, *avancement_));
    en_attente_ = false;
    return {};
}

std::expected<std::vector<std::string>, std::string> fusionner_changements(const std::filesystem::path& dossier,
                                                                           const json& reponse, bool complete,
                                                                           std::uint64_t quand_ms) {
    FusionPasse fusion(dossier);
    auto changes = fusion.ajouter(reponse, complete, quand_ms);
    ESSAYER(fusion.ecrire());
    return changes;
}

std::string requete_changements(const std::optional<std::string>& curseur, bool visibles) {
    std::string chemin = "changements?types=";
    for (std::size_t i = 0; i < GENRES.size(); ++i) {
        if (i > 0) chemin += ',';
        chemin += GENRES[i];
    }
    if (curseur) {
        chemin += "&depuis=" + commun::encoder_pourcentage(*curseur, "-._~");
        if (visibles) chemin += "&visibles=1";
    }
    return chemin;
}

void effacer_cache_synchro(Application& app) {
    auto supprimer = [&app] {
        if (auto dossier = dossier_synchro(app)) {
            std::error_code ignoree;
            std::filesystem::remove_all(*dossier, ignoree);
        }
    };
    auto synchro = app.etats().trouver<EtatSynchro>();
    if (!synchro) {
        supprimer();
        return;
    }
    // The generation lock keeps the deletion apart from a merge; a pass whose
    // answer arrives after it finds a new generation and writes nothing.
    synchro->compteur.avec([&](std::uint64_t& generation) {
        ++generation;
        supprimer();
    });
    (void)synchro->erreur.remplacer(std::nullopt);
}

namespace {

Issue commande_synchro_etat(Contexte& ctx) {
    nlohmann::ordered_json resume = nlohmann::ordered_json::object();
    auto dossier = dossier_synchro(ctx.app);
    Avancement avancement;
    if (dossier) avancement = lire_avancement(*dossier);
    resume["quand_ms"] = avancement.quand_ms ? nlohmann::ordered_json(*avancement.quand_ms) : nullptr;
    resume["visibles_ms"] = avancement.visibles_ms ? nlohmann::ordered_json(*avancement.visibles_ms) : nullptr;
    std::optional<std::string> erreur;
    if (auto synchro = ctx.app.etats().trouver<EtatSynchro>()) erreur = synchro->erreur.lire();
    resume["erreur"] = erreur ? nlohmann::ordered_json(*erreur) : nullptr;
    auto objets = nlohmann::ordered_json::object();
    if (dossier) {
        std::vector<std::string_view> tries(GENRES.begin(), GENRES.end());
        std::sort(tries.begin(), tries.end());
        for (auto genre : tries) objets[std::string(genre)] = compter_cache_synchro(*dossier, genre);
    }
    resume["objets"] = std::move(objets);
    return repondre(resume);
}

Issue commande_synchro_lire(Contexte& ctx) {
    auto texte = ESSAYER(argument<std::string>(ctx, "genre"));
    auto accreditation = ESSAYER(argument<std::optional<std::string>>(ctx, "accreditation"));
    auto genre = genre_synchro(texte);
    if (!genre) return std::unexpected(rejet_commande(erreur_locale("type inconnu : " + texte)));
    auto dossier = dossier_synchro(ctx.app);
    if (!dossier) return std::unexpected(rejet_commande(erreur_locale("cache introuvable")));
    if (accreditation && (accreditation->empty() || *accreditation == "tous" || *accreditation == "*"))
        accreditation.reset();
    auto objets = lire_cache_synchro(*dossier, *genre);
    std::string sortie = R"({"objets":[)";
    bool premier = true;
    for (const auto& [id, objet] : objets.items()) {
        if (accreditation) {
            auto a = objet.is_object() ? objet.find("accreditation") : objet.end();
            if (a == objet.end() || !a->is_string() || a->get_ref<const std::string&>() != *accreditation)
                continue;
        }
        if (!premier) sortie += ',';
        premier = false;
        sortie += commun::ecrire_valeur_json(objet);
    }
    auto avancement = lire_avancement(*dossier);
    sortie += R"(],"quand_ms":)";
    sortie += avancement.quand_ms ? std::to_string(*avancement.quand_ms) : "null";
    sortie += '}';
    return repondre_json_brut(std::move(sortie));
}

}  // namespace

void enregistrer_commandes_synchro(Table& table) {
    table.ajouter("synchro_etat", Mode::Synchrone, &commande_synchro_etat);
    table.ajouter("synchro_lire", Mode::Synchrone, &commande_synchro_lire);
}

}  // namespace foliens::app
