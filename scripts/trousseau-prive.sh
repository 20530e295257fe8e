#!/usr/bin/env bash
# Runs one test command on its own D-Bus session with its own unlocked keyring.
# The program names its credential-store entry by the union server's host, and
# every fake server of the tests listens on the same loopback address: without
# this, two tests run side by side would read and overwrite each other's tokens.
# With --affichage first, also on an Xvfb display of its own: a window another
# test opens on the shared display would otherwise cover this test's window.
set -euo pipefail
prive=$(mktemp -d "${TMPDIR:-/tmp}/foliens-trousseau.XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$prive"' EXIT
if [ "${1:-}" = "--affichage" ]; then
  shift
  source "$(dirname "$0")/affichage.sh"
  ouvrir_affichage "$prive"
fi
export XDG_DATA_HOME="$prive/donnees" XDG_RUNTIME_DIR="$prive/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The keyring daemon leaves with the session bus that dbus-run-session ends.
dbus-run-session -- bash -c '
  eval "$(printf essais | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL 2>/dev/null || true
  exec "$@"' trousseau "$@"
