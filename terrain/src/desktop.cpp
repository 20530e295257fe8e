// The desktop build of the plugin: no recorder and no scanner. The status is
// always idle; every other operation is offered on phones only.

#include <foliens/terrain/lib.hpp>

namespace foliens::terrain {

ResultatTerrain<std::string> Terrain::numeriser() { return std::unexpected(ErreurTerrain::non_offert()); }

ResultatTerrain<CheminEnregistrement> Terrain::enregistrement_demarrer(const std::string&) {
    return std::unexpected(ErreurTerrain::non_offert());
}

ResultatTerrain<EtatEnregistrement> Terrain::enregistrement_pause() {
    return std::unexpected(ErreurTerrain::non_offert());
}

ResultatTerrain<EtatEnregistrement> Terrain::enregistrement_reprise() {
    return std::unexpected(ErreurTerrain::non_offert());
}

ResultatTerrain<EtatEnregistrement> Terrain::enregistrement_etat() const { return EtatEnregistrement{}; }

ResultatTerrain<std::string> Terrain::enregistrement_arreter() { return std::unexpected(ErreurTerrain::non_offert()); }

Terrain& terrain_du_processus() {
    static Terrain terrain;
    return terrain;
}

}  // namespace foliens::terrain
