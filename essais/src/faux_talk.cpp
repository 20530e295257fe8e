// The fake chat service: rooms, messages, polls, calls and notifications kept
// per room token, behind the OCS envelope and Basic authentication.

#include <foliens/essais/faux_talk.hpp>
#include <foliens/essais/faux_rulva.hpp>

#include <algorithm>

#include <foliens/commun/base64.hpp>
#include <foliens/commun/url.hpp>

namespace foliens::essais {

namespace {

// `router` strips this prefix before splitting the path, so the route patterns start at the
// version: ".../api/v4/room/abc" is matched as v4, room, abc.
constexpr std::string_view api = "/ocs/v2.php/apps/spreed/api";

// The status goes in twice, as a number and as a word: 201 gives "ok", 404 gives "failure". The
// data is moved in, so callers that still need it must pass a copy.
nlohmann::json enveloppe(nlohmann::json donnees, int statut = 200) {
    return {{"ocs", {{"meta", {{"status", statut < 300 ? "ok" : "failure"}, {"statuscode", statut}, {"message", ""}}},
                     {"data", std::move(donnees)}}}};
}

// One status feeds both the HTTP answer and the envelope, so the two cannot disagree.
ReponseFactice ocs(nlohmann::json donnees, int statut = 200) {
    return ReponseFactice::json(statut, enveloppe(std::move(donnees), statut).dump());
}

ReponseFactice echec(int statut, std::string raison) {
    return ocs(nlohmann::json{{"error", std::move(raison)}}, statut);
}

// Splits on the raw slashes first and decodes afterwards, so an escaped slash stays inside its
// segment: "/v4/room/a%2Fb" gives v4, room, "a/b". Empty pieces are dropped, which absorbs the
// leading slash and doubled ones.
std::vector<std::string> segments(std::string_view chemin) {
    std::vector<std::string> morceaux;
    std::size_t debut = 0;
    // The bound is inclusive because a trailing slash leaves `debut` equal to the size; the piece
    // is then empty, is dropped, and the missing slash ends the loop.
    while (debut <= chemin.size()) {
        const auto fin = chemin.find('/', debut);
        const auto morceau = chemin.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
        if (!morceau.empty()) morceaux.push_back(commun::decoder_pourcentage(morceau));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return morceaux;
}

// The names of the raw query, in order.
std::vector<std::string> noms(const std::vector<commun::Paire>& paires) {
    // Repeated names are kept, so a parameter sent twice no longer equals the list a route
    // expects.
    std::vector<std::string> n;
    for (const auto& [nom, valeur] : paires) n.push_back(nom);
    return n;
}

// The first pair with this name decides, even when its value is bad. An absent name, an empty
// text, an overflow and trailing characters give the same empty result, which lets callers choose
// a default with `value_or`.
std::optional<std::int64_t> entier(const std::vector<commun::Paire>& paires, std::string_view nom) {
    for (const auto& [n, v] : paires)
        if (n == nom) {
            try {
                std::size_t fin = 0;
                const auto valeur = std::stoll(v, &fin);
                // `stoll` stops at the first character it cannot read, so without this test "12x"
                // would pass as 12.
                if (fin == v.size()) return valeur;
            } catch (...) {
            }
            return std::nullopt;
        }
    return std::nullopt;
}

// 0 stands for "no id": a missing or non-integer id ends up there, and the share route below
// leaves such items out when it looks for the oldest id.
std::int64_t id_partage(const nlohmann::json& message) {
    const auto id = message.find("id");
    return id != message.end() && id->is_number_integer() ? id->get<std::int64_t>() : 0;
}

// Shared items as the service pages them: newest first, only those older than
// `avant` when given, at most `limite`.
std::vector<nlohmann::json> page_partages(const std::vector<nlohmann::json>& tous, std::int64_t limite,
                                          std::optional<std::int64_t> avant) {
    // With ids 3, 9, 5, an `avant` of 9 and a limit of 1, the filter keeps 3 and 5, the sort puts
    // 5 first and the cut leaves 5. Items without an id count as 0, so they come after those with
    // a positive id.
    std::vector<nlohmann::json> liste;
    for (const auto& message : tous)
        if (!avant || id_partage(message) < *avant) liste.push_back(message);
    std::stable_sort(liste.begin(), liste.end(),
                     [](const nlohmann::json& a, const nlohmann::json& b) { return id_partage(a) > id_partage(b); });
    // The sign is tested before the cast, since a negative limit would turn into a huge unsigned
    // one; a negative limit therefore means no cut.
    if (limite >= 0 && liste.size() > static_cast<std::size_t>(limite)) liste.resize(static_cast<std::size_t>(limite));
    return liste;
}

// An absent parameter and one with an empty value both give "", so callers that compare with ""
// treat the two alike.
std::string texte(const std::vector<commun::Paire>& paires, std::string_view nom) {
    for (const auto& [n, v] : paires)
        if (n == nom) return v;
    return {};
}

}  // namespace

// State of one room, read and changed under `verrou_`. Rooms are held by shared pointer, so a long
// poll can keep its room while another thread removes it from `salles_`.
struct FauxTalk::Salle {
    nlohmann::json objet;
    // The order holds because ids are drawn from `prochain_id_` and appended under the same lock.
    // The history route relies on it when it walks backwards for the newest messages.
    std::vector<nlohmann::json> messages;  // ascending id
    // Set through `fixer_dernier_lu_commun` and sent as a header with non-empty histories; the
    // read route does not change it.
    std::optional<std::int64_t> dernier_lu_commun;
    // Empty until a client posts to the read route, so a test can tell "not marked" from "marked
    // at 0".
    std::optional<std::int64_t> dernier_lu;
    // Keyed by the `objectType` of the share route and filled by `ajouter_partage`. Messages
    // posted to the room are not copied here.
    std::map<std::string, std::vector<nlohmann::json>> partages;
    std::vector<nlohmann::json> participants;
    // Keyed by ids from `prochain_sondage_`, a counter separate from the message ids, so a poll
    // and a message may bear the same number.
    std::map<std::int64_t, nlohmann::json> sondages;
    std::vector<std::string> sessions;
    // Holds those who joined the call, which is not the same as being in `sessions`: joining the
    // room alone adds nothing here.
    std::map<std::string, PresenceAppel> appel;  // by session
};

// Sets default capabilities that `fixer_capacites` can replace as a whole, then sends the requests
// of its own server to `repondre`.
FauxTalk::FauxTalk(std::string login, std::string mot_de_passe)
    : login_(std::move(login)), mot_de_passe_(std::move(mot_de_passe)) {
    capacites_ = {{"capabilities",
                   {{"spreed",
                     {{"version", "21.0.0"},
                      {"features", {"chat-v2", "reactions", "threads"}},
                      {"config", {{"attachments", {{"folder", "/Talk"}}}, {"chat", {{"max-length", 32000}}}}}}}}}};
    // The handler uses `this`, which is why the destructor has to stop the server before the
    // members go away.
    definir_gestionnaire_par_defaut([this](const RequeteRecue& r) { return repondre(r); });
}

// Mounts this service on another server with the same state, credentials and faults, since the
// requests still go through `repondre`. The preview path lies outside "/ocs/" and needs its own
// route. The handlers keep `this`, so this object must live as long as `nuage` may call them.
void FauxTalk::servir_sur(FauxRulva& nuage) {
    for (const char* methode : {"GET", "POST", "PUT", "DELETE"})
        for (const char* chemin : {"/ocs/*", "/index.php/core/preview"})
            nuage.gerer(methode, chemin, [this](const RequeteRecue& r) { return repondre(r); });
}

// The order matters: raise the flag, wake the waiters, then stop the server. A handler asleep in a
// long poll or a held answer would otherwise sit out its full delay.
FauxTalk::~FauxTalk() {
    {
        // The flag changes under the lock so that it cannot slip in between a waiter's test of its
        // condition and its going to sleep, which would lose the wake-up.
        std::lock_guard verrou(verrou_);
        arret_ = true;
    }
    nouveau_.notify_all();
    arreter();
}

// The object must have a string "token", or `at` and `get` throw. A token already present gets a
// fresh room with no messages; a long poll already waiting stays on the old one.
void FauxTalk::ajouter_salle(nlohmann::json salle) {
    auto s = std::make_shared<Salle>();
    // Read before the move on the next line, which empties `salle`.
    const std::string token = salle.at("token").get<std::string>();
    s->objet = std::move(salle);
    std::lock_guard verrou(verrou_);
    salles_[token] = std::move(s);
}

// Injects a message as if someone else had written it, and wakes the long polls. The caller's "id"
// and "token" are overwritten, while an author it gives is kept. An unknown room throws from `at`.
std::int64_t FauxTalk::poster(const std::string& token, nlohmann::json message) {
    std::int64_t id = 0;
    {
        std::lock_guard verrou(verrou_);
        auto& salle = salles_.at(token);
        id = prochain_id_++;
        message["id"] = id;
        message["token"] = token;
        if (!message.contains("actorType")) message["actorType"] = "users";
        if (!message.contains("actorId")) message["actorId"] = "bea";
        salle->messages.push_back(std::move(message));
    }
    // Notified after the lock is released, so a woken long poll can take it at once.
    nouveau_.notify_all();
    return id;
}

// Wakes nobody: a long poll already waiting carries the new value in its header once a message
// ends the wait.
void FauxTalk::fixer_dernier_lu_commun(const std::string& token, std::int64_t id) {
    std::lock_guard verrou(verrou_);
    salles_.at(token)->dernier_lu_commun = id;
}

// The id is the caller's to set, as paging depends on it; none is drawn here and no room message
// is created.
void FauxTalk::ajouter_partage(const std::string& token, const std::string& genre, nlohmann::json message) {
    std::lock_guard verrou(verrou_);
    salles_.at(token)->partages[genre].push_back(std::move(message));
}

void FauxTalk::fixer_participants(const std::string& token, std::vector<nlohmann::json> participants) {
    std::lock_guard verrou(verrou_);
    salles_.at(token)->participants = std::move(participants);
}

void FauxTalk::fixer_capacites(nlohmann::json capacites) {
    std::lock_guard verrou(verrou_);
    capacites_ = std::move(capacites);
}

// The version goes up even for an identical list, so a client that sends its old ETag gets a full
// answer rather than a 304.
void FauxTalk::fixer_notifications(std::vector<nlohmann::json> notifications) {
    std::lock_guard verrou(verrou_);
    notifications_ = std::move(notifications);
    ++version_notifications_;
}

void FauxTalk::fixer_signalisation(nlohmann::json reglages) {
    std::lock_guard verrou(verrou_);
    signalisation_ = std::move(reglages);
}

// Decides whether the answer to joining a room names the session in its body. The cookie carries
// it in both cases.
void FauxTalk::donner_session(bool donner) {
    std::lock_guard verrou(verrou_);
    donner_session_ = donner;
}

// Queues a fault for a route. Faults are tried in the order they were added, so an earlier one
// that matches hides a later one until it is used up.
void FauxTalk::panne(std::string methode, std::string chemin, Panne panne, std::size_t fois) {
    std::lock_guard verrou(verrou_);
    pannes_.push_back(PanneRoute{std::move(methode), std::move(chemin), std::move(panne), fois});
}

// Drops the faults still queued; a request that has already picked up its fault finishes with it.
void FauxTalk::reparer() {
    std::lock_guard verrou(verrou_);
    pannes_.clear();
}

// Returns a copy made under the lock, so the caller can inspect it while requests go on changing
// the room.
std::vector<nlohmann::json> FauxTalk::messages(const std::string& token) const {
    std::lock_guard verrou(verrou_);
    return salles_.at(token)->messages;
}

std::optional<std::int64_t> FauxTalk::dernier_lu(const std::string& token) const {
    std::lock_guard verrou(verrou_);
    return salles_.at(token)->dernier_lu;
}

std::map<std::string, PresenceAppel> FauxTalk::appel(const std::string& token) const {
    std::lock_guard verrou(verrou_);
    return salles_.at(token)->appel;
}

std::vector<std::string> FauxTalk::sessions_actives(const std::string& token) const {
    std::lock_guard verrou(verrou_);
    return salles_.at(token)->sessions;
}

// Shortens long polls that ask for more, so a test need not wait out the client's timeout. It is
// read when a poll starts and does not affect those already waiting.
void FauxTalk::limiter_attente(std::chrono::milliseconds attente) {
    std::lock_guard verrou(verrou_);
    attente_max_ = attente;
}

// Later requests for the room get a 404. A long poll already inside it holds its own pointer and
// remains valid.
void FauxTalk::retirer_salle(const std::string& token) {
    {
        std::lock_guard verrou(verrou_);
        salles_.erase(token);
    }
    nouveau_.notify_all();
}

// Lets a test wait until a long poll is really parked: the counter rises under the lock, and the
// poll gives up that lock only by going to sleep.
std::size_t FauxTalk::attentes_en_cours() const {
    std::lock_guard verrou(verrou_);
    return attentes_;
}

// Picks the fault for this request, if there is one, and either answers in its place or spoils the
// answer of `router`. The fault is copied out and the lock released first, because `router` takes
// `verrou_` itself.
ReponseFactice FauxTalk::repondre(const RequeteRecue& r) {
    // The fault of this route, if any.
    std::optional<Panne> panne;
    {
        std::lock_guard verrou(verrou_);
        for (auto it = pannes_.begin(); it != pannes_.end(); ++it) {
            if (it->methode != r.methode || !route_correspond(it->chemin, r.chemin)) continue;
            panne = it->panne;
            // A fault set for 2 times goes to 1, then to 0 and is removed. One set for 0 does not
            // land on zero here and stays until `reparer`. Erasing invalidates `it`, so the loop
            // must end right after.
            if (--it->restant == 0) pannes_.erase(it);
            break;
        }
    }
    if (!panne) return router(r);
    ReponseFactice reponse;
    switch (panne->genre) {
    case Panne::Genre::Statut:
        // Without a body of its own, the fault still answers with a well-formed envelope, with
        // null data.
        reponse = ReponseFactice::json(panne->statut, panne->corps.empty()
                                                          ? enveloppe(nullptr, panne->statut).dump()
                                                          : panne->corps);
        reponse.en_tetes = panne->en_tetes;
        break;
    case Panne::Genre::Coupure:
        reponse = ReponseFactice::coupure();
        break;
    // The request takes effect before the connection is cut: a posted message is stored although
    // its sender sees a failure. With Coupure, by contrast, `router` is not run and nothing
    // changes.
    case Panne::Genre::CoupureApres:
        (void)router(r);
        reponse = ReponseFactice::coupure();
        break;
    case Panne::Genre::TenueApres: {
        (void)router(r);
        // Locked after `router` has returned and released the mutex. The condition tests `arret_`
        // alone, so messages arriving in the meantime wake this wait without ending it.
        std::unique_lock verrou(verrou_);
        (void)nouveau_.wait_for(verrou, panne->delai, [&] { return arret_; });
        // The delay has just been spent here; left in place, it would be handed to the response
        // again after the switch.
        panne->delai = std::chrono::milliseconds(0);
        reponse = ReponseFactice::coupure();
        break;
    }
    case Panne::Genre::CorpsCoupe:
        reponse = router(r);
        // The length is recorded before the cut: a body of 100 bytes is announced as 100 while 50
        // are sent, as when a transfer breaks off.
        reponse.longueur_annoncee = reponse.corps.size();
        reponse.corps.resize(reponse.corps.size() / 2);
        break;
    case Panne::Genre::NonJson:
        // A success status with a page instead of JSON, so a client that looks at the status alone
        // is caught out. `router` is not run.
        reponse = ReponseFactice::texte(200, "<html><body>Maintenance</body></html>");
        reponse.type = "text/html";
        break;
    case Panne::Genre::Suite:
        reponse = router(r);
        // The answer stays valid JSON up to its end and then goes on, which a parser that stops
        // after the first value would miss.
        reponse.corps += " x";
        break;
    case Panne::Genre::Utf8Invalide:
        // The byte 0xFF cannot occur in UTF-8, so the text has the shape of JSON but is not valid
        // in its encoding.
        reponse = ReponseFactice::json(200, "{\"ocs\":{\"data\":\"\xFF\"}}");
        break;
    }
    reponse.delai = panne->delai;
    return reponse;
}

// Checks the headers and the body, then tries the routes in turn; the first whose path and method
// match answers. Requests with the wrong shape are refused rather than tolerated, so a client's
// mistake shows up in the test. A route that takes a path but not its method falls through to the
// last 404.
ReponseFactice FauxTalk::router(const RequeteRecue& r) {
    // Every request: the app password, the OCS header, JSON only with a body.
    const std::string attendu = "Basic " + commun::encoder_base64(login_ + ":" + mot_de_passe_);
    // `en_tete` gives an optional, and an empty one differs from the expected text, so a missing
    // header is refused like a wrong one.
    if (r.en_tete("Authorization") != attendu) return echec(401, "identifiants refusés");
    if (r.en_tete("OCS-APIRequest") != "true") return echec(400, "OCS-APIRequest manquant");
    // A request without a body keeps this empty object, so the tests for required fields below
    // work without a special case.
    nlohmann::json corps = nlohmann::json::object();
    if (!r.corps.empty()) {
        if (r.en_tete("Content-Type") != "application/json") return echec(400, "corps sans JSON");
        // The last argument turns exceptions off: bad JSON comes back as a discarded value. Arrays
        // and scalars are refused too, because `value` throws on anything but an object.
        corps = nlohmann::json::parse(r.corps, nullptr, false);
        if (corps.is_discarded() || !corps.is_object()) return echec(400, "corps illisible");
    }
    const auto requete = commun::analyser_formulaire(r.requete);
    const auto noms_recus = noms(requete);
    // Compares the parameter names strictly, with their order and number: an extra, missing or
    // moved parameter makes the route refuse the request. The values are not looked at here.
    auto requete_est = [&](std::initializer_list<std::string> attendus) {
        return noms_recus == std::vector<std::string>(attendus);
    };
    const auto inattendue = [] { return echec(400, "requête inattendue"); };
    const std::string& m = r.methode;

    // The cloud's own paths.
    if (r.chemin == "/ocs/v2.php/cloud/capabilities" && m == "GET") {
        // The routes up to the preview lock for themselves, as the lock for the remaining routes
        // is taken further down.
        std::lock_guard verrou(verrou_);
        return ocs(capacites_);
    }
    if (r.chemin == "/ocs/v2.php/apps/notifications/api/v2/notifications" && m == "GET") {
        std::lock_guard verrou(verrou_);
        // Version 3 gives the text "n3" with the quotes included, since an ETag is a quoted
        // string.
        const std::string etag = "\"n" + std::to_string(version_notifications_) + "\"";
        if (r.en_tete("If-None-Match") == etag) {
            ReponseFactice pas_change = ReponseFactice::json(304, "");
            pas_change.en_tetes = {{"ETag", etag}};
            return pas_change;
        }
        // An empty list is answered with 204 and no envelope. The ETag is still sent, so the next
        // request can get a 304.
        ReponseFactice reponse = notifications_.empty() ? ReponseFactice::json(204, "") : ocs(notifications_);
        reponse.en_tetes = {{"ETag", etag}};
        return reponse;
    }
    if (r.chemin == "/ocs/v2.php/apps/files_sharing/api/v1/shares" && m == "POST") {
        // `shareType` must be 10, and `shareWith` is then looked up as a room token.
        if (!corps.contains("path") || corps.value("shareType", 0) != 10) return inattendue();
        std::lock_guard verrou(verrou_);
        auto salle = salles_.find(corps.value("shareWith", ""));
        if (salle == salles_.end()) return echec(404, "salle inconnue");
        // As the service posts it: the file's rich parameter, and the kind its
        // metadata (a JSON text) asks for.
        std::string chemin = corps["path"].is_string() ? corps["path"].get<std::string>() : "";
        while (chemin.starts_with('/')) chemin.erase(0, 1);
        // Without a slash `rfind` gives npos, and adding 1 wraps to 0, so the whole path is the
        // name. "Talk/a.b.pdf" gives "a.b.pdf".
        const std::string nom = chemin.substr(chemin.rfind('/') + 1);
        // The part after the last dot, "pdf" for "a.b.pdf". Without a dot it is empty, misses the
        // table and ends as "application/octet-stream"; so does "PDF", as the lookup is
        // case-sensitive.
        const std::string extension = nom.find('.') == std::string::npos ? "" : nom.substr(nom.rfind('.') + 1);
        static const std::map<std::string, std::string> types = {
            {"txt", "text/plain"}, {"pdf", "application/pdf"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
            {"webm", "audio/webm"}, {"ogg", "audio/ogg"}, {"m4a", "audio/mp4"}};
        const auto type = types.find(extension);
        nlohmann::json meta = corps.value("talkMetaData", nlohmann::json());
        // Parsed without exceptions: unreadable metadata becomes a discarded value, which is not
        // an object, and the kind falls back to "comment".
        if (meta.is_string()) meta = nlohmann::json::parse(meta.get<std::string>(), nullptr, false);
        const std::string genre = meta.is_object() ? meta.value("messageType", "comment") : "comment";
        // Drawn under the lock taken above and held until the message is appended, which keeps the
        // room's ids ascending.
        const std::int64_t id = prochain_id_++;
        nlohmann::json message = {{"id", id},
                                  {"token", salle->first},
                                  {"actorType", "users"},
                                  {"actorId", login_},
                                  {"actorDisplayName", "Ana"},
                                  {"timestamp", 1'797'000'000},
                                  {"message", "{file}"},
                                  {"messageType", genre},
                                  {"isReplyable", true},
                                  {"markdown", true},
                                  {"referenceId", corps.value("referenceId", "")},
                                  {"messageParameters",
                                   {{"file",
                                     {{"type", "file"},
                                      {"id", "f" + std::to_string(id)},
                                      {"name", nom},
                                      {"path", chemin},
                                      {"mimetype", type == types.end() ? "application/octet-stream" : type->second}}}}}};
        salle->second->messages.push_back(message);
        nouveau_.notify_all();
        return ocs(nlohmann::json::object());
    }
    if (r.chemin == "/index.php/core/preview" && m == "GET") {
        if (!requete_est({"fileId", "x", "y", "a"})) return inattendue();
        const std::string id = texte(requete, "fileId");
        // A file id beginning with "sans" plays a file that has no preview.
        if (id.starts_with("sans")) return ReponseFactice::texte(404, "");
        // "png…" files have a real picture (160 × 120, #d9468f) that a window can draw.
        static const std::string carre = [] {
            // Decoded once, on the first preview request; the initialisation of a local static is
            // thread-safe, so requests may run side by side.
            auto o = commun::decoder_base64(
                "iVBORw0KGgoAAAANSUhEUgAAAKAAAAB4CAIAAAD6wG44AAAAzklEQVR42u3RAQ0AAAjDsKvDHvpwg4+nyRSsuVkVFwsAC7AAC7AAC7AA"
                "AxZgARZgARZgAQYswAIswAIswAIswIAFWIAFWIAFWIABC7AAC7AAC7AAAxZgARZgARZgARZgwAIswAIswAIswIAFWIAF"
                "WIAFWIABuwBYgAVYgAVYgAUYsAALsAALsAALMGABFmABFmABFmABBizAAizAAizAAgxYgAVYgAVYgAUYsAALsAALsAAL"
                "sAADFmABFmABFmABBizAAizAAizAAgzYheYefd4BY6LNrgcAAAAASUVORK5CYII=");
            return std::string(o->begin(), o->end());
        }();
        // Other files get a text naming them, "IMGf7" for f7, so a test can tell which preview it
        // received, although the type still says PNG.
        ReponseFactice image = ReponseFactice::texte(200, id.starts_with("png") ? carre : "IMG" + id);
        image.type = "image/png";
        return image;
    }

    if (!r.chemin.starts_with(api)) return echec(404, "chemin inconnu");
    const auto s = segments(std::string_view(r.chemin).substr(api.size()));
    // A "*" stands for exactly one segment and the lengths must agree: v4, room, * matches
    // "v4/room/abc" but not "v4/room/abc/notify". Longer routes are thus not caught by shorter
    // patterns tested before them.
    auto est = [&](std::initializer_list<std::string_view> motif) {
        if (s.size() != motif.size()) return false;
        std::size_t i = 0;
        for (auto morceau : motif) {
            if (morceau != "*" && s[i] != morceau) return false;
            ++i;
        }
        return true;
    };

    // Held until the answer is built, so a route sees and changes a consistent state. It is a
    // `unique_lock` because the long poll has to release it while it waits.
    std::unique_lock verrou(verrou_);
    // Rooms.
    if (est({"v4", "room"})) {
        if (m == "GET") {
            // Compares the raw query, value included, so another value or a further parameter is
            // refused.
            if (r.requete != "noStatusUpdate=1") return inattendue();
            nlohmann::json liste = nlohmann::json::array();
            for (const auto& [token, salle] : salles_) {
                // The last message is added to a copy; the stored object stays free of it and
                // cannot hold an outdated one.
                nlohmann::json objet = salle->objet;
                if (!salle->messages.empty()) objet["lastMessage"] = salle->messages.back();
                liste.push_back(std::move(objet));
            }
            return ocs(liste);
        }
        if (m == "POST") {
            const auto type = corps.value("roomType", 0);
            std::string token;
            // Tokens are predictable for tests: a named room created when three exist is "g4", and
            // one that invites u1 is "du1". A `roomType` without its matching field is refused.
            if (type == 2 && corps.contains("roomName")) token = "g" + std::to_string(salles_.size() + 1);
            else if (type == 1 && corps.contains("invite")) token = "d" + corps["invite"].get<std::string>();
            else return inattendue();
            auto salle = std::make_shared<Salle>();
            salle->objet = {{"token", token},
                            {"type", type},
                            {"name", type == 2 ? corps["roomName"] : corps["invite"]},
                            {"displayName", type == 2 ? corps["roomName"] : corps["invite"]},
                            {"participantType", 1}};
            salles_[token] = salle;
            // A named room answers 201, a room by invitation 200.
            return ocs(salle->objet, type == 2 ? 201 : 200);
        }
    }
    if (s.size() >= 3 && s[0] == "v4" && (s[1] == "room" || s[1] == "call")) {
        // An unknown room is answered with 404 before the method and body are examined. The
        // reference taken next stays valid because the lock is held for as long as it is used.
        auto trouvee = salles_.find(s[2]);
        if (trouvee == salles_.end()) return echec(404, "salle inconnue");
        Salle& salle = *trouvee->second;
        if (est({"v4", "room", "*"}) && m == "GET") return ocs(salle.objet);
        if (est({"v4", "room", "*", "participants"})) {
            if (m == "GET") return ocs(salle.participants);
            if (m == "POST") {
                if (corps.value("source", "") != "users" || !corps.contains("newParticipant")) return inattendue();
                const std::string uid = corps["newParticipant"].get<std::string>();
                // A user id beginning with "inconnu" plays an account that does not exist.
                if (uid.starts_with("inconnu")) return echec(404, "utilisateur inconnu");
                salle.participants.push_back({{"actorType", "users"}, {"actorId", uid}, {"participantType", 3}});
                return ocs(nlohmann::json::array());
            }
        }
        if (est({"v4", "room", "*", "participants", "self"}) && m == "DELETE") {
            // Leaving removes the whole room from the fake, not just one participant. `salle`
            // refers to nothing afterwards, so the route must return without touching it.
            salles_.erase(trouvee);
            return ocs(nlohmann::json::array());
        }
        if (est({"v4", "room", "*", "participants", "active"})) {
            if (m == "POST") {
                // The counter is shared by the rooms, so a session name does not come back: the
                // fourth join, in room abc, gives "session-abc-4".
                const std::string session = "session-" + s[2] + "-" + std::to_string(++numero_session_);
                salle.sessions.push_back(session);
                // The body names the session only if `donner_session_` is set and otherwise names
                // the room. The call routes below read the session from the cookie, not from this
                // body.
                ReponseFactice reponse =
                    ocs(donner_session_ ? nlohmann::json{{"sessionId", session}} : nlohmann::json{{"token", s[2]}});
                reponse.en_tetes = {{"Set-Cookie", "nc_talk_" + s[2] + "=" + session + "; Path=/; HttpOnly"}};
                return reponse;
            }
            if (m == "DELETE") {
                // Empties the list of sessions for the room, whoever they belong to; the call's
                // own list is left alone.
                salle.sessions.clear();
                return ocs(nlohmann::json::array());
            }
        }
        if ((est({"v4", "room", "*", "favorite"}) || est({"v4", "room", "*", "archive"})) &&
            (m == "POST" || m == "DELETE")) {
            // POST sets the flag and DELETE clears it; the fourth segment chooses which of the two
            // flags.
            salle.objet[s[3] == "favorite" ? "isFavorite" : "isArchived"] = m == "POST";
            return ocs(nlohmann::json::array());
        }
        if (est({"v4", "room", "*", "notify"}) && m == "POST") {
            if (!corps.contains("level")) return inattendue();
            salle.objet["notificationLevel"] = corps["level"];
            return ocs(nlohmann::json::array());
        }
        if (est({"v4", "call", "*"})) {
            // The call's participant is named by the cookie of its room session.
            const std::string cookie = r.en_tete("Cookie").value_or("");
            const std::string prefixe = "nc_talk_" + s[2] + "=";
            const auto ou = cookie.find(prefixe);
            // From "a=1; nc_talk_abc=session-abc-4; b=2" this takes "session-abc-4". When no
            // semicolon follows, `find` gives npos; the length is then huge and `substr` stops at
            // the end of the text.
            const std::string session =
                ou == std::string::npos ? "" : cookie.substr(ou + prefixe.size(), cookie.find(';', ou) - ou - prefixe.size());
            if (m == "GET") {
                nlohmann::json liste = nlohmann::json::array();
                for (const auto& [id, presence] : salle.appel)
                    liste.push_back({{"sessionId", id}, {"inCall", presence.drapeaux}});
                return ocs(liste);
            }
            // Placed after GET on purpose: listing the call needs no session, while joining,
            // changing and leaving do.
            if (session.empty()) return echec(404, "pas de session dans la salle");
            if (m == "POST") {
                if (!corps.contains("flags") || !corps.contains("silent")) return inattendue();
                // Assigning by key means that joining twice replaces the flags instead of adding a
                // second entry. "silent" is required but not stored.
                salle.appel[session] = PresenceAppel{session, corps["flags"].get<std::int64_t>()};
                return ocs(nlohmann::json::array());
            }
            if (m == "PUT") {
                // The size test refuses an update that sends other fields along with the flags.
                if (!corps.contains("flags") || corps.size() != 1) return inattendue();
                auto present = salle.appel.find(session);
                // Flags can be changed only after a POST has joined the call with this session.
                if (present == salle.appel.end()) return echec(400, "pas dans l'appel");
                present->second.drapeaux = corps["flags"].get<std::int64_t>();
                return ocs(nlohmann::json::array());
            }
            if (m == "DELETE") {
                // Erasing an absent session does nothing, so leaving twice succeeds.
                salle.appel.erase(session);
                return ocs(nlohmann::json::array());
            }
        }
    }
    if (est({"v3", "signaling", "settings"}) && m == "GET") {
        // The room comes in the query here, not in the path, so this route stays outside the block
        // that looks it up from the third segment.
        if (!requete_est({"token"})) return inattendue();
        if (!salles_.contains(texte(requete, "token"))) return echec(404, "salle inconnue");
        return ocs(signalisation_);
    }

    // Chat.
    if (s.size() >= 3 && s[0] == "v1" && (s[1] == "chat" || s[1] == "reaction" || s[1] == "poll")) {
        auto trouvee = salles_.find(s[2]);
        if (trouvee == salles_.end()) return echec(404, "salle inconnue");
        const std::string token = s[2];
        auto garde = trouvee->second;  // kept alive while a long poll waits
        Salle& salle = *garde;
        // Finds a message by comparing its id as text, since the path gives text; a segment such
        // as "read" simply finds nothing. The pointer leads into `salle.messages`: appending a
        // message may move the elements, so it must not be used after a `push_back`.
        auto message_n = [&](const std::string& id) -> nlohmann::json* {
            for (auto& message : salle.messages)
                if (std::to_string(message.value("id", std::int64_t{0})) == id) return &message;
            return nullptr;
        };
        // Answers a list in the order given, or 304 if it is empty. The header names the last
        // item: the newest in an ascending long poll, the oldest in a descending history. Either
        // way it is where the client goes on in the same direction.
        auto historique = [&](std::vector<nlohmann::json> liste) {
            if (liste.empty()) return ReponseFactice::json(304, "");
            ReponseFactice reponse = ocs(liste);
            reponse.en_tetes.emplace_back("X-Chat-Last-Given", std::to_string(liste.back().value("id", std::int64_t{0})));
            if (salle.dernier_lu_commun)
                reponse.en_tetes.emplace_back("X-Chat-Last-Common-Read", std::to_string(*salle.dernier_lu_commun));
            return reponse;
        };
        if (est({"v1", "chat", "*"}) && m == "GET") {
            if (texte(requete, "lookIntoFuture") == "1") {
                if (!requete_est({"lookIntoFuture", "lastKnownMessageId", "timeout", "limit", "setReadMarker",
                                  "markNotificationsAsRead", "includeLastKnown"}))
                    return inattendue();
                const std::int64_t dernier = entier(requete, "lastKnownMessageId").value_or(0);
                // The client's timeout is in seconds, 30 if missing or unreadable, before the
                // test's own cap is applied.
                std::chrono::milliseconds attente = std::chrono::seconds(entier(requete, "timeout").value_or(30));
                if (attente_max_) attente = std::min(attente, *attente_max_);
                // Run again at each wake-up, because the message list may have changed while the
                // lock was released.
                auto nouveaux = [&] {
                    std::vector<nlohmann::json> liste;
                    for (const auto& message : salle.messages)
                        if (message.value("id", std::int64_t{0}) > dernier) liste.push_back(message);
                    return liste;
                };
                ++attentes_;
                // Returns at once if newer messages are already there. The condition variable is
                // shared by the rooms, so a message elsewhere wakes this poll too, and the test
                // sends it back to sleep. On timeout or shutdown the list may be empty, which
                // gives a 304.
                nouveau_.wait_for(verrou, attente, [&] { return arret_ || !nouveaux().empty(); });
                --attentes_;
                auto liste = nouveaux();
                // Keeps the 100 oldest, so nothing is skipped: with 250 waiting, a client
                // following the header gets 100, 100, then 50.
                if (liste.size() > 100) liste.resize(100);
                return historique(std::move(liste));
            }
            const bool fil = texte(requete, "threadId") != "";
            // The optional names are appended in the order the client must send them, the thread
            // before the last known message.
            std::vector<std::string> attendus = {"lookIntoFuture", "limit", "setReadMarker", "markNotificationsAsRead"};
            if (fil) attendus.push_back("threadId");
            if (texte(requete, "lastKnownMessageId") != "") attendus.push_back("lastKnownMessageId");
            if (noms_recus != attendus || texte(requete, "lookIntoFuture") != "0") return inattendue();
            const auto limite = static_cast<std::size_t>(entier(requete, "limit").value_or(100));
            const auto avant = entier(requete, "lastKnownMessageId");
            const auto numero_fil = entier(requete, "threadId");
            std::vector<nlohmann::json> liste;  // newest first
            for (auto it = salle.messages.rbegin(); it != salle.messages.rend() && liste.size() < limite; ++it) {
                // The bound itself is excluded, so pages do not overlap. With ids 1 to 5, a bound
                // of 4 and a limit of 2, the answer is 3, 2 and the header says 2, the bound for
                // the next page.
                if (avant && it->value("id", std::int64_t{0}) >= *avant) continue;
                // A message without a thread counts as thread 0 and so stays out of the others.
                if (fil && it->value("threadId", std::int64_t{0}) != *numero_fil) continue;
                liste.push_back(*it);
            }
            return historique(std::move(liste));
        }
        if (est({"v1", "chat", "*"}) && m == "POST") {
            if (!corps.contains("message") || !corps.contains("referenceId")) return inattendue();
            // The client's `referenceId` is stored and sent back, so it can match this message
            // with the one it sent.
            nlohmann::json message = {{"id", prochain_id_++},      {"token", token},
                                      {"actorType", "users"},      {"actorId", login_},
                                      {"actorDisplayName", "Ana"}, {"message", corps["message"]},
                                      {"referenceId", corps["referenceId"]}, {"timestamp", 1'797'000'000},
                                      {"messageType", "comment"}, {"isReplyable", true}, {"markdown", true}};
            // The parent is copied as it is now, and later edits do not reach the copy. A reply to
            // an unknown id is still posted, without a parent.
            if (corps.contains("replyTo"))
                if (auto* parent = message_n(std::to_string(corps["replyTo"].get<std::int64_t>())))
                    message["parent"] = *parent;
            // The comma joins two assignments under one `if`: a message given a thread is also
            // marked as belonging to one.
            if (corps.contains("threadId")) message["threadId"] = corps["threadId"], message["isThread"] = true;
            if (corps.contains("threadTitle")) message["threadTitle"] = corps["threadTitle"], message["isThread"] = true;
            salle.messages.push_back(message);
            nouveau_.notify_all();
            return ocs(message, 201);
        }
        if (est({"v1", "chat", "*", "read"}) && m == "POST") {
            if (!corps.contains("lastReadMessage")) return inattendue();
            // Stored as given, even if lower than before, and read back through `dernier_lu`.
            salle.dernier_lu = corps["lastReadMessage"].get<std::int64_t>();
            return ocs(nlohmann::json::array());
        }
        if (est({"v1", "chat", "*", "mentions"}) && m == "GET") {
            if (!requete_est({"search", "limit", "includeStatus"})) return inattendue();
            const std::string recherche = texte(requete, "search");
            nlohmann::json liste = nlohmann::json::array();
            for (const auto& p : salle.participants) {
                const std::string id = p.value("actorId", "");
                // A case-sensitive search anywhere in the id; an empty search finds every
                // participant. The display name is not searched, and the id replaces it as label
                // when it is missing.
                if (id.find(recherche) != std::string::npos)
                    liste.push_back({{"id", id}, {"label", p.value("displayName", id)}, {"source", "users"}, {"mentionId", id}});
            }
            return ocs(liste);
        }
        if (est({"v1", "chat", "*", "share"}) && m == "GET") {
            const bool plus = texte(requete, "lastKnownMessageId") != "";
            if (!(plus ? requete_est({"objectType", "limit", "lastKnownMessageId"}) : requete_est({"objectType", "limit"})))
                return inattendue();
            // A page: the newest items older than lastKnownMessageId, at most limit of them.
            const auto liste = page_partages(salle.partages[texte(requete, "objectType")], entier(requete, "limit").value_or(100),
                                             entier(requete, "lastKnownMessageId"));
            // Object keys sort as text, "10" before "9", so the page loses its order here; the
            // header below tells the client where to go on.
            nlohmann::json objet = nlohmann::json::object();  // keyed by id, as the service does
            for (const auto& message : liste) objet[std::to_string(id_partage(message))] = message;
            // An empty page is an array and a filled one an object, so a client has to accept
            // both.
            ReponseFactice reponse = ocs(liste.empty() ? nlohmann::json::array() : objet);
            // The oldest id given, where the next page starts (an item without an id gives none).
            std::int64_t plus_ancien = 0;
            for (const auto& message : liste)
                if (const auto id = id_partage(message); id > 0 && (plus_ancien == 0 || id < plus_ancien)) plus_ancien = id;
            if (plus_ancien > 0) reponse.en_tetes.emplace_back("X-Chat-Last-Given", std::to_string(plus_ancien));
            return reponse;
        }
        if (est({"v1", "chat", "*", "share", "overview"}) && m == "GET") {
            if (!requete_est({"limit"})) return inattendue();
            nlohmann::json objet = nlohmann::json::object();
            // Each kind is cut on its own, to 7 items if the limit cannot be read, and there is no
            // older page to ask for here.
            for (const auto& [genre, liste] : salle.partages)
                objet[genre] = page_partages(liste, entier(requete, "limit").value_or(7), std::nullopt);
            return ocs(objet.empty() ? nlohmann::json::array() : objet);
        }
        // This pattern also has the shape of the read, mentions and share routes; they are told
        // apart by their methods, POST and GET.
        if (est({"v1", "chat", "*", "*"}) && (m == "PUT" || m == "DELETE")) {
            auto* message = message_n(s[3]);
            if (message == nullptr) return echec(404, "message inconnu");
            if (m == "PUT") {
                if (!corps.contains("message")) return inattendue();
                (*message)["message"] = corps["message"];
                (*message)["lastEditTimestamp"] = 1'797'000'100;
                // As the service does: a system message that carries the edited message.
                nlohmann::json systeme = {{"id", prochain_id_++}, {"token", token}, {"systemMessage", "message_edited"},
                                          {"actorType", "users"}, {"actorId", login_}, {"parent", *message}};
                // The parent was copied into `systeme` first, because this call may move the
                // messages and leave `message` dangling.
                salle.messages.push_back(systeme);
                nouveau_.notify_all();
                return ocs(systeme);
            }
            (*message)["message"] = "Message deleted by you";
            (*message)["messageType"] = "comment_deleted";
            // A deleted message keeps its place and its id, with its text and kind replaced.
            // Clients in a long poll hear of it through this new entry, as its id is higher than
            // those they know.
            nlohmann::json systeme = {{"id", prochain_id_++}, {"token", token}, {"systemMessage", "message_deleted"},
                                      {"parent", *message}};
            salle.messages.push_back(systeme);
            nouveau_.notify_all();
            return ocs(systeme);
        }
        if ((est({"v1", "chat", "*", "*", "pin"}) || est({"v1", "chat", "*", "*", "pin", "self"}))) {
            auto* message = message_n(s[3]);
            if (message == nullptr) return echec(404, "message inconnu");
            // Five segments concern the pin itself, six, ending in "self", just its display. Only
            // the first form accepts POST; a POST on the other falls through to the last 404.
            if (m == "POST" && s.size() == 5) {
                (*message)["metaData"] = {{"pinnedBy", login_}, {"pinnedUntil", corps.value("pinUntil", 0)}};
                salle.objet["lastPinnedId"] = (*message)["id"];
                return ocs(*message);
            }
            if (m == "DELETE") {
                // Unpinning removes the metadata from the message, whereas hiding leaves it there
                // and notes the id on the room.
                if (s.size() == 5) message->erase("metaData");
                else salle.objet["hiddenPinnedId"] = (*message)["id"];
                return ocs(nlohmann::json::array());
            }
        }
        if (est({"v1", "reaction", "*", "*"}) && (m == "POST" || m == "DELETE")) {
            auto* message = message_n(s[3]);
            if (message == nullptr) return echec(404, "message inconnu");
            std::string emoji;
            if (m == "POST") {
                // The emoji comes in the body for POST and in the query for DELETE; sending it in
                // the other place is refused.
                if (!r.requete.empty() || !corps.contains("reaction")) return inattendue();
                emoji = corps["reaction"].get<std::string>();
            } else {
                if (!requete_est({"reaction"}) || !r.corps.empty()) return inattendue();
                emoji = texte(requete, "reaction");
            }
            // The subscript creates a null entry if there is none, hence the test that follows.
            // The reference survives the insertion of "reactionsSelf" below, since
            // `nlohmann::json` keeps its objects in a `std::map`.
            auto& reactions = (*message)["reactions"];
            if (!reactions.is_object()) reactions = nlohmann::json::object();
            auto& miennes = (*message)["reactionsSelf"];
            if (!miennes.is_array()) miennes = nlohmann::json::array();
            const auto mienne = std::find(miennes.begin(), miennes.end(), emoji);
            // Repeating a request does not change the count: from 2, a first POST gives 3 and a
            // second leaves 3, because the emoji is already among one's own. A DELETE then gives
            // 2, and another changes nothing.
            if (m == "POST" && mienne == miennes.end()) {
                reactions[emoji] = reactions.value(emoji, std::int64_t{0}) + 1;
                miennes.push_back(emoji);
            } else if (m == "DELETE" && mienne != miennes.end()) {
                miennes.erase(mienne);
                // The service lists only the emojis someone still gave.
                if (const auto n = reactions.value(emoji, std::int64_t{1}) - 1; n > 0) reactions[emoji] = n;
                else reactions.erase(emoji);
            }
            // A copy is needed: `reactions` refers into a message of the list, and the next
            // `push_back` may move that list.
            const nlohmann::json reponse = reactions;
            // As the service does: a system message that carries the message and its reactions.
            salle.messages.push_back({{"id", prochain_id_++}, {"token", token},
                                      {"systemMessage", m == "POST" ? "reaction" : "reaction_revoked"},
                                      {"actorType", "users"}, {"actorId", login_}, {"parent", *message}});
            nouveau_.notify_all();
            return ocs(reponse);
        }
        if (est({"v1", "poll", "*"}) && m == "POST") {
            for (const char* nom : {"maxVotes", "options", "question", "resultMode"})
                if (!corps.contains(nom)) return inattendue();
            const std::int64_t id = prochain_sondage_++;
            nlohmann::json sondage = {{"id", id},           {"question", corps["question"]},
                                      {"options", corps["options"]}, {"votes", nlohmann::json::object()},
                                      {"status", 0},         {"resultMode", corps["resultMode"]},
                                      {"maxVotes", corps["maxVotes"]}, {"votedSelf", nlohmann::json::array()},
                                      {"numVoters", 0},      {"actorType", "users"}, {"actorId", login_}};
            // The room keeps its own copy, which votes and closing change later; `sondage` still
            // serves for the announcement and the answer.
            salle.sondages[id] = sondage;
            // The service announces a new poll in the room as a message naming it.
            salle.messages.push_back({{"id", prochain_id_++},
                                      {"token", token},
                                      {"actorType", "users"},
                                      {"actorId", login_},
                                      {"actorDisplayName", "Ana"},
                                      {"message", "{object}"},
                                      {"messageParameters",
                                       {{"object", {{"type", "talk-poll"}, {"id", std::to_string(id)}, {"name", corps["question"]}}}}},
                                      {"timestamp", 1'797'000'000},
                                      {"messageType", "comment"},
                                      {"isReplyable", true},
                                      {"markdown", true}});
            // Long polls are woken for the announcement, whose parameter gives the poll's id as
            // text; its message id comes from the other counter.
            nouveau_.notify_all();
            return ocs(sondage, 201);
        }
        if (est({"v1", "poll", "*", "*"})) {
            std::int64_t id = 0;
            try {
                // A segment that is not a number, or is too large, throws and is answered like an
                // unknown poll.
                id = std::stoll(s[3]);
            } catch (...) {
                return echec(404, "sondage inconnu");
            }
            auto sondage = salle.sondages.find(id);
            if (sondage == salle.sondages.end()) return echec(404, "sondage inconnu");
            // A reference, so the votes and the closing below change the stored poll and not a
            // copy.
            nlohmann::json& p = sondage->second;
            if (m == "GET") return ocs(p);
            if (m == "DELETE") {
                // Closing changes the status and keeps the poll, so its results can still be read.
                p["status"] = 1;
                return ocs(p);
            }
            if (m == "POST") {
                if (!corps.contains("optionIds") || !corps["optionIds"].is_array()) return inattendue();
                for (const auto& choix : corps["optionIds"]) {
                    // The key is created as null on the first vote, which counts as 0. Choosing 0
                    // and 2 in a new poll gives "option-0" and "option-2" one vote each, while
                    // `numVoters` rises by one for the ballot.
                    auto& compte = p["votes"]["option-" + std::to_string(choix.get<std::int64_t>())];
                    compte = (compte.is_number() ? compte.get<std::int64_t>() : 0) + 1;
                }
                p["votedSelf"] = corps["optionIds"];
                p["numVoters"] = p["numVoters"].get<std::int64_t>() + 1;
                return ocs(p);
            }
        }
    }
    // Reached by unknown paths and by known ones with a method they do not take, so an unexpected
    // call fails visibly.
    return echec(404, "route inconnue");
}

}  // namespace foliens::essais
