# Sourced by the checking scripts. list_sources FOLDER... prints the C++ files
# under those folders of the current directory: the files git knows (tracked
# or not ignored) when the current directory is the top of a checkout, else
# every file on disk but build output, so a copy of the tree outside git (the
# checks' own tests plant faults in one) is read as it stands.
list_sources() {
  if git rev-parse --show-toplevel >/dev/null 2>&1 && [[ "$(git rev-parse --show-toplevel)" == "$(pwd -P)" ]]; then
    git ls-files -co --exclude-standard -- "${@/%//*.cpp}" "${@/%//*.h}" 2>/dev/null || true
  else
    find "$@" -path '*/build' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null | sort || true
  fi
}
