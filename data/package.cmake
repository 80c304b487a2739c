# The Debian package: `cpack -G DEB` in the build folder, after the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kopa)
set(CPACK_PACKAGE_VENDOR "KOPA maintainers")
set(CPACK_PACKAGE_CONTACT "KOPA maintainers <maintainers@kopa.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven music tracker with its own 8-bit synthesizer")
set(CPACK_PACKAGE_DESCRIPTION
    "KOPA is a small music tracker for writing 8-bit tunes with the keyboard. A song
is a list of measures of four voices and sixteen steps; each step holds a note,
a drum hit or a change of volume, decay, waveform, tempo or swing.

Its synthesizer (square, sawtooth and triangle oscillators and four drums) is
defined to the bit, so a song sounds the same on every machine. Songs are saved
as .ptf files and exported as WAV files. The kopa-cli companion renders,
inspects, plays and replays songs from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
