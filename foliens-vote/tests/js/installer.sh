#!/bin/sh
# Installs tlock-js and its dependencies from the lock file, once: the
# interoperability tests and the time-lock benchmark both run it first.
set -e
cd "$(dirname "$0")"
[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error
