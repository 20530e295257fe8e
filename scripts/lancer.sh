#!/usr/bin/env bash
# Installs what is missing, builds the release and runs the program.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
bash "$racine/scripts/construire.sh"
exec "$racine/build/app/foliens" "$@"
