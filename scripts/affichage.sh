# Sourced by the test scripts. `ouvrir_affichage DOSSIER` starts Xvfb in the
# background on a display it picks itself (free, never shared or lost), of the
# tests' size, writes its number in DOSSIER/ecran once it serves, and exports
# DISPLAY. The caller stops it with its other background jobs.
ouvrir_affichage() {
  local numero="$1/ecran"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numero" >/dev/null 2>&1 &
  # A loaded machine may take a while to start it: up to 60 s, then a clear failure.
  for _ in $(seq 600); do [ -s "$numero" ] && break; sleep 0.1; done
  if [ ! -s "$numero" ]; then
    echo "Xvfb n'a pas ouvert d'affichage en 60 s" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$numero")"
}
