# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh)
# gives sfxdisk_VERSION_ARCH.deb with the command, its manual page, its bash
# completion and the files Debian policy asks of every package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfxdisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "sfxdisk developers <sfxdisk@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The CPU emulator is loaded when `run` first needs it, so no library
# dependency names it; the package does.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libunicorn2")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting diskette images for MS-DOS")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"sfxdisk packs a raw floppy image into one small DOS program with the
compressed image appended; run on DOS, the program formats blank diskettes
with the image's sector layout and writes the image. Without DOS, sfxdisk
shows what such a file holds, checks it, lists and extracts its files, and
plays its DOS program on an emulated PC whose drives are image files.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian policy: a copyright file and a compressed changelog in the
# package's documentation folder (installed by every install).
set(SFX_DEB_DOC ${CMAKE_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${SFX_DEB_DOC})
add_custom_command(
  OUTPUT ${SFX_DEB_DOC}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${SFX_DEB_DOC}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(deb_changelog ALL DEPENDS ${SFX_DEB_DOC}/changelog.gz)
install(FILES ${SFX_DEB_DOC}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
