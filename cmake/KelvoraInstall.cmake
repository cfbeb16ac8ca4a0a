# Installing Kelvora the way a Linux desktop finds it: the programs, the menu entry, the .lcl file
# type, the icon in the hicolor theme, the manual pages and the package's documents; and the
# Debian package that scripts/package builds from them.
include(GNUInstallDirs)

set(KELVORA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KELVORA_VERSION ${PROJECT_VERSION})
# The package's name, in lower case (CMAKE_INSTALL_DOCDIR would take the project's).
set(KELVORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelvora)

# Builds without the programs (the fuzz targets) have nothing to install.
if(NOT TARGET kelvora-cli)
    return()
endif()
install(TARGETS kelvora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kelvora)
    install(TARGETS kelvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${KELVORA_PACKAGING_DIR}/kelvora.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELVORA_PACKAGING_DIR}/kelvora-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kelvora.xml)
# The pictures in packaging/icons are assets/kelvora.svg drawn at each size.
install(FILES ${CMAKE_SOURCE_DIR}/assets/kelvora.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    install(FILES ${KELVORA_PACKAGING_DIR}/icons/${size}x${size}/kelvora.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog go in compressed, as Debian wants them; -n keeps the time out
# of the archive so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(source IN ITEMS man/kelvora.1 man/kelvora-cli.1 changelog)
    get_filename_component(name ${source} NAME)
    configure_file(${KELVORA_PACKAGING_DIR}/${source} ${CMAKE_BINARY_DIR}/packaging/${name} @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${name}.gz
        COMMAND ${GZIP} -9nf -k ${name}
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
        COMMENT "Compressing ${name}")
    list(APPEND compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
endforeach()
add_custom_target(kelvora_install_documents ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/kelvora.1.gz ${CMAKE_BINARY_DIR}/packaging/kelvora-cli.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${KELVORA_DOC_DIR} RENAME changelog.Debian.gz)
install(FILES ${KELVORA_PACKAGING_DIR}/copyright DESTINATION ${KELVORA_DOC_DIR})

# --- the Debian package (cpack -G DEB, run by scripts/package)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first packaging of each version: <version>-1, as packaging/changelog says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Kelvora developers <maintainers@users.noreply.c-seed-17cbdfc7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn spoken commands into keyboard and mouse input")
# CPack puts the summary first and indents the lines below it itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvora listens to a microphone and, when it hears one of the spoken
commands of the open command list, plays that command's keystrokes,
mouse buttons and waits into the window that has the focus. Listening
can be always on, push-to-talk, push-to-mute or toggled by a key, a
mouse button or a joystick button or hat.

kelvora-cli checks, converts, plays and tests command lists from a shell.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvora.example/")
# The libraries are found by dpkg-shlibdeps from the programs themselves; the speech model is
# data, which no library names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
