#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need; installs
# nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libidn-dev libssl-dev libcli11-dev
  php8.2-dev php8.2-cli
  valgrind clang libclang-rt-14-dev
  squid curl python3
  webext-ublock-origin-firefox  # real block lists for the importer test and bench/
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
