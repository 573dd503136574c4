#!/usr/bin/env bash
# scripts/check-layers over the real tree, and over a small tree with the real
# layer order in which one include is planted per case.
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

# file that gets the include | included header | expected exit | layers the refusal names
cases=(
  "src/core/planted.cpp|game/game_manifest.h|1|layer core includes layer game"
  "src/json/planted.h|tervak-patch-format/patch_index.h|1|layer json includes layer tervak-patch-format"
  "tervak-patch-format/src/planted.cpp|patches/patch_plan.h|1|layer tervak-patch-format includes layer patches"
  "src/commands/planted.cpp|app/application.h|1|layer commands includes layer app"
  "src/game/download/planted.cpp|commands/dispatcher.h|1|layer game includes layer commands"
  "src/game/planted.cpp|tervak-patch-format/patch_index.h|0|"
  "src/app/planted.cpp|core/persisted_state.h|0|"
  "src/core/planted.cpp|core/persisted_state.h|0|"
  "src/json/planted.cpp|nlohmann/json.hpp|0|"
)
for test_case in "${cases[@]}"; do
  IFS='|' read -r file header expected named <<<"$test_case"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/src" "$(dirname "$tree/$file")"
  cp "$repo/src/CMakeLists.txt" "$tree/src/"
  printf '#pragma once\n\n#include "%s"\n' "$header" >"$tree/$file"
  output=$("$checker" "$tree")
  status=$?
  if [[ $status -ne $expected ]]; then
    fail "$file including $header: exit $status, expected $expected ($output)"
  elif [[ -n "$named" && "$output" != *"$file:3: $named"* ]]; then
    fail "$file including $header: the refusal does not say \"$file:3: $named\": $output"
  fi
done

[[ $failures -eq 0 ]] && echo "all cases pass"
exit $((failures > 0))
