import './theme/theme.css';
import { envoyerDepart } from './noyau/api/depart';

envoyerDepart();
void import('./monter');
