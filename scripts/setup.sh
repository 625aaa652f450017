#!/usr/bin/env bash
# Shared install step of run.sh and test.sh: installs only what is missing.
# Usage: scripts/setup.sh [--for-tests]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# zenity shows the program's file and folder pickers.
packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libzip-dev zlib1g-dev libtomlplusplus-dev libsqlite3-dev
  libssl-dev libcurl4-openssl-dev libsodium-dev libmicrohttpd-dev libspng-dev
  libwebkit2gtk-4.1-dev
  zenity
  nodejs npm
)
# The tests and benchmarks, with their own HTTP clients and servers; the page driven in Chromium
# and, through WebKitWebDriver, in the window's engine (WebKitGTK), the window on a virtual display
# seen through screenshots, and a JDK that builds and runs the Java fakes of the NeoForge installer and
# server; unzip checks the archives the page writes; clang-format checks the C++ layout.
if [[ "${1:-}" == "--for-tests" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev chromium webkit2gtk-driver xvfb imagemagick libx11-dev default-jdk-headless unzip clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node and npm may come from outside Debian on developer machines
    if [[ "$p" == nodejs && -x "$(command -v node)" ]] || [[ "$p" == npm && -x "$(command -v npm)" ]]; then
      continue
    fi
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ -f "$ROOT/ui/package-lock.json" ]]; then
  if [[ ! -d "$ROOT/ui/node_modules" || "$ROOT/ui/package-lock.json" -nt "$ROOT/ui/node_modules" ]]; then
    echo "Installing page dependencies (npm ci)"
    (cd "$ROOT/ui" && npm ci --no-audit --no-fund)
    touch "$ROOT/ui/node_modules"
  fi
fi
