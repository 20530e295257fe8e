/*
 * Stores, reads and clears one secret per service and user pair through libsecret's synchronous
 * calls, which block the calling thread. The entry object holds just the two names, so each
 * operation looks the secret up afresh. Failures come back as text in the unexpected value.
 */
#include "foliens/plateforme/secrets.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace foliens::plateforme {

namespace {

// Entries are matched on their attributes alone, so that keyring tools can
// find them with a plain attribute lookup.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "ca.quorvane.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of the GError: the message is copied before the error is freed, so callers must
// not touch the pointer afterwards. Null is accepted and gives the generic text.
std::string texte_erreur(GError* erreur) {
    std::string texte = erreur && erreur->message ? erreur->message : "erreur inconnue du magasin de secrets";
    if (erreur) g_error_free(erreur);
    return texte;
}

}  // namespace

std::expected<EntreeSecret, std::string> ouvrir_entree_secret(std::string service, std::string utilisateur) {
    GError* erreur = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &erreur);
    if (!s) return std::unexpected(texte_erreur(erreur));
    // The connection only proves that the service answers; its reference is dropped at once
    // because the entry keeps none.
    g_object_unref(s);
    return EntreeSecret{std::move(service), std::move(utilisateur)};
}

std::expected<std::optional<std::string>, std::string> lire_secret(const EntreeSecret& e) {
    GError* erreur = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &erreur, "service", e.service.c_str(),
                                                "user", e.utilisateur.c_str(), nullptr);
    // A null result means either a failure or no such entry, so the error is tested first; an
    // absent entry is then an empty optional, not an error.
    if (erreur) return std::unexpected(texte_erreur(erreur));
    if (!secret) return std::optional<std::string>{};
    std::string texte(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(texte));
}

std::expected<void, std::string> ecrire_secret(const EntreeSecret& e, std::string_view libelle,
                                               std::string_view secret) {
    GError* erreur = nullptr;
    // A string_view need not end in a NUL, which the C call requires, hence the copies.
    std::string l(libelle);
    std::string s(secret);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(),
                                             nullptr, &erreur, "service", e.service.c_str(), "user",
                                             e.utilisateur.c_str(), nullptr);
    if (!ok) return std::unexpected(texte_erreur(erreur));
    return {};
}

std::expected<void, std::string> effacer_secret(const EntreeSecret& e) {
    GError* erreur = nullptr;
    secret_password_clear_sync(schema(), nullptr, &erreur, "service", e.service.c_str(), "user",
                               e.utilisateur.c_str(), nullptr);
    // The call also returns false when nothing matched, so only the error counts: clearing an
    // absent entry succeeds.
    if (erreur) return std::unexpected(texte_erreur(erreur));
    return {};
}

}  // namespace foliens::plateforme
