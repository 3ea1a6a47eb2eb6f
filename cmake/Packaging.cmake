# Installing on Linux and the Debian package.
#
#   cmake --install <build dir> --prefix /usr   the programs, menu entries,
#                                               icons, AppStream metainfo,
#                                               manual pages and udev rule
#   scripts/package                             the .deb (cpack -G DEB)
#
# The icons are drawn at build time by the artwork programs; nothing drawn is
# committed. The version, the release notes of the metainfo, the Debian
# changelog and the date of the manual pages all come from project() and
# CHANGELOG.md (cmake/Changelog.cmake).
if(NOT UNIX OR APPLE)
    return()
endif()
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/Changelog.cmake)

set(KESTROVA_LINUX ${PROJECT_SOURCE_DIR}/packaging/linux)
set(KESTROVA_STAGE ${CMAKE_BINARY_DIR}/packaging)
set(KESTROVA_MAINTAINER "The Kestrova developers <kestrova@example.org>")
kestrova_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${KESTROVA_MAINTAINER}")

install(TARGETS Kestrova packtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET Zuvivi)
    install(TARGETS Zuvivi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Zuvivi's helper for the pedal's vendor commands, where Zuvivi looks for it
# (../libexec/kestrova from its own folder). The package's postinst gives it
# CAP_SYS_RAWIO; a plain cmake --install leaves that to the installer.
if(TARGET zuvivi-scsi)
    install(TARGETS zuvivi-scsi RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrova)
endif()
if(TARGET kestrova-cli)
    install(TARGETS kestrova-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# One manual page per installed program, beside its code, with the version
# and release date filled in; Debian wants them compressed without a time
# stamp.
set(KESTROVA_STAGED)
set(KESTROVA_MAN_PAGES
    Kestrova ${PROJECT_SOURCE_DIR}/kestrova/app/Kestrova.1.in
    packtool ${PROJECT_SOURCE_DIR}/kestrova/tools/packtool/kestrova-packtool.1.in
    Zuvivi ${PROJECT_SOURCE_DIR}/looper/dialog/Zuvivi.1.in
    kestrova-cli ${PROJECT_SOURCE_DIR}/kestrova/cli/kestrova-cli.1.in)
while(KESTROVA_MAN_PAGES)
    list(POP_FRONT KESTROVA_MAN_PAGES program source)
    if(NOT TARGET ${program})
        continue()
    endif()
    get_filename_component(page ${source} NAME_WLE)
    configure_file(${source} ${KESTROVA_STAGE}/${page} @ONLY)
    add_custom_command(OUTPUT ${KESTROVA_STAGE}/${page}.gz
        COMMAND gzip -9nc ${KESTROVA_STAGE}/${page} > ${KESTROVA_STAGE}/${page}.gz
        DEPENDS ${KESTROVA_STAGE}/${page})
    list(APPEND KESTROVA_STAGED ${KESTROVA_STAGE}/${page}.gz)
    install(FILES ${KESTROVA_STAGE}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endwhile()

# Icons in the hicolor theme's sizes, one stamp per program.
add_custom_command(OUTPUT ${KESTROVA_STAGE}/kestrova-icons.stamp
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${KESTROVA_SANITIZER_ENV}
            $<TARGET_FILE:kestrova_draw_pictures> --icons ${KESTROVA_STAGE}/icons
    COMMAND ${CMAKE_COMMAND} -E touch ${KESTROVA_STAGE}/kestrova-icons.stamp
    DEPENDS kestrova_draw_pictures
    COMMENT "Drawing Kestrova's desktop icons")
list(APPEND KESTROVA_STAGED ${KESTROVA_STAGE}/kestrova-icons.stamp)
if(TARGET zuvivi_assets)
    add_custom_command(OUTPUT ${KESTROVA_STAGE}/zuvivi-icons.stamp
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${KESTROVA_SANITIZER_ENV}
                $<TARGET_FILE:zuvivi_assets> --icons ${KESTROVA_STAGE}/icons
        COMMAND ${CMAKE_COMMAND} -E touch ${KESTROVA_STAGE}/zuvivi-icons.stamp
        DEPENDS zuvivi_assets
        COMMENT "Drawing Zuvivi's desktop icons")
    list(APPEND KESTROVA_STAGED ${KESTROVA_STAGE}/zuvivi-icons.stamp)
endif()

# The Debian changelog, rewritten only when its text changes.
file(WRITE ${KESTROVA_STAGE}/changelog.new "${KESTROVA_DEBIAN_CHANGELOG}")
configure_file(${KESTROVA_STAGE}/changelog.new ${KESTROVA_STAGE}/changelog COPYONLY)
add_custom_command(OUTPUT ${KESTROVA_STAGE}/changelog.gz
    COMMAND gzip -9nc ${KESTROVA_STAGE}/changelog > ${KESTROVA_STAGE}/changelog.gz
    DEPENDS ${KESTROVA_STAGE}/changelog)
list(APPEND KESTROVA_STAGED ${KESTROVA_STAGE}/changelog.gz)

# Everything the install takes: scripts/package builds only this.
add_custom_target(kestrova_install_files ALL DEPENDS ${KESTROVA_STAGED})
add_dependencies(kestrova_install_files Kestrova packtool)
foreach(program Zuvivi zuvivi-scsi kestrova-cli)
    if(TARGET ${program})
        add_dependencies(kestrova_install_files ${program})
    endif()
endforeach()

install(DIRECTORY ${KESTROVA_STAGE}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${KESTROVA_LINUX}/org.kestrova.Kestrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${KESTROVA_LINUX}/org.kestrova.Kestrova.metainfo.xml.in
               ${KESTROVA_STAGE}/org.kestrova.Kestrova.metainfo.xml @ONLY)
install(FILES ${KESTROVA_STAGE}/org.kestrova.Kestrova.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET Zuvivi)
    install(FILES ${KESTROVA_LINUX}/org.kestrova.Zuvivi.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${KESTROVA_LINUX}/org.kestrova.Zuvivi.metainfo.xml.in
                   ${KESTROVA_STAGE}/org.kestrova.Zuvivi.metainfo.xml @ONLY)
    install(FILES ${KESTROVA_STAGE}/org.kestrova.Zuvivi.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # udev reads rules from /usr/lib/udev/rules.d whatever the prefix.
    install(FILES ${KESTROVA_LINUX}/70-zuvivi-pedals.rules DESTINATION lib/udev/rules.d)
endif()
# Named after the package, not the project.
install(FILES ${KESTROVA_LINUX}/copyright ${KESTROVA_STAGE}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrova)

# The Debian package. Its dependencies are the Debian packages of the shared
# libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTROVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion programs for looper pedals")
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kestrova lists the song slots of a USB-MIDI looper pedal, exports songs\nto WAV files, imports WAV files into slots, deletes songs and updates the\npedal's firmware. Zuvivi transfers the song of the older pedals that show\nup as a USB drive. kestrova-packtool builds, lists, checks and signs firmware\npack files.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Qt loads its SQLite driver as a plugin, which dpkg-shlibdeps cannot see.
# Qt's own translations (Recommends): the standard buttons and dialogs in
# the user's language; the programs' own translations are inside them.
if(KESTROVA_QT STREQUAL "6")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qttranslations5-l10n")
endif()
if(TARGET zuvivi-scsi)
    # setcap, for the postinst.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, libcap2-bin")
    set(ZUVIVI_SCSI_INSTALLED
        ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kestrova/zuvivi-scsi)
    configure_file(${KESTROVA_LINUX}/postinst.in ${KESTROVA_STAGE}/postinst @ONLY)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KESTROVA_STAGE}/postinst)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The release notes reader, on awkward changelogs and on the project's own.
add_test(NAME tst_changelog
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/tst_changelog.wd
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/packaging/tests/check_changelog.cmake)

# Checks the package: file list, dependencies, the installed desktop entries
# and metainfo, and lintian. Slow (it builds the package), so it runs once, in
# scripts/test's full run.
if(KESTROVA_SANITIZE OR KESTROVA_TSAN)
    return() # a sanitizer build is no package
endif()
set(KESTROVA_OPTIONAL_FILES)
if(TARGET kestrova-cli)
    list(APPEND KESTROVA_OPTIONAL_FILES ./usr/bin/kestrova-cli ./usr/share/man/man1/kestrova-cli.1.gz)
endif()
add_test(NAME tst_package
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/check_deb.sh ${CMAKE_BINARY_DIR}
            $<IF:$<TARGET_EXISTS:Zuvivi>,zuvivi,nozuvivi> ${KESTROVA_OPTIONAL_FILES})
set_tests_properties(tst_package PROPERTIES TIMEOUT 900 LABELS package)
