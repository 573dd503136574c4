#!/usr/bin/env bash
# scripts/check-layers over the real tree, then over two small trees with the
# real layer order: one where every planted include goes up the order (each
# must be named), one where every planted include is allowed.
# Usage: check_layers_test.sh REPOSITORY
set -uo pipefail
repo=$1
checker="$repo/scripts/check-layers"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! output=$("$checker" "$repo"); then
  fail "the real tree is refused: $output"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# file that gets the include | included header | the refusal's words (empty: allowed)
refused=(
  "src/core/planted.cpp|game/game_manifest.h|layer core includes layer game"
  "src/json/planted.h|tervak-patch-format/patch_index.h|layer json includes layer tervak-patch-format"
  "tervak-patch-format/src/planted.cpp|patches/patch_plan.h|layer tervak-patch-format includes layer patches"
  "src/commands/planted.cpp|app/application.h|layer commands includes layer app"
  "src/game/download/planted.cpp|commands/dispatcher.h|layer game includes layer commands"
)
allowed=(
  "src/game/planted.cpp|tervak-patch-format/patch_index.h|"
  "src/app/planted.cpp|core/persisted_state.h|"
  "src/core/planted.cpp|core/persisted_state.h|"
  "src/json/planted.cpp|nlohmann/json.hpp|"
)

# Makes a tree with the real order and the given cases planted, one include
# at line 3 of each file.
plant() {
  local tree=$1; shift
  mkdir -p "$tree/src"
  cp "$repo/src/CMakeLists.txt" "$tree/src/"
  local test_case file header named
  for test_case in "$@"; do
    IFS='|' read -r file header named <<<"$test_case"
    mkdir -p "$(dirname "$tree/$file")"
    printf '#pragma once\n\n#include "%s"\n' "$header" >"$tree/$file"
  done
}

plant "$scratch/refused" "${refused[@]}"
output=$("$checker" "$scratch/refused")
status=$?
[[ $status -eq 1 ]] || fail "upward includes: exit $status, expected 1 ($output)"
for test_case in "${refused[@]}"; do
  IFS='|' read -r file header named <<<"$test_case"
  [[ "$output" == *"$file:3: $named"* ]] || fail "$file including $header is not refused as \"$named\": $output"
done

plant "$scratch/allowed" "${allowed[@]}"
output=$("$checker" "$scratch/allowed")
status=$?
[[ $status -eq 0 ]] || fail "allowed includes: exit $status, expected 0 ($output)"

[[ $failures -eq 0 ]] && echo "all cases pass"
exit $((failures > 0))
