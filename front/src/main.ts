import './theme/theme.css';
import { envoyerDepart } from './noyau/api/depart';
import { preparerDates } from './noyau/dates';

// The interface chunk (asked for by the page itself) holds the main thread
// for a long while as it is evaluated and mounted: it starts once the
// account has come, the reads sent for it have left and their offline
// copies are back (so that the first mount draws the home page with them,
// the servers' answers coming while it runs), and at the latest after a
// short wait, so that a slow account does not hold it.
const ATTENTE_MAX_MS = 250;
const partis = envoyerDepart();
// The locale data, loaded by the first date formatter, while the commands travel.
preparerDates();
void Promise.race([partis, new Promise((r) => setTimeout(r, ATTENTE_MAX_MS))]).then(() => import('./monter'));
