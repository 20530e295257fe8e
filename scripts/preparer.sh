#!/usr/bin/env bash
# Installs what is missing: the Debian packages, and the interface's npm packages.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

bash scripts/dependances.sh
if [ -f front/package.json ]; then
  (cd front && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; })
fi
