#!/usr/bin/env bash
# The README's pictures of the setup applet: each page of the sheet and the
# account dialog, on a throw-away machine with two accounts, taken headless
# into docs/. Run after a build (scripts/build.sh build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
GANNET_HOME=$(mktemp -d)
export GANNET_HOME
trap 'rm -rf "$GANNET_HOME"' EXIT
cat >"$GANNET_HOME/machine.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Larchmont Software Ltd\Gannet\Parameters]
"SmtpServer"="mail.example.com"
"SmtpUseDunAddress"=dword:00000000
"SmtpAuth"=dword:00000001
"SmtpLoginMethod"=dword:00000001
"SmtpAuthUser"="C7B2AF"
"SmtpTokenCommand"="gannet-oauth2 token /var/lib/gannet/smtp.token"

[HKEY_LOCAL_MACHINE\Software\Larchmont Software Ltd\Gannet\Collection0]
"Account"="C7B2AF"
"Server"="pop.example.net"
"Password"="B1AB9AB6A6A7"
"Filter"=hex(7):2a,40,65,78,61,6d,70,6c,65,2e,63,6f,6d,00,00
"Routing"=hex(7):45,6e,76,65,6c,6f,70,65,2d,54,6f,3a,00,21,52,65,63,65,69,76,65,\
  64,3a,20,2a,20,66,6f,72,20,2a,00,54,6f,2f,43,63,3a,00,00

[HKEY_LOCAL_MACHINE\Software\Larchmont Software Ltd\Gannet\Collection1]
"Account"="C0ABACB5"
"Server"="pop.example.org:1110"
"Password"="B1AB9AB6A6A7"
REG
QT_QPA_PLATFORM=offscreen GANNETC_SCREENSHOTS="$top/docs" "$top/build/setup/gannetc" 2>/dev/null
ls "$top"/docs/gannetc-*.png
