#!/usr/bin/env bash
# Runs CTest inside a D-Bus session: a private HOME, an unlocked gnome-keyring
# and an Xvfb display. Called by essais.sh.
set -euo pipefail
construction="$1"

maison=$(mktemp -d /tmp/foliens-essais.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$maison"' EXIT
export HOME="$maison"
export XDG_DATA_HOME="$maison/.local/share" XDG_CONFIG_HOME="$maison/.config"
export XDG_CACHE_HOME="$maison/.cache" XDG_RUNTIME_DIR="$maison/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A fresh login keyring, created and unlocked with a throw-away password, so
# the credential store answers without a prompt.
eval "$(printf 'essais' | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL 2>/dev/null || true

source "$(dirname "$0")/affichage.sh"
ouvrir_affichage "$maison"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export NO_AT_BRIDGE=1

cd "$construction"
ctest --output-on-failure -j"$(nproc)" --timeout 300
