#!/usr/bin/env bash
# Installs what is missing and builds the release in build/.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

bash scripts/preparer.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIENS_ESSAIS=OFF >/dev/null
cmake --build build -j"$(nproc)"
