# The Debian package: `cpack -G DEB` in the build folder. Everything that `cmake --install`
# installs goes in, under /usr; the version is the project's.
set(CPACK_PACKAGE_NAME ${VOX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VOX_VERSION})
set(CPACK_PACKAGE_VENDOR "Resonant voice tools")
# The project's own address; whoever builds a package to hand out under their name sets theirs.
set(VOX_DEBIAN_MAINTAINER "The Resonant Voice Tools authors <maintainers@resonant-voice-tools.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${VOX_DEBIAN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for .VOC voice files: checker, joiner, driver sample, maker and renderer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The licence as Debian's machine-readable copyright file, and the package's history in Debian's
# changelog format (a native package: changelog.gz), in the package's documentation folder.
set(VOX_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VOX_PACKAGE_NAME})
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9n < ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${VOX_DOC_INSTALL_DIR})

# Last of the install rules, so that it sees every program installed before it.
install(CODE "set(VOX_STRIP \"${CMAKE_STRIP}\")")
install(SCRIPT packaging/strip_programs.cmake)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries (SDL2, ncurses, libsndfile, the C library) come from the binaries, as dpkg-shlibdeps
# finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description below the summary line; CPack indents each line as the control file
# wants, and a line of a single "." is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Programs for voice files in the .VOC format: a 26-byte header and typed
blocks of sound, silence, markers, text and repeat loops.
.
 * voxlint checks a file and prints a walk of its blocks, with a message for
   every way in which a file can be malformed.
 * voxcat joins voice files into one, with silence, marker and repeat blocks
   between them.
 * voxdemo, the driver sample, loads, plays, records and saves voice files on
   an emulated PC text screen, with sound through SDL2. It also runs headless,
   and with SDL's dummy or disk audio driver it needs no sound card.
 * voxmake makes a voice file from any audio file that libsndfile reads, in
   8-bit samples or the card's ADPCM, keeping cue points as markers, sampler
   loops as repeat blocks and the comment as a text block.
 * voxrender renders voice files to WAV, FLAC, AIFF or Ogg files through the
   driver's own block player, with markers as cue points and endless loops
   as sampler loops.
.
The manual pages voxlint(1), voxcat(1), voxdemo(1), voxmake(1) and
voxrender(1) give the details.")

include(CPack)
