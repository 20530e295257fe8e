#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

bash scripts/preparer.sh

cmake -S . -B build-essais -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFOLIENS_SANITISEURS=ON -DFOLIENS_ESSAIS=ON -DFOLIENS_LOTS=ON -DFOLIENS_WERROR=ON >/dev/null
cmake --build build-essais -j"$(nproc)"

# The tests run in a private D-Bus session with an unlocked keyring and a
# virtual display, so the credential store and the window are real.
exec dbus-run-session -- bash scripts/session-essais.sh "$racine/build-essais"
