#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The ad slot end to end, against a test ad network on this machine, checked by eye:
#  - a self-signed certificate for "localhost" and an HTTPS server on localhost:443 (root only)
#    that serves /<placement key>/invoke.js; the script adds a 320 x 50 "TEST AD" frame, or
#    nothing with --empty (then the slot must stay collapsed after the page's 12 s deadline);
#  - the given app binary under the given X display (an Xvfb with openbox is started when
#    nothing runs there yet), with the web engine told to accept the test certificate;
#  - after the wait, a screenshot, and whether a web engine process runs and the engine's
#    library is mapped into the app (a build without ad settings must show neither);
#  - with the test ad, a click on the banner, which must reach the system browser (here a
#    stand-in xdg-open that only notes the address).
# The placement key and script host are read from the binary's build (CMakeCache.txt); that
# build must be configured with the host "localhost", e.g.
#     cmake -S . -B build-ads ... -DCORVANE_AD_SCRIPT_HOST=localhost \
#         -DCORVANE_AD_PLACEMENT_KEY=0123456789abcdef0123456789abcdef
# The app stays up for ADCHECK_HOLD seconds after the screenshot (default 0) for steps by hand,
# then everything this script started is stopped. Its home folder holds sample.png: to see the
# compare viewer's banner, press "Add image", Ctrl+L, type the printed folder, Return, open
# sample.png, then click its queue tile (xdotool against the same display does all of this).
#     bench/adcheck.sh [--empty] BINARY [DISPLAY [SCREENSHOT [WAIT_SECONDS]]]
#     (defaults: :93, /tmp/adcheck.png, 15)
# Test only: the certificate and the engine flags below must never reach a shipped build.
set -euo pipefail
mode=ad
if [[ "${1:-}" == "--empty" ]]; then
  mode=empty
  shift
fi
bin="$(realpath "${1:?usage: adcheck.sh [--empty] BINARY [DISPLAY [SCREENSHOT [WAIT_SECONDS]]]}")"
display="${2:-:93}"
shot="${3:-/tmp/adcheck.png}"
wait="${4:-15}"
cache="$(dirname "$bin")/../CMakeCache.txt"
key="$(sed -n 's/^CORVANE_AD_PLACEMENT_KEY:STRING=//p' "$cache" 2>/dev/null || true)"
host="$(sed -n 's/^CORVANE_AD_SCRIPT_HOST:STRING=//p' "$cache" 2>/dev/null || true)"
if [[ -z "$key" || -z "$host" ]]; then
  echo "build without ad settings: only the web engine check below applies"
elif [[ "$host" != localhost ]]; then
  echo "the build's script host is '$host'; this check serves 'localhost' only" >&2
  exit 1
fi

work="$(mktemp -d /tmp/adcheck.XXXXXX)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -n "$key" ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  mkdir -p "$work/www/$key"
  if [[ "$mode" == ad ]]; then
    cat >"$work/www/$key/invoke.js" <<'JS'
(function () {
  var frame = document.createElement('iframe');
  frame.width = '320';
  frame.height = '50';
  frame.style.border = '0';
  frame.style.display = 'block';
  frame.srcdoc = '<body style="margin:0"><a href="https://example.com/?corvane-test-ad" ' +
    'target="_blank" style="height:50px;display:flex;align-items:center;' +
    'justify-content:center;background:#e8a317;color:#202020;font:bold 22px sans-serif;' +
    'text-decoration:none">TEST AD</a></body>';
  document.body.appendChild(frame);
})();
JS
  else
    : >"$work/www/$key/invoke.js"
  fi
  # Loopback only, on both address families, since the engine may try either for "localhost".
  python3 - "$work" >"$work/https.log" 2>&1 <<'PY' &
import functools, http.server, socket, ssl, sys, threading
work = sys.argv[1]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(work + "/cert.pem", work + "/key.pem")
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=work + "/www")
class V6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 443), handler)]
try:
    servers.append(V6(("::1", 443), handler))
except OSError:
    pass
for server in servers:
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("serving", flush=True)
threading.Event().wait()
PY
  pids+=($!)
  for _ in $(seq 50); do
    grep -q serving "$work/https.log" && break
    sleep 0.1
  done
  curl -sfk "https://localhost/$key/invoke.js" >/dev/null || { cat "$work/https.log"; exit 1; }
  echo "test ad network: https://localhost/$key/invoke.js ($mode)"
fi

if ! DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

export HOME="$work/home"
# The system browser, as the app reaches it, only notes what it was asked to open.
mkdir -p "$work/bin"
# shellcheck disable=SC2016 # $1 is the stand-in's own argument
printf '#!/bin/sh\necho "$1" >>"%s/opened.txt"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
mkdir -p "$HOME"
convert -size 640x400 gradient:'#3060c0-#c03060' "$HOME/sample.png"
echo "app home folder (with sample.png): $HOME"
DISPLAY="$display" PATH="$work/bin:$PATH" QTWEBENGINE_DISABLE_SANDBOX=1 \
  QTWEBENGINE_CHROMIUM_FLAGS="--ignore-certificate-errors" \
  "$bin" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
sleep "$wait" &
pids+=($!)
wait $!
kill -0 "$app" 2>/dev/null || { echo "the app ended early:"; cat "$work/app.log"; exit 1; }

DISPLAY="$display" import -window root "$shot"
echo "screenshot: $shot"
engines="$(pgrep -c -P "$app" -f QtWebEngineProcess || true)"
mapped="$(grep -c libQt6WebEngineCore "/proc/$app/maps" || true)"
echo "web engine processes under the app: $engines"
echo "libQt6WebEngineCore mappings in the app: $mapped"
if [[ -n "$key" ]]; then
  echo "requests to the test network:"
  grep -o '"GET [^"]*"' "$work/https.log" || echo "  none"
fi
# A click on the middle of the banner's place, the foot of the 360 px side panel of the
# (wide) window: a shown test ad must hand its link to the system browser.
window="$(DISPLAY="$display" xdotool search --onlyvisible --pid "$app" 2>/dev/null | tail -1 || true)"
if [[ "$mode" == ad && -n "$window" ]]; then
  eval "$(DISPLAY="$display" xdotool getwindowgeometry --shell "$window")"
  DISPLAY="$display" xdotool mousemove $((X + 180)) $((Y + HEIGHT - 25)) click 1
  sleep 2
  echo "links the banner handed to the system browser on a click:"
  sed 's/^/  /' "$work/opened.txt" 2>/dev/null || echo "  none"
fi
echo "app log:"
sed 's/^/  /' "$work/app.log"
# In the background, so that an interrupt stops everything at once.
sleep "${ADCHECK_HOLD:-0}" &
pids+=($!)
wait $!
