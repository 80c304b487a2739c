#!/usr/bin/env bash
# Builds KOPA for the browser into build-web/ (index.html, kopa_page.js, kopa.js, kopa.wasm), installing what
# is missing through apt-get (Debian's emscripten; node for the server).
#   scripts/web.sh              build
#   scripts/web.sh --serve      build, then serve the page on http://127.0.0.1:8080/ only
#                               (KOPA_WEB_PORT picks another port)
#   scripts/web.sh --test-deps  build, and install what the browser tests need as well
#                               (Debian's chromium, npm, the npm packages of tests/web)
set -euo pipefail
cd "$(dirname "$0")/.."

serve=0
test_deps=0
for arg in "$@"; do
    case "$arg" in
    --serve) serve=1 ;;
    --test-deps) test_deps=1 ;;
    *) echo "usage: scripts/web.sh [--serve] [--test-deps]" >&2; exit 2 ;;
    esac
done

# Commands and the Debian packages that bring them. node and npm may come from elsewhere (a
# newer Node.js): only a missing command is installed.
needed=(emcc:emscripten cmake:cmake make:make node:nodejs)
if ((test_deps)); then needed+=(chromium:chromium npm:npm); fi
missing=()
for pair in "${needed[@]}"; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
done
if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    "${SUDO[@]}" apt-get update -qq
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# Debian's emscripten finds its JavaScript optimizer's modules only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(nproc 2>/dev/null || echo 2)
emcmake cmake -S . -B build-web >/dev/null
cmake --build build-web -j"$jobs"

if ((test_deps)); then
    # The packages as locked; puppeteer-core downloads no browser, the system's chromium is used.
    (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi

if ((serve)); then
    exec node tests/web/serve.mjs build-web "${KOPA_WEB_PORT:-8080}"
fi
