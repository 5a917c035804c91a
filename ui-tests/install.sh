#!/bin/sh
# Installs the browser tests' Node packages (playwright-core only; it never
# downloads a browser) from package-lock.json, unless they are in place already.
set -eu
cd "$(dirname "$0")"
if [ -d node_modules/playwright-core ] && [ node_modules/.package-lock.json -nt package-lock.json ]; then
  exit 0
fi
exec npm ci --no-audit --no-fund --loglevel=error
