#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the console.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" "$here/build-release" Release -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF
exec "$here/build-release/kestrel" "$@"
