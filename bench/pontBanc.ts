// The bridge of the benchmark page: the interface's fake program, so that
// the screens run without a back end.
import { modulePont } from '../front/src/essais/pontFactice';

export const { invoquer, ecouter, invoquerCorps, dansFenetre, adresseFichier, fenetre, installerRegionGlisser } =
  modulePont;
export const adresseCommande = (nom: string) => `/ipc/${encodeURIComponent(nom)}`;
