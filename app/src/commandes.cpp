// The command table, the decoding of sent arguments and the dispatcher.

#include <foliens/app/commandes.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/json_lecteur.hpp>

#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>

namespace foliens::app {

namespace {

// The found value as the JSON reader describes it in a mismatch (the same
// words as commun's record reader).
std::string decrire(const nlohmann::json& valeur) { return commun::json_detail::decrire(valeur); }

// An integer of the JSON value inside [minimum, maximum], with the reader's texts.
template <class Entier>
std::expected<Entier, std::string> entier(const nlohmann::json& valeur, std::string_view nom) {
    // This branch must come first, because the library's is_number_integer() is true for unsigned
    // values too. A u64 above the i64 maximum would otherwise be read as a negative number in the
    // branch below.
    if (valeur.is_number_unsigned()) {
        auto n = valeur.get<std::uint64_t>();
        // For u8, 300 is above 255 and is refused here. The cast alone would wrap it to 44.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Entier>::max())) return std::unexpected(raison_valeur(valeur, nom));
        return static_cast<Entier>(n);
    }
    // Parsed text gets here with negative numbers, since the JSON parser stores the others as
    // unsigned. A signed value built in code may also be positive, so both ends are checked.
    if (valeur.is_number_integer()) {
        auto n = valeur.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Entier>) {
            // The sign is tested before the cast. For u64, -1 would become 18446744073709551615,
            // which is not above the maximum and would pass the second test.
            if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<Entier>::max()))
                return std::unexpected(raison_valeur(valeur, nom));
        } else {
            if (n < static_cast<std::int64_t>(std::numeric_limits<Entier>::min()) ||
                n > static_cast<std::int64_t>(std::numeric_limits<Entier>::max()))
                return std::unexpected(raison_valeur(valeur, nom));
        }
        return static_cast<Entier>(n);
    }
    // Floating-point numbers end here as well: 3.0 is parsed as a float, so it is refused as a
    // wrong type and not rounded to 3.
    return std::unexpected(raison_type(valeur, nom));
}

