/*
 * Plays the server side of an online vote from memory, so that client code can be tested over real
 * HTTP. The constructor makes a fresh P-256 key and routes the POST requests below chemin_ to
 * repondre, which checks the body, finds the voter, gives a scripted answer if one is queued, and
 * otherwise plays the call. A voter is known by token until verifier/ hands out the pass that
 * deposer/ then asks for. Requests run on server threads while the test changes voters, scripts
 * and answers, so verrou_ guards that state.
 */
#include "foliens/essais/faux_vote.hpp"

#include <foliens/commun/base64.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/texte.hpp>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <iostream>

namespace foliens::essais {

using nlohmann::json;

struct FauxVote::Cle {
    EVP_PKEY* cle = nullptr;
    ~Cle() { EVP_PKEY_free(cle); }
};

namespace {

ReponseFactice refus(int statut, std::string texte) {
    return ReponseFactice::json(statut, json{{"erreur", std::move(texte)}}.dump());
}

// Gives "" for a member that is missing or not a string, so an odd body never raises the JSON
// library's type exception.
std::string texte(const json& objet, const char* nom) {
    auto it = objet.find(nom);
    return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

FauxVote::FauxVote(std::string chemin) : chemin_(std::move(chemin)), cle_(std::make_unique<Cle>()) {
    cle_->cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!cle_->cle) {
        std::cerr << "FauxVote : clé P-256 impossible\n";
        std::abort();
    }
    gerer("POST", chemin_ + "/*", [this](const RequeteRecue& r) { return repondre(r); });
}

// The route's handler captures this, so the server must stop while the voters, scripts and lock it
// uses still exist.
FauxVote::~FauxVote() { arreter(); }

std::string FauxVote::adresse() const { return url_base() + chemin_; }

void FauxVote::ajouter_electeur(ElecteurFaux electeur) {
    std::lock_guard garde(verrou_);
    std::string jeton = electeur.jeton;
    electeurs_[jeton] = std::move(electeur);
}

void FauxVote::scripter_pour(const std::string& jeton, const std::string& chemin, ReponseFactice reponse,
                             std::size_t fois) {
    std::lock_guard garde(verrou_);
    // The key's second part is the call as repondre cuts it, such as "etat/", without chemin_.
    // Answers queue behind those already waiting.
    auto& file = scripts_[{jeton, chemin}];
    file.insert(file.end(), fois, reponse);
}

void FauxVote::couper_les_depots(bool couper) {
    repondre_aux_depots(couper ? std::optional(ReponseFactice::coupure()) : std::nullopt);
}

// Replaces the answer to deposits that were accepted, and nullopt brings the normal one back. The
// ballot is recorded all the same, which lets a test lose the answer but not the vote.
void FauxVote::repondre_aux_depots(std::optional<ReponseFactice> reponse) {
    std::lock_guard garde(verrou_);
    apres_depot_ = std::move(reponse);
}

std::vector<DepotFaux> FauxVote::depots() const {
    std::lock_guard garde(verrou_);
    return depots_;
}

std::string FauxVote::cle_publique() const {
    // An uncompressed P-256 point takes 1 + 32 + 32 = 65 bytes.
    std::uint8_t point[65];
    std::size_t n = 0;
    EVP_PKEY_get_octet_string_param(cle_->cle, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
    return commun::encoder_base64(std::span<const std::uint8_t>(point, n));
}

std::string FauxVote::cle_privee_hex() const {
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(cle_->cle, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    std::uint8_t octets[32] = {};
    // Padded on the left to 32 bytes, so a key with leading zeros still gives 64 hex digits.
    BN_bn2binpad(d, octets, 32);
    BN_clear_free(d);
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t o : octets) {
        hex += chiffres[o >> 4];
        hex += chiffres[o & 15];
    }
    return hex;
}

ReponseFactice FauxVote::repondre(const RequeteRecue& r) {
    // The route only matches paths that start with chemin_ and a slash, so substr stays in range:
    // with "/vote", "/vote/etat/" gives "etat/".
    const std::string appel = r.chemin.substr(chemin_.size() + 1);
    json corps = json::parse(r.corps, nullptr, false);
    if (!corps.is_object()) return refus(400, "Corps invalide.");
    if (r.en_tete("Content-Type").value_or("") != "application/json") return refus(415, "JSON attendu.");

    // Held to the end: electeur points into the map, and two deposits with one pass must be judged
    // one after the other.
    std::lock_guard garde(verrou_);
    // The voter: by token, or for a deposit by the pass it was given.
    const ElecteurFaux* electeur = nullptr;
    if (appel == "deposer/") {
        for (const auto& [_, e] : electeurs_)
            if (!e.laissez_passer.empty() && e.laissez_passer == texte(corps, "laissez_passer")) electeur = &e;
    } else if (auto it = electeurs_.find(texte(corps, "t")); it != electeurs_.end()) {
        electeur = &it->second;
    }
    if (electeur) {
        // Comes before the call is played, so a scripted deposit records no ballot.
        if (auto it = scripts_.find({electeur->jeton, appel}); it != scripts_.end() && !it->second.empty()) {
            ReponseFactice scriptee = it->second.front();
            it->second.erase(it->second.begin());
            return scriptee;
        }
    }
    if (!electeur) return refus(403, "Jeton inconnu.");

    if (appel == "etat/") return ReponseFactice::json(200, electeur->etat.dump());
    if (appel == "code/") return ReponseFactice::json(200, R"({"envoye":true})");
    if (appel == "verifier/") {
        if (texte(corps, "code") != electeur->code) return refus(400, "Code invalide.");
        return ReponseFactice::json(
            200, json{{"laissez_passer", electeur->laissez_passer}, {"bulletin", electeur->bulletin}}.dump());
    }
    if (appel == "deposer/") {
        const std::string chiffre = texte(corps, "chiffre");
        // The same envelope again is the same ballot: the same number.
        bool deja = false;
        for (const auto& d : depots_) {
            if (d.laissez_passer != electeur->laissez_passer) continue;
            if (d.chiffre != chiffre) return refus(409, "Un bulletin a déjà été déposé avec ce laissez-passer.");
            deja = true;
        }
        // Recorded before apres_depot_ is looked at: a client whose answer was cut can send the
        // same envelope again and get its number.
        if (!deja) depots_.push_back({electeur->laissez_passer, chiffre});
        if (apres_depot_) return *apres_depot_;
        json reponse = {{"numero", commun::sha256_hex(std::string_view(chiffre))}, {"mode_audit", nullptr}};
        if (electeur->mode_audit) reponse["mode_audit"] = *electeur->mode_audit;
        return ReponseFactice::json(200, reponse.dump());
    }
    return ReponseFactice::texte(404, "");
}

}  // namespace foliens::essais
