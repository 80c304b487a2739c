# Writes kopa_sw.js with the digest of the page's files as its version, so that a new build
# makes a new worker (the browser installs one only when its script changed).
#   cmake -DSOURCE=kopa_sw.js.in -DOUT=kopa_sw.js -DDIR=build-web -P web_version.cmake
set(all "")
foreach(file index.html kopa_page.js kopa.js kopa.wasm kopa_worklet.js kopa_worklet.wasm manifest.webmanifest
             kopa_icon.svg)
  file(SHA256 ${DIR}/${file} digest)
  string(APPEND all ${digest})
endforeach()
string(SHA256 KOPA_WEB_VERSION "${all}")
string(SUBSTRING ${KOPA_WEB_VERSION} 0 16 KOPA_WEB_VERSION)
configure_file(${SOURCE} ${OUT} @ONLY)
