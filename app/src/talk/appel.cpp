// Calls: the call client and its requests, and the appel_* commands.

#include <foliens/app/appel.hpp>

#include <mutex>

#include <foliens/app/commandes.hpp>
#include <foliens/app/familles.hpp>
#include <foliens/app/talk.hpp>
#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json.hpp>

namespace foliens::app {

namespace {

// Held for each read and replacement of reglages_appel, since the commands may read it while
// fixer_reglages_appel swaps it.
std::mutex verrou_reglages;
rulva::ReglagesTalk reglages_appel = [] {
    rulva::ReglagesTalk r;
    r.delai_requete = std::chrono::seconds(45);
    r.cookies = true;
    return r;
}();

// Returns a copy taken under the lock, so a call being prepared works on one consistent set of
// settings even if they are replaced meanwhile.
rulva::ReglagesTalk reglages_courants() {
    std::lock_guard verrou(verrou_reglages);
    return reglages_appel;
}

// Joins the API root, suite, the encoded token and fin with no separator of its own, so suite must
// end with "/" and fin must start with one. For a token abc, "/v4/room/" and
// "/participants/active" give the root followed by /v4/room/abc/participants/active.
std::string partie(std::string_view suite, const ClientAppel& appel, std::string_view fin = {}) {
    std::string chemin(rulva::racine_api_talk);
    chemin += suite;
    chemin += rulva::encoder_valeur(appel.token);
    chemin += fin;
    return chemin;
}

// Drops the answer's data but keeps its errors. The body must still parse as JSON, because
// requete_ocs reads it before returning.
rulva::ResultatRulva<void> sans_donnees(const ClientAppel& appel, std::string methode, const std::string& chemin,
                                        const std::optional<nlohmann::json>& corps = std::nullopt) {
    ESSAYER(requete_ocs(appel, std::move(methode), chemin, corps));
    return {};
}

// The leave of a call: the call, then the room session, errors dropped.
void quitter(const ClientAppel& appel) {
    (void)quitter_appel(appel);
    (void)sortir_salle(appel);
}

const char* const aucun_appel = "Aucun appel en cours.";

// The caller gets its own shared pointer, so the client outlives a hang-up that empties the slot
// while a request is still running.
std::expected<std::shared_ptr<ClientAppel>, ErreurTalk> appel_en_cours(EtatAppel& appels) {
    auto appel = appels.appel.lire();
    if (!appel) return std::unexpected(erreur_talk("autre", aucun_appel));
    return appel;
}

// A job on the blocking pool whose cloud error becomes the chat error, and
// whose own failure becomes "autre" with its text.
template <class F>
auto travail_talk(Application& app, F travail) -> std::expected<typename std::invoke_result_t<F&>::value_type, ErreurTalk> {
    // Two layers come back: the outer one tells whether the job itself ran, the inner one is the
    // cloud result. The outer must be checked first, as the inner exists only when it succeeded.
    auto fait = executer_bloquant(app, std::move(travail));
    if (!fait) return std::unexpected(erreur_talk("autre", fait.error()));
    if (!*fait) return std::unexpected(erreur_talk_depuis_rulva(std::move(*fait).error()));
    // A void result has no value to move out, so this branch has to be chosen at compile time.
    if constexpr (std::is_void_v<typename std::invoke_result_t<F&>::value_type>) return {};
    else return std::move(**fait);
}

struct Preparation {
    std::shared_ptr<ClientAppel> appel;
    std::string session;
    nlohmann::json reglages;
};

// Once the credentials are read, the slot is emptied before the new call is built. A failure in
// any later step therefore leaves no current call rather than the previous one.
Issue commande_appel_preparer(Contexte& ctx) {
    auto etat = ESSAYER(injecter<Etat>(ctx, "etat"));
    auto appels = ESSAYER(injecter<EtatAppel>(ctx, "appels"));
    auto token = ESSAYER(argument<std::string>(ctx, "token"));
    // 1. The credentials, before anything else.
    auto identifiants = ESSAYER(par_talk(identifiants_talk(*etat)));
    // 2. The server of the answer.
    const std::string serveur = rulva::base_serveur(identifiants.serveur);
    // 3. The previous call is left first, whatever comes of it.
    if (auto precedent = appels->appel.remplacer(nullptr))
        (void)executer_bloquant(ctx.app, [precedent] { quitter(*precedent); });
    // 4. Enter the room and read its signalling settings.
    auto reglages = reglages_courants();
    // The three steps share one job and one client and stop at the first error. Entering the room
    // comes before the later requests because its session cookie must go back with them. The
    // credentials are moved into the job, which is why the server address was computed beforehand.
    auto preparation = ESSAYER(par_talk(travail_talk(
        ctx.app, [identifiants = std::move(identifiants), token, reglages]() -> rulva::ResultatRulva<Preparation> {
            auto appel = ESSAYER(client_appel(identifiants, token, reglages));
            auto session = ESSAYER(entrer_salle(*appel));
            auto signalisation = ESSAYER(lire_reglages_signalisation(*appel));
            return Preparation{std::move(appel), std::move(session), std::move(signalisation)};
        })));
    // 6. Kept as the current call (one stored meanwhile is released without leaving).
    appels->appel.remplacer(preparation.appel);
    // 7. The answer.
    nlohmann::ordered_json reponse;
    reponse["serveur"] = serveur;
    reponse["session"] = preparation.session;
    reponse["reglages"] = std::move(preparation.reglages);
    return repondre(reponse);
}

// One handler serves both joining and changing flags: the request is a template argument, so each
// instantiation is a plain function whose address fits the command table.
template <rulva::ResultatRulva<void> (*Requete)(const ClientAppel&, std::int64_t)>
Issue drapeaux(Contexte& ctx) {
    auto appels = ESSAYER(injecter<EtatAppel>(ctx, "appels"));
    auto audio = ESSAYER(argument<bool>(ctx, "audio"));
    auto video = ESSAYER(argument<bool>(ctx, "video"));
    auto appel = ESSAYER(par_talk(appel_en_cours(*appels)));
    const auto valeur = drapeaux_appel(audio, video);
    ESSAYER(par_talk(travail_talk(ctx.app, [appel, valeur] { return Requete(*appel, valeur); })));
    return repondre_nul();
}

Issue commande_appel_pairs(Contexte& ctx) {
    auto appels = ESSAYER(injecter<EtatAppel>(ctx, "appels"));
    auto appel = ESSAYER(par_talk(appel_en_cours(*appels)));
    auto liste = ESSAYER(par_talk(travail_talk(ctx.app, [appel] { return lire_appel(*appel); })));
    return repondre(liste);
}

// Taking the call out of the slot comes first, so a second hang-up finds it empty and succeeds
// without sending anything. Errors of the leave requests are dropped by quitter; only a failure of
// the job itself is reported.
Issue commande_appel_raccrocher(Contexte& ctx) {
    auto appels = ESSAYER(injecter<EtatAppel>(ctx, "appels"));
    auto appel = appels->appel.remplacer(nullptr);
    if (!appel) return repondre_nul();
    auto fait = executer_bloquant(ctx.app, [appel] { quitter(*appel); });
    if (!fait) return std::unexpected(erreur_talk_vers_commande(erreur_talk("autre", fait.error())));
    return repondre_nul();
}

}  // namespace

rulva::ResultatRulva<std::shared_ptr<ClientAppel>> client_appel(rulva::Identifiants identifiants, std::string token,
                                                              rulva::ReglagesTalk reglages) {
    // Forced here whatever fixer_reglages_appel stored.
    reglages.cookies = true;  // the room session's cookie goes back with the call's requests
    auto client = ESSAYER(rulva::client_talk(std::move(identifiants), std::move(reglages)));
    return std::make_shared<ClientAppel>(ClientAppel{std::move(client), std::move(token)});
}

// The common path of the call requests: it turns refused statuses into errors before the body is
// read, then unwraps the "data" member. A missing envelope or member gives null, not an error, so
// callers needing a value must check its type.
rulva::ResultatRulva<nlohmann::json> requete_ocs(const ClientAppel& appel, std::string methode,
                                                 std::string_view chemin, const std::optional<nlohmann::json>& corps) {
    // 1–2. The address, the authentication and the OCS headers; a sorted body.
    commun::Requete requete = rulva::entetes_ocs(appel.client, std::move(methode), chemin);
    if (corps) {
        requete.corps = rulva::corps_json(*corps);
        requete.en_tetes.ajouter("Content-Type", "application/json");
    }
    // 3. Through the guard.
    auto reponse = ESSAYER(rulva::envoyer_talk(appel.client, std::move(requete)));
    // 5. Refused statuses (304 and 412 included: the call API gives them no meaning).
    const long statut = reponse.statut;
    if (statut == 401) return std::unexpected(rulva::ErreurRulva::refuse());
    if (statut == 404) return std::unexpected(rulva::ErreurRulva::introuvable(std::string(chemin)));
    // The clamp keeps the narrowing cast from wrapping: 70000 becomes 65535 instead of 4464. The
    // code matters later, as erreur_talk_depuis_rulva sorts 403, 429 and 5xx by it.
    if (statut < 200 || statut > 299)
        return std::unexpected(
            rulva::ErreurRulva::http(static_cast<std::uint16_t>(std::clamp<long>(statut, 0, 65535)), std::string(chemin)));
    // 4. The whole answer as JSON, then "ocs", then "data" (null where missing).
    auto valeur = commun::lire_valeur_json(reponse.corps);
    if (!valeur) return std::unexpected(rulva::ErreurRulva::injoignable("réponse illisible : " + commun::afficher(valeur.error())));
    const nlohmann::json* ocs = valeur->is_object() && valeur->contains("ocs") ? &(*valeur)["ocs"] : nullptr;
    // The checks must precede the access below: on a const object, operator[] with an absent key
    // is undefined behaviour.
    if (ocs == nullptr || !ocs->is_object() || !ocs->contains("data")) return nlohmann::json();
    return (*ocs)["data"];
}

// Each flag has its own bit, so the sum acts as a union: neither gives 1, audio alone 3, video
// alone 5, both 7. The 1 is present in every case.
std::int64_t drapeaux_appel(bool audio, bool video) noexcept { return 1 + (audio ? 2 : 0) + (video ? 4 : 0); }

rulva::ResultatRulva<std::string> entrer_salle(const ClientAppel& appel) {
    auto donnees = ESSAYER(requete_ocs(appel, "POST", partie("/v4/room/", appel, "/participants/active"),
                                       nlohmann::json{{"force", true}}));
    // Also catches the null that requete_ocs returns when "data" is missing; without the type
    // test, get<std::string> would throw.
    if (!donnees.is_object() || !donnees.contains("sessionId") || !donnees["sessionId"].is_string())
        return std::unexpected(rulva::ErreurRulva::illisible("l'appel n'a pas pu s'ouvrir."));
    return donnees["sessionId"].get<std::string>();
}

// The token travels in the query here, not in the path, so partie does not fit.
rulva::ResultatRulva<nlohmann::json> lire_reglages_signalisation(const ClientAppel& appel) {
    return requete_ocs(appel, "GET",
                       std::string(rulva::racine_api_talk) + "/v3/signaling/settings?token=" +
                           rulva::encoder_valeur(appel.token));
}

// Expects the value built by drapeaux_appel. Joining is a POST and changing flags a PUT on the
// same address.
rulva::ResultatRulva<void> rejoindre_appel(const ClientAppel& appel, std::int64_t drapeaux) {
    return sans_donnees(appel, "POST", partie("/v4/call/", appel), nlohmann::json{{"flags", drapeaux}, {"silent", false}});
}

rulva::ResultatRulva<void> regler_drapeaux_appel(const ClientAppel& appel, std::int64_t drapeaux) {
    return sans_donnees(appel, "PUT", partie("/v4/call/", appel), nlohmann::json{{"flags", drapeaux}});
}

rulva::ResultatRulva<nlohmann::json> lire_appel(const ClientAppel& appel) {
    return requete_ocs(appel, "GET", partie("/v4/call/", appel));
}

// Leaves the call only; the room session stays until sortir_salle, which quitter sends next.
rulva::ResultatRulva<void> quitter_appel(const ClientAppel& appel) {
    return sans_donnees(appel, "DELETE", partie("/v4/call/", appel));
}

rulva::ResultatRulva<void> sortir_salle(const ClientAppel& appel) {
    return sans_donnees(appel, "DELETE", partie("/v4/room/", appel, "/participants/active"));
}

// Takes effect at the next appel_preparer, since a client already built received its own copy.
void fixer_reglages_appel(rulva::ReglagesTalk reglages) {
    std::lock_guard verrou(verrou_reglages);
    reglages_appel = std::move(reglages);
}

// Same leave as appel_raccrocher, but with no one to answer: a missing state, an empty slot and a
// failed job all end silently.
void abandonner_appel(Application& app) {
    auto appels = app.etats().trouver<EtatAppel>();
    if (!appels) return;
    if (auto appel = appels->appel.remplacer(nullptr)) (void)executer_bloquant(app, [appel] { quitter(*appel); });
}

// appel_preparer must succeed before the others have a call to act on: joining, flags and peers
// otherwise fail with aucun_appel, while hanging up answers null.
void enregistrer_commandes_appel(Table& table) {
    table.ajouter("appel_preparer", Mode::Tache, &commande_appel_preparer);
    table.ajouter("appel_rejoindre", Mode::Tache, &drapeaux<&rejoindre_appel>);
    table.ajouter("appel_drapeaux", Mode::Tache, &drapeaux<&regler_drapeaux_appel>);
    table.ajouter("appel_pairs", Mode::Tache, &commande_appel_pairs);
    table.ajouter("appel_raccrocher", Mode::Tache, &commande_appel_raccrocher);
}

}  // namespace foliens::app
