#!/usr/bin/env bash
# Installs what is missing, builds the release and its Debian package
# (build/foliens_VERSION_ARCH.deb).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
bash "$racine/scripts/construire.sh"
cd "$racine/build"
cpack -G DEB
