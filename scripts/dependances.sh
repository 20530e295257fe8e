#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

paquets=(
  build-essential cmake ninja-build pkg-config git lld
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libxml2-dev libicu-dev libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-xserver-utils libfaketime pulseaudio dbus dbus-x11 gnome-keyring libsecret-tools
  chromium minisign age apache2 nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav
  xdg-utils libglib2.0-bin desktop-file-utils shared-mime-info dpkg-dev
)

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done

# Node.js may come from another packaging that bundles npm; only add Debian's when absent.
command -v node >/dev/null 2>&1 || manquants+=(nodejs)
command -v npm >/dev/null 2>&1 || manquants+=(npm)

if [ ${#manquants[@]} -gt 0 ]; then
  sudo_="" ; [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # The web servers are started by the tests themselves, never as system
  # services: none starts on install (two of them would fight over port 80),
  # unless a policy of the machine already decides.
  politique=/usr/sbin/policy-rc.d
  if [ ! -e "$politique" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo_ tee "$politique" >/dev/null
    $sudo_ chmod 755 "$politique"
    trap '$sudo_ rm -f "$politique"' EXIT
  fi
  $sudo_ apt-get update -qq
  $sudo_ apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi
