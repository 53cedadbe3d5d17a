#!/usr/bin/env bash
# Installs the Debian packages that building and testing Rendalyx 2D needs.
# Idempotent: apt-get runs only when a package is missing, localedef only
# when the comma-decimal locale that the number tests use is not there yet.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev
  libalglib-dev libfreexl-dev libzip-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth
  locales
)
comma_locale=de_DE.UTF-8

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

has_comma_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }

if ((${#missing[@]} == 0)) && has_comma_locale; then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "Missing packages (${missing[*]}) or locale $comma_locale, and no root rights to install them." >&2
    exit 1
  fi
fi

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -o DPkg::Lock::Timeout=600
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

if ! has_comma_locale; then
  echo "Generating locale $comma_locale"
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 "$comma_locale"
fi