std::string ecrire_compact(const auto& valeur) {
    // Only the quote, the backslash and control characters are escaped;
    // invalid UTF-8 is refused (the writer throws, the caller answers the text).
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace

// For a value of the wrong JSON kind. An integer of the right kind that does not fit its target
// goes through raison_valeur instead, so the two texts tell the sender which of the two went
// wrong.
std::string raison_type(const nlohmann::json& trouve, std::string_view attendu) {
    return "invalid type: " + decrire(trouve) + ", expected " + std::string(attendu);
}

std::string raison_valeur(const nlohmann::json& trouve, std::string_view attendu) {
    return "invalid value: " + decrire(trouve) + ", expected " + std::string(attendu);
}

template <>
std::expected<std::string, std::string> decoder_valeur<std::string>(const nlohmann::json& valeur) {
    // Nothing is converted: the number 5 is refused, not turned into "5".
    if (!valeur.is_string()) return std::unexpected(raison_type(valeur, "a string"));
    return valeur.get<std::string>();
}
template <>
std::expected<bool, std::string> decoder_valeur<bool>(const nlohmann::json& valeur) {
    // 0, 1 and "true" are refused; the two JSON booleans alone pass.
    if (!valeur.is_boolean()) return std::unexpected(raison_type(valeur, "a boolean"));
    return valeur.get<bool>();
}
template <>
std::expected<std::int64_t, std::string> decoder_valeur<std::int64_t>(const nlohmann::json& valeur) {
    return entier<std::int64_t>(valeur, "i64");
}
template <>
std::expected<std::uint32_t, std::string> decoder_valeur<std::uint32_t>(const nlohmann::json& valeur) {
    return entier<std::uint32_t>(valeur, "u32");
}
template <>
std::expected<std::uint64_t, std::string> decoder_valeur<std::uint64_t>(const nlohmann::json& valeur) {
    return entier<std::uint64_t>(valeur, "u64");
}
// Accepts whatever was sent, JSON null included, and hands back a copy, so the command can keep it
// after the parsed arguments are gone.
template <>
std::expected<nlohmann::json, std::string> decoder_valeur<nlohmann::json>(const nlohmann::json& valeur) {
    return valeur;
}
// Bytes travel as a JSON array of numbers from 0 to 255. The first element that does not fit ends
// the decoding with its own reason, and the bytes read so far are dropped. An empty array gives
// empty bytes.
template <>
std::expected<Octets, std::string> decoder_valeur<Octets>(const nlohmann::json& valeur) {
    if (!valeur.is_array()) return std::unexpected(raison_type(valeur, "a sequence"));
    Octets octets;
    octets.reserve(valeur.size());
    for (const auto& element : valeur) {
        auto octet = ESSAYER(entier<std::uint8_t>(element, "u8"));
        octets.push_back(octet);
    }
    return octets;
}
namespace {

// A list of values, each decoded as one argument of its type.
template <class T> std::expected<std::vector<T>, std::string> decoder_liste(const nlohmann::json& valeur) {
    // All or nothing: one bad element refuses the whole list, with that element's reason and
    // without its position. An empty array is a valid, empty list.
    if (!valeur.is_array()) return std::unexpected(raison_type(valeur, "a sequence"));
    std::vector<T> elements;
    elements.reserve(valeur.size());
    for (const auto& element : valeur) elements.push_back(ESSAYER(decoder_valeur<T>(element)));
    return elements;
}

}  // namespace

template <>
std::expected<std::vector<std::string>, std::string> decoder_valeur<std::vector<std::string>>(
    const nlohmann::json& valeur) {
    return decoder_liste<std::string>(valeur);
}
template <>
std::expected<std::vector<std::int64_t>, std::string> decoder_valeur<std::vector<std::int64_t>>(
    const nlohmann::json& valeur) {
    return decoder_liste<std::int64_t>(valeur);
}

// Puts the key and the command around a decoder's reason. For key `id` of command `compte` the
// text starts "invalid args `id` for command `compte`: " and goes on with the reason.
Rejet rejet_argument(const Contexte& ctx, std::string_view cle, std::string_view raison) {
    return rejet_texte("invalid args `" + std::string(cle) + "` for command `" + std::string(ctx.commande) +
                       "`: " + std::string(raison));
}

// Has three results: a rejection when the call carried raw bytes, nullptr when the key was not
// sent, and otherwise a pointer to the value. A key sent as null gives a pointer to a JSON null,
// not nullptr. The pointer leads into the arguments held by executer_commande, so it must not be
// kept after the command returns.
std::expected<const nlohmann::json*, Rejet> membre_envoye(const Contexte& ctx, std::string_view cle) {
    if (ctx.corps_brut)
        return std::unexpected(rejet_argument(ctx, cle,
                                              "command " + std::string(ctx.commande) + " expected a value for key " +
                                                  std::string(cle) + " but the IPC call used a bytes payload"));
    // Arguments that did not parse to an object arrive here as a null pointer, so they look the
    // same to the caller as a key that was not sent.
    if (ctx.arguments == nullptr || !ctx.arguments->is_object()) return nullptr;
    auto trouve = ctx.arguments->find(cle);
    if (trouve == ctx.arguments->end()) return nullptr;
    return &*trouve;
}

Rejet rejet_etat_absent(const Contexte& ctx, std::string_view cle) {
    return rejet_texte("state not managed for field `" + std::string(cle) + "` on command `" +
                       std::string(ctx.commande) + "`. You must call `.manage()` before using this command");
}

// ---------------------------------------------------------------------------

Issue repondre(const nlohmann::ordered_json& valeur) {
    try {
        // The value is dumped directly because ordered_json keeps its keys in insertion order,
        // which the reply then shows. The writer's exception on invalid UTF-8 becomes a rejection,
        // so the caller still gets an answer.
        return ecrire_compact(valeur);
    } catch (const std::exception& erreur) {
        return std::unexpected(rejet_texte(erreur.what()));
    }
}
Issue repondre(const nlohmann::json& valeur) {
    try {
        (void)ecrire_compact(valeur);  // refuses invalid UTF-8
        // The dump above is only a check and its text is thrown away; the reply is the text
        // written by commun.
        return commun::ecrire_valeur_json(valeur);
    } catch (const std::exception& erreur) {
        return std::unexpected(rejet_texte(erreur.what()));
    }
}
Issue repondre_nul() { return std::string("null"); }
// The text goes out as it is, with no parse or check, so the caller must pass complete, valid
// JSON.
Issue repondre_json_brut(std::string json) { return json; }

// The result is a JSON string with its quotes and escapes, not the bare text. Since this writer
// replaces bad bytes instead of throwing on them, the error paths of repondre and rejet_objet can
// fall back on it.
Rejet rejet_texte(std::string_view texte) {
    // A text that is not valid UTF-8 still rejects: its invalid bytes are replaced.
    return Rejet{nlohmann::json(std::string(texte)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}
Rejet rejet_objet(const nlohmann::json& valeur) {
    try {
        (void)ecrire_compact(valeur);  // refuses invalid UTF-8
        return Rejet{commun::ecrire_valeur_json(valeur)};
    } catch (const std::exception& erreur) {
        // A value that cannot be written is replaced by the writer's error text, so the receiver
        // then finds a string where it would normally find an object.
        return rejet_texte(erreur.what());
    }
}
Rejet rejet_commande(const ErreurCommande& erreur) { return rejet_objet(en_json(erreur)); }
Rejet rejet_membre(const ErreurMembre& erreur) { return rejet_objet(en_json(erreur)); }
Rejet rejet_talk(std::string_view genre, std::string_view message) {
    return rejet_objet(nlohmann::json{{"genre", std::string(genre)}, {"message", std::string(message)}});
}

// ---------------------------------------------------------------------------

bool Table::ajouter(std::string nom, Mode mode, Faire faire) {
    // The key is a separate copy because the name is still needed twice: in the Commande itself
    // and in the message for a duplicate. Moving it into the key would leave both with a
    // moved-from string.
    auto cle = nom;
    bool ajoutee = commandes_.emplace(std::move(cle), Commande{nom, mode, std::move(faire)}).second;
    // Two families claiming one name is a build mistake: the first one stays.
    if (!ajoutee) std::fprintf(stderr, "foliens: commande %s enregistrée deux fois\n", nom.c_str());
    return ajoutee;
}

// The pointer leads into the table. The dispatcher keeps its table shared and const, which is what
// lets lancer hold the entry by reference until the task runs.
const Commande* Table::trouver(std::string_view nom) const {
    auto trouve = commandes_.find(nom);
    return trouve == commandes_.end() ? nullptr : &trouve->second;
}

std::vector<std::string> Table::noms() const {
    std::vector<std::string> noms;
    noms.reserve(commandes_.size());
    for (const auto& [nom, commande] : commandes_) noms.push_back(nom);
    return noms;
}

// ---------------------------------------------------------------------------

struct Repartiteur::Retenue {
    // Guards both the flag and the queue. They must be read and changed together, or a call could
    // be queued just after the last one was drained and stay unanswered.
    std::mutex mutex;
    bool active = false;
    std::deque<std::pair<plateforme::Appel, plateforme::Repondre>> appels;
};

// The application is kept by reference and must outlive the dispatcher, while the table is shared
// and stays alive with it.
Repartiteur::Repartiteur(Application& app, std::shared_ptr<const Table> table)
    : app_(app), table_(std::move(table)), retenue_(std::make_unique<Retenue>()) {}

// Defined here and not in the header because destroying the unique_ptr needs the full definition
// of Retenue.
Repartiteur::~Repartiteur() = default;

plateforme::Distributeur Repartiteur::distributeur() {
    // The returned function holds a bare pointer to this dispatcher, so it must not be called once
    // the dispatcher is destroyed.
    return [this](plateforme::Appel appel, plateforme::Repondre repondre) {
        repartir(std::move(appel), std::move(repondre));
    };
}

// From here on, repartir queues the calls it receives, until liberer finds the queue empty.
void Repartiteur::retenir() {
    std::lock_guard verrou(retenue_->mutex);
    retenue_->active = true;
}

// Drains the held calls one by one in order of arrival. The flag stays up meanwhile: if A and B
// are held and C arrives while A runs, C goes behind B instead of overtaking it.
void Repartiteur::liberer() {
    for (;;) {
        std::pair<plateforme::Appel, plateforme::Repondre> suivant;
        {
            std::lock_guard verrou(retenue_->mutex);
            // The empty test and the lowering of the flag share one lock, so a call coming in at
            // that moment is either seen by this test or dispatched directly by repartir.
            if (retenue_->appels.empty()) {
                retenue_->active = false;
                return;
            }
            suivant = std::move(retenue_->appels.front());
            retenue_->appels.pop_front();
        }
        // Outside the lock: a held synchronous command runs here.
        const Commande* commande = table_->trouver(suivant.first.nom);
        // The three routes below mirror those of repartir; a change to one belongs in the other,
        // or held calls would behave differently from direct ones.
        if (commande == nullptr) {
            auto nom = suivant.first.nom;
            suivant.second(plateforme::Reponse{false, rejet_texte("Command " + nom + " not found").json});
        } else if (commande->mode == Mode::Synchrone) {
            executer(*commande, std::move(suivant.first), std::move(suivant.second));
        } else {
            lancer(*commande, std::move(suivant.first), std::move(suivant.second));
        }
    }
}

void Repartiteur::repartir(plateforme::Appel appel, plateforme::Repondre repondre) {
    {
        std::lock_guard verrou(retenue_->mutex);
        if (retenue_->active) {
            // The name is not looked up yet, so an unknown command is also held and gets its
            // rejection from liberer.
            retenue_->appels.emplace_back(std::move(appel), std::move(repondre));
            return;
        }
    }
    const Commande* commande = table_->trouver(appel.nom);
    if (commande == nullptr) {
        repondre(plateforme::Reponse{false, rejet_texte("Command " + appel.nom + " not found").json});
        return;
    }
    // Runs on the calling thread and answers before repartir returns, so a slow synchronous
    // command holds that thread.
    if (commande->mode == Mode::Synchrone) {
        executer(*commande, std::move(appel), std::move(repondre));
        return;
    }
    // The task takes the whole call; the arguments are read there, off this thread.
    lancer(*commande, std::move(appel), std::move(repondre));
}

void Repartiteur::lancer(const Commande& commande, plateforme::Appel appel, plateforme::Repondre repondre) {
    // The call and its reply function are shared between the task and this method. If they were
    // moved into the task, a refused launch would destroy them and leave nothing to answer with.
    auto porte = std::make_shared<std::pair<plateforme::Appel, plateforme::Repondre>>(std::move(appel),
                                                                                        std::move(repondre));
    // The task refers to the dispatcher and to the table entry without owning them, so both must
    // still exist when it runs.
    auto executer_porte = [this, &commande, porte] {
        executer(commande, std::move(porte->first), std::move(porte->second));
    };
    auto lance = commande.mode == Mode::Bloquant ? app_.lancer_bloquant(std::move(executer_porte))
                                                 : app_.lancer_tache(std::move(executer_porte));
    // A refused task never ran: the call is answered here.
    if (!lance && porte->second) porte->second(plateforme::Reponse{false, rejet_texte(lance.error()).json});
}

// Runs one command on the current thread and returns its outcome without sending it. The context
// points at the local `arguments`, so a command must not keep the context, or a pointer obtained
// through it, after it returns.
Issue executer_commande(Application& app, const Commande& commande, const plateforme::Appel& appel) {
    nlohmann::json arguments;
    bool objet = false;
    // A raw body leaves the arguments unread; membre_envoye then refuses each key the command asks
    // for.
    if (!appel.corps) {
        // Empty text counts as {}, so a command without arguments can be called with nothing.
        // Exceptions are switched off: broken text gives a discarded value, which is not an
        // object, and `[1]` is likewise passed on as no arguments.
        arguments = nlohmann::json::parse(appel.arguments.empty() ? std::string_view("{}") : std::string_view(appel.arguments),
                                          nullptr, false);
        objet = arguments.is_object();
    }
    Contexte ctx{app, commande.nom, appel, objet ? &arguments : nullptr, appel.corps.has_value()};
    try {
        return commande.faire(ctx);
    } catch (const std::exception& erreur) {
        // A command must not throw; if one does, the call is still answered once.
        return std::unexpected(rejet_texte(erreur.what()));
    }
}

// Each outcome, including an exception caught in executer_commande, leads to exactly one of the
// two replies.
void Repartiteur::executer(const Commande& commande, plateforme::Appel appel, plateforme::Repondre repondre) {
    Issue issue = executer_commande(app_, commande, appel);
    if (issue)
        repondre(plateforme::Reponse{true, std::move(*issue)});
    else
        repondre(plateforme::Reponse{false, std::move(issue.error().json)});
}

}  // namespace foliens::app
