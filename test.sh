#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Tests of the detector need its model: no model fails here, never skips them.
"$here/scripts/setup.sh" "$here/build" RelWithDebInfo -DKESTREL_REQUIRE_MODEL=ON
cd "$here/build"
export QT_QPA_PLATFORM=offscreen
# Every test must pass on its first run: a retry would hide an intermittent
# fault. Only the tests named in tests/timing-retries.txt, each there with the
# reason it depends on timing, get two more tries when they fail.
failed=Testing/Temporary/LastTestsFailed.log
rm -f "$failed"
if ctest --output-on-failure --parallel "$(nproc)" "$@"; then
  exit 0
fi
[ -s "$failed" ] || exit 1 # nothing ran, or ctest itself failed
mapfile -t timed < <(sed -e 's/#.*//' -e 's/[[:space:]].*//' "$here/tests/timing-retries.txt" | grep -v '^$' || true)
untimed=()
while IFS=: read -r _ name; do
  [[ " ${timed[*]} " == *" $name "* ]] || untimed+=("$name")
done < "$failed"
if [ ${#untimed[@]} -gt 0 ]; then
  echo "failed on their first run: ${untimed[*]}" >&2
  exit 1
fi
names=$(cut -d: -f2- "$failed")
echo "tried again, as they depend on timing: $(echo $names)"
# By name: ctest's own rerun goes by number, which a filter renumbers.
pattern=$(printf '%s\n' $names | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
ctest --output-on-failure --repeat until-pass:2 -R "^($pattern)\$"
