#!/usr/bin/env bash
# The format check passes on the tree and refuses a planted badly formatted file.
set -euo pipefail
root=$1
"$root/scripts/check-format" "$root"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp "$root/.clang-format" "$work/"
mkdir -p "$work/src"
printf 'int sum(int a, int b) { return a + b; }\n' > "$work/src/good.cpp"
"$root/scripts/check-format" "$work"
printf 'int  sum( int a,int b ){return a+b;}\n' > "$work/src/bad.cpp"
if output=$("$root/scripts/check-format" "$work"); then
  echo "a badly formatted file passed"; exit 1
fi
[[ "$output" == *"src/bad.cpp"* && "$output" != *"good.cpp"* ]] || { echo "unexpected report: $output"; exit 1; }
echo "check-format: 3 passed, 0 failed"
