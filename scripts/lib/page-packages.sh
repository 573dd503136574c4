# Sourced by the page's scripts, in the page's folder. install_page_packages
# installs the npm packages from the lockfile, unless node_modules already
# holds what this very lockfile names: a copy of the lockfile it was installed
# from stays inside node_modules, which `npm ci` empties first.
install_page_packages() {
  local installed_from=node_modules/.tervak-installed-from-lock.json
  if cmp -s package-lock.json "$installed_from"; then
    return 0
  fi
  # Quiet: no notice of a newer npm, no count of what came; failures still speak.
  npm ci --no-audit --no-fund --no-update-notifier --loglevel=error >/dev/null
  cp package-lock.json "$installed_from"
}
