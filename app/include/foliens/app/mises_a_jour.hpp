#pragma once

// The update commands' work: the compiled-in settings of the platform's updater
// (plateforme/mises_a_jour.hpp: the feed, the checks before installing) and the
// kept update between `chercher_mise_a_jour` and `installer_mise_a_jour`.

#include <foliens/app/application.hpp>
#include <foliens/app/commandes.hpp>
#include <foliens/app/etats.hpp>
#include <foliens/plateforme/mises_a_jour.hpp>

namespace foliens::app {

using plateforme::comparer_versions;
using plateforme::installer_paquet;
using plateforme::ReglagesMisesAJour;
using plateforme::verifier_flux;

/// The compiled-in settings (feed on the built-in server address, release key,
/// the running executable).
[[nodiscard]] ReglagesMisesAJour reglages_mises_a_jour_compiles(const Application& app);

/// The two commands' work, with their texts and the kept-update state machine.
[[nodiscard]] Issue chercher_mise_a_jour(EtatMisesAJour& etat, const ReglagesMisesAJour& reglages);
[[nodiscard]] Issue installer_mise_a_jour(Application& app, EtatMisesAJour& etat, const ReglagesMisesAJour& reglages);

/// `OffreMiseAJour` {version, notes} of a kept update.
[[nodiscard]] nlohmann::ordered_json offre_en_json(const MiseAJour& mise_a_jour);

}  // namespace foliens::app
