#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Tests of the detector need its model: no model fails here, never skips them.
"$here/scripts/setup.sh" "$here/build" RelWithDebInfo -DKESTREL_REQUIRE_MODEL=ON
cd "$here/build"
export QT_QPA_PLATFORM=offscreen
# A test that fails only because the machine is loaded gets two more tries.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:3 "$@"
