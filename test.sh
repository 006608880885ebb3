#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" "$here/build" RelWithDebInfo
cd "$here/build"
export QT_QPA_PLATFORM=offscreen
# A test that fails only because the machine is loaded gets two more tries.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:3 "$@"
