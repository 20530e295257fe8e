# Sourced by the test scripts. `ouvrir_affichage DOSSIER` starts Xvfb in the
# background on a display it picks itself (free, never shared or lost), of the
# tests' size, waits until the display answers a client (no key repeat), and exports DISPLAY
# (its number is in DOSSIER/ecran, Xvfb's messages in DOSSIER/xvfb.log). The
# caller stops it with its other background jobs.
# NB: -noreset, because by default the server resets each time its last client
# leaves: the keymap a test set (xmodmap) would be lost, and a client
# connecting during the reset would be refused.
ouvrir_affichage() {
  local numero="$1/ecran" journal="$1/xvfb.log"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$numero" >"$journal" 2>&1 &
  # A loaded machine may take a while to start it: up to 60 s in all, then a clear failure.
  local fin=$((SECONDS + 60))
  attendre_xvfb "$fin" "Xvfb n'a pas ouvert d'affichage en 60 s" "$journal" test -s "$numero" || return 1
  export DISPLAY=":$(head -n 1 "$numero")"
  attendre_xvfb "$fin" "l'affichage $DISPLAY n'a pas répondu en 60 s" "$journal" affichage_repond
}

# The display answers a client (bounded), which turns its key repeat off: on
# a loaded machine a key's release typed by a test may come later than the
# repeat delay, and the key would then be typed twice.
affichage_repond() {
  timeout 10 xset r off >/dev/null 2>&1
}

# `attendre_xvfb FIN MESSAGE JOURNAL COMMANDE...` runs COMMANDE until it
# succeeds; past second FIN, prints MESSAGE and Xvfb's last lines and fails.
attendre_xvfb() {
  local fin="$1" message="$2" journal="$3"
  shift 3
  until "$@"; do
    if [ "$SECONDS" -ge "$fin" ]; then
      echo "$message" >&2
      tail -n 5 "$journal" >&2
      return 1
    fi
    sleep 0.1
  done
}
