#pragma once

// The command table and the dispatcher.
//
// A command family writes each command as a named function of its own file
// and registers it with one table line, in ONE registration function:
//
//   // app/src/notes/notes.cpp
//   Issue commande_lire_note(Contexte& ctx) {
//       auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
//       auto chemin = ESSAYER(argument<std::string>(ctx, "chemin"));
//       auto note = ESSAYER(par_rejet(lire_note(*etat, chemin)));  // its error form
//       return repondre(en_json(note));                          // declared order
//   }
//
//   void foliens::app::enregistrer_commandes_notes(Table& table) {
//       table.ajouter("lire_note", Mode::Tache, &commande_lire_note);
//   }
//
// and the function is declared in familles.hpp, whose list `table_des_commandes`
// calls (a family not yet written is skipped). Parameters are taken in the
// table's order — `app` (ctx.app) first, then the injected states, then the
// sent arguments — and the first failure is the rejection.
//
// Answers are compact JSON texts, record members in declared order (use
// nlohmann::ordered_json or commun's record writer); rejections are a JSON
// string (`rejet_texte`) or a sorted object (`rejet_commande`, `rejet_membre`,
// `rejet_talk`).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/app/application.hpp>
#include <foliens/app/erreurs.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/plateforme/pont.hpp>

namespace foliens::app {

/// Where a command runs.
enum class Mode {
    Synchrone,  ///< inside the dispatcher, answered before it returns (short local work only)
    Tache,      ///< on the task pool; the dispatcher returns at once
    Bloquant,   ///< on the blocking pool (cloud requests, waits for a lock); returns at once
};

/// A rejection: the JSON text of the rejection value.
struct Rejet {
    std::string json;
};

/// What a command answers: the JSON text of its value, or its rejection.
using Issue = std::expected<std::string, Rejet>;

/// One call being run by its command.
struct Contexte {
    Application& app;
    std::string_view commande;     ///< the command's wire name
    const plateforme::Appel& appel;  ///< raw call: `corps` and `entetes` for raw-body commands
    /// The payload object; null when the call carries a raw body or a payload
    /// that is not a JSON object (every key is then missing).
    const nlohmann::json* arguments = nullptr;
    bool corps_brut = false;  ///< the call carries a raw byte body
};

using Faire = std::function<Issue(Contexte&)>;

/// One entry of the table.
struct Commande {
    std::string nom;
    Mode mode = Mode::Tache;
    Faire faire;
};

/// The command table: wire names matched exactly (bytes, case, whole name).
class Table {
public:
    /// Adds a command; false (and nothing added) when the name is already there.
    bool ajouter(std::string nom, Mode mode, Faire faire);
    /// The command of that exact name, or null.
    [[nodiscard]] const Commande* trouver(std::string_view nom) const;
    [[nodiscard]] std::size_t taille() const { return commandes_.size(); }
    /// The wire names, sorted.
    [[nodiscard]] std::vector<std::string> noms() const;

private:
    std::map<std::string, Commande, std::less<>> commandes_;
};

/// The table of every family's commands.
[[nodiscard]] std::shared_ptr<const Table> table_des_commandes();

// ---------------------------------------------------------------------------
// Taking parameters.

/// Raw bytes sent by the interface as an array of integers 0–255.
using Octets = std::vector<std::uint8_t>;

/// Decodes one sent JSON value as T; the error is the JSON reader's reason.
/// Supported T: std::string, bool, std::int64_t, std::uint32_t, std::uint64_t,
/// nlohmann::json (any value, null included), Octets, std::vector<std::string>,
/// std::vector<std::int64_t>.
template <class T>
[[nodiscard]] std::expected<T, std::string> decoder_valeur(const nlohmann::json& valeur);

template <> std::expected<std::string, std::string> decoder_valeur<std::string>(const nlohmann::json&);
template <> std::expected<bool, std::string> decoder_valeur<bool>(const nlohmann::json&);
template <> std::expected<std::int64_t, std::string> decoder_valeur<std::int64_t>(const nlohmann::json&);
template <> std::expected<std::uint32_t, std::string> decoder_valeur<std::uint32_t>(const nlohmann::json&);
template <> std::expected<std::uint64_t, std::string> decoder_valeur<std::uint64_t>(const nlohmann::json&);
template <> std::expected<nlohmann::json, std::string> decoder_valeur<nlohmann::json>(const nlohmann::json&);
template <> std::expected<Octets, std::string> decoder_valeur<Octets>(const nlohmann::json&);
template <>
std::expected<std::vector<std::string>, std::string> decoder_valeur<std::vector<std::string>>(const nlohmann::json&);
template <>
std::expected<std::vector<std::int64_t>, std::string> decoder_valeur<std::vector<std::int64_t>>(const nlohmann::json&);

/// The reason text of a type mismatch: "invalid type: <found>, expected <wanted>".
[[nodiscard]] std::string raison_type(const nlohmann::json& trouve, std::string_view attendu);
/// The reason text of a value out of range: "invalid value: integer `N`, expected <wanted>".
[[nodiscard]] std::string raison_valeur(const nlohmann::json& trouve, std::string_view attendu);

/// "invalid args `{cle}` for command `{commande}`: {raison}" as a rejection.
[[nodiscard]] Rejet rejet_argument(const Contexte& ctx, std::string_view cle, std::string_view raison);

/// The member `cle` of the payload, or null when absent. Fails (as a rejection)
/// only for a raw-body payload.
[[nodiscard]] std::expected<const nlohmann::json*, Rejet> membre_envoye(const Contexte& ctx, std::string_view cle);

template <class T>
struct EstOptionnel : std::false_type {};
template <class T>
struct EstOptionnel<std::optional<T>> : std::true_type {
    using Valeur = T;
};

/// A sent argument decoded with `decodeur` (const nlohmann::json& →
/// std::expected<T, std::string reason>); for records of a family
/// (Brouillon, Completee, Signet, Reponse…).
template <class T, class Decodeur>
[[nodiscard]] std::expected<T, Rejet> argument_avec(const Contexte& ctx, std::string_view cle, Decodeur&& decodeur) {
    const nlohmann::json* membre = ESSAYER(membre_envoye(ctx, cle));
    if constexpr (EstOptionnel<T>::value) {
        if (membre == nullptr || membre->is_null()) return T{};
        auto valeur = decodeur(*membre);
        if (!valeur) return std::unexpected(rejet_argument(ctx, cle, valeur.error()));
        return T{std::move(*valeur)};
    } else {
        if (membre == nullptr)
            return std::unexpected(rejet_argument(
                ctx, cle, "command " + std::string(ctx.commande) + " missing required key " + std::string(cle)));
        auto valeur = decodeur(*membre);
        if (!valeur) return std::unexpected(rejet_argument(ctx, cle, valeur.error()));
        return std::move(*valeur);
    }
}

/// A sent argument: T or std::optional<T> for an optional one ("?": a missing
/// key and null both give none). T as in `decoder_valeur`.
template <class T>
[[nodiscard]] std::expected<T, Rejet> argument(const Contexte& ctx, std::string_view cle) {
    if constexpr (EstOptionnel<T>::value) {
        return argument_avec<T>(ctx, cle, [](const nlohmann::json& v) {
            return decoder_valeur<typename EstOptionnel<T>::Valeur>(v);
        });
    } else {
        return argument_avec<T>(ctx, cle, [](const nlohmann::json& v) { return decoder_valeur<T>(v); });
    }
}

/// "state not managed for field `{cle}` on command `{commande}`. You must call `.manage()` before using this command"
[[nodiscard]] Rejet rejet_etat_absent(const Contexte& ctx, std::string_view cle);

/// An injected managed state, looked up by type; `cle` names it in the error.
template <class T>
[[nodiscard]] std::expected<std::shared_ptr<T>, Rejet> injecter(const Contexte& ctx, std::string_view cle) {
    auto etat = ctx.app.etats().trouver<T>();
    if (!etat) return std::unexpected(rejet_etat_absent(ctx, cle));
    return etat;
}

// ---------------------------------------------------------------------------
// Answers and rejections.

/// A value written as compact JSON text (members in the value's own order:
/// build records with nlohmann::ordered_json; a record described for commun's
/// writer goes out exactly with `repondre_json_brut(commun::ecrire_json(r))`).
[[nodiscard]] Issue repondre(const nlohmann::ordered_json& valeur);
[[nodiscard]] Issue repondre(const nlohmann::json& valeur);
/// The JSON null: a command without a value.
[[nodiscard]] Issue repondre_nul();
/// An answer already written as JSON text.
[[nodiscard]] Issue repondre_json_brut(std::string json);

/// The four rejection forms.
[[nodiscard]] Rejet rejet_texte(std::string_view texte);          // a JSON string
[[nodiscard]] Rejet rejet_commande(const ErreurCommande& erreur);  // sorted object
[[nodiscard]] Rejet rejet_membre(const ErreurMembre& erreur);      // sorted object
[[nodiscard]] Rejet rejet_talk(std::string_view genre, std::string_view message);  // {genre, message}
/// Any JSON value written through a sorted object value.
[[nodiscard]] Rejet rejet_objet(const nlohmann::json& valeur);

/// How a family's error E becomes a rejection: one specialisation per error
/// type (a family adds its own next to its helpers).
template <class E> struct FormeRejet;
template <> struct FormeRejet<std::string> {
    static Rejet de(const std::string& erreur) { return rejet_texte(erreur); }
};
template <> struct FormeRejet<ErreurCommande> {
    static Rejet de(const ErreurCommande& erreur) { return rejet_commande(erreur); }
};
template <> struct FormeRejet<ErreurMembre> {
    static Rejet de(const ErreurMembre& erreur) { return rejet_membre(erreur); }
};

/// Passes a family's error on as its rejection:
///   auto x = ESSAYER(par_rejet(operation()));
template <class T, class E>
[[nodiscard]] std::expected<T, Rejet> par_rejet(std::expected<T, E> resultat) {
    if (!resultat) return std::unexpected(FormeRejet<E>::de(resultat.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*resultat);
}
/// The same, named by the error form (for the call sites that name it).
template <class T>
[[nodiscard]] std::expected<T, Rejet> par_texte(std::expected<T, std::string> resultat) {
    return par_rejet(std::move(resultat));
}
template <class T>
[[nodiscard]] std::expected<T, Rejet> par_commande(std::expected<T, ErreurCommande> resultat) {
    return par_rejet(std::move(resultat));
}
template <class T>
[[nodiscard]] std::expected<T, Rejet> par_membre(std::expected<T, ErreurMembre> resultat) {
    return par_rejet(std::move(resultat));
}

// ---------------------------------------------------------------------------
// The dispatcher.

/// Runs one command on this thread for `appel` (its arguments parsed as the
/// dispatcher parses them); a thrown exception becomes the rejection.
[[nodiscard]] Issue executer_commande(Application& app, const Commande& commande, const plateforme::Appel& appel);

/// Routes the page's calls through the table. Synchronous commands are run
/// and answered inside `repartir`; task commands go to the task pool and
/// `repartir` returns at once; a name outside the table is rejected with
/// "Command {} not found". Every call is answered exactly once.
///
/// While set-up runs (`retenir` … `liberer`) calls are held in arrival order
/// and dispatched when it ends, so that no command runs before every state exists.
class Repartiteur {
public:
    Repartiteur(Application& app, std::shared_ptr<const Table> table);
    ~Repartiteur();

    void repartir(plateforme::Appel appel, plateforme::Repondre repondre);
    /// As a plateforme::Distributeur (the object must outlive it).
    [[nodiscard]] plateforme::Distributeur distributeur();

    void retenir();
    void liberer();

private:
    struct Retenue;
    void executer(const Commande& commande, plateforme::Appel appel, plateforme::Repondre repondre);
    void lancer(const Commande& commande, plateforme::Appel appel, plateforme::Repondre repondre);
    Application& app_;
    std::shared_ptr<const Table> table_;
    std::unique_ptr<Retenue> retenue_;
};

}  // namespace foliens::app
