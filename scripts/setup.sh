#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the demo need and is
# missing, plus any packages named as arguments. Safe to run again: packages
# already present are left alone. Server packages are installed without
# starting their system services.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libssl-dev openssl libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev
    python3 python3-aiosmtpd
    dovecot-pop3d
    qt6-base-dev fonts-dejavu-core
    iproute2
    openssh-server openssh-client
    debhelper dpkg-dev lintian man-db mandoc desktop-file-utils appstream librsvg2-bin systemd
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "== installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo_cmd=(sudo)
    fi
    # Server packages must not start their system services while installing.
    if [[ ! -e /usr/sbin/policy-rc.d ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
        "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
