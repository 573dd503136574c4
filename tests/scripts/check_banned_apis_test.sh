#!/usr/bin/env bash
# The banned-API check passes on the project's tree and fails on a copy of it
# into which one forbidden call has been planted, for each kind of call.
set -euo pipefail
repo=$1
check="$repo/scripts/check-banned-apis"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$repo" >/dev/null || { echo "the project's tree fails the check"; "$check" "$repo"; exit 1; }

planted=(
  'std::filesystem::rename(from, to);'
  'fs::remove(path);'
  'std::filesystem::remove_all(path);'
  'fs::create_directories(path);'
  'std::ofstream out(path);'
  'std::ifstream in(path);'
  'std::fstream both(path);'
  '::rename(a, b);'
  'std::rename(a, b);'
  'FILE* f = fopen(name, "r");'
  'int n = atoi(text);'
)
failed=0
for line in "${planted[@]}"; do
  rm -rf "$work/tree" && mkdir -p "$work/tree/src/game" "$work/tree/src/platform"
  printf 'void planted()\n{\n    %s\n}\n' "$line" >"$work/tree/src/game/planted.cpp"
  if "$check" "$work/tree" >/dev/null; then
    echo "not refused: $line"; failed=1
  fi
  # The platform layer is where these calls belong (all but the shell and
  # conversion ones, which are banned everywhere).
  mv "$work/tree/src/game/planted.cpp" "$work/tree/src/platform/planted.cpp"
  if [[ "$line" != *atoi* ]] && ! "$check" "$work/tree" >/dev/null; then
    echo "refused inside src/platform: $line"; failed=1
  fi
done

# A member of the project's own types with the same name is no raw call.
rm -rf "$work/tree" && mkdir -p "$work/tree/src/game"
printf 'void fine()\n{\n    files.rename(a, b);\n    (void)files.remove_tree(p);\n    platform::WritableFile::open(p);\n}\n' \
  >"$work/tree/src/game/fine.cpp"
"$check" "$work/tree" >/dev/null || { echo "a member call was refused"; failed=1; }
exit $failed
