# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (`cpack -G DEB` in the build folder).

# Folders the install makes are rwxr-xr-x whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(cmake/TqInstallPrograms.cmake)

# udev reads its rules from lib/udev/rules.d below the prefix (/usr/lib/udev/rules.d).
install(FILES packaging/70-tq26b41-flash.rules DESTINATION lib/udev/rules.d)

# The manual pages carry the project version: the command line's always, the window's with it.
set(tq_man_pages tq26b41-flash-cli)
if(TARGET tq26b41-flash)
  list(APPEND tq_man_pages tq26b41-flash)
endif()
find_program(GZIP_PROGRAM gzip)
set(tq_man_outputs)
foreach(page ${tq_man_pages})
  configure_file(packaging/${page}.1 ${CMAKE_BINARY_DIR}/packaging/${page}.1 @ONLY)
  if(GZIP_PROGRAM)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/packaging/${page}.1
              > ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}.1
      VERBATIM)
    list(APPEND tq_man_outputs ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  else()
    list(APPEND tq_man_outputs ${CMAKE_BINARY_DIR}/packaging/${page}.1)
  endif()
endforeach()
if(GZIP_PROGRAM)
  add_custom_target(tq_man_page ALL DEPENDS ${tq_man_outputs})
endif()
install(FILES ${tq_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The shell completions (made in src/cli), where bash-completion, zsh and fish look for a
# package's.
if(TARGET tq_completions)
  set(tq_completions ${CMAKE_BINARY_DIR}/completions)
  install(FILES ${tq_completions}/tq26b41-flash-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${tq_completions}/_tq26b41-flash-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${tq_completions}/tq26b41-flash-cli.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

if(TARGET tq26b41-flash)
  install(FILES packaging/tq26b41-flash.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # Intel HEX has no type of its own in the desktop's MIME database; this file adds one.
  install(FILES packaging/tq26b41-flash-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME tq26b41-flash.xml)
  install(FILES packaging/tq26b41-flash.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # At 16 and 32 pixels the scalable icon blurs: those sizes have drawings of their own, on the
  # pixel grid, installed as PNG (every icon theme reads PNG; SVG there is optional).
  find_program(RSVG_CONVERT_PROGRAM rsvg-convert)
  if(RSVG_CONVERT_PROGRAM)
    set(tq_icons)
    foreach(size 16 32)
      set(folder ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size})
      set(icon ${folder}/tq26b41-flash.png)
      add_custom_command(
        OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${RSVG_CONVERT_PROGRAM} -w ${size} -h ${size} -o ${icon}
                ${CMAKE_SOURCE_DIR}/packaging/tq26b41-flash-${size}.svg
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/tq26b41-flash-${size}.svg
        VERBATIM)
      list(APPEND tq_icons ${icon})
      install(FILES ${icon}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(tq_icons ALL DEPENDS ${tq_icons})
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): no 16 and 32 pixel icons")
  endif()

  # The AppStream metadata, its release dated as in packaging/debian/changelog.  It names no
  # devices (modaliases): the device list's are examples on test ids that others use too.
  file(STRINGS packaging/debian/changelog tq_signature REGEX "^ -- " LIMIT_COUNT 1)
  set(tq_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT tq_signature MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/debian/changelog: no date in '${tq_signature}'")
  endif()
  set(tq_year ${CMAKE_MATCH_3})
  set(tq_day ${CMAKE_MATCH_1})
  list(FIND tq_months ${CMAKE_MATCH_2} tq_month)
  math(EXPR tq_month "${tq_month} + 1")
  foreach(part tq_month tq_day)
    if(${part} LESS 10)
      string(PREPEND ${part} 0)
    endif()
  endforeach()
  set(TQ_RELEASE_DATE ${tq_year}-${tq_month}-${tq_day})
  configure_file(packaging/tq26b41-flash.metainfo.xml
                 ${CMAKE_BINARY_DIR}/packaging/tq26b41-flash.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tq26b41-flash.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME tq26b41-flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tq26b41-flash developers")
set(TQ_PACKAGE_MAINTAINER "tq26b41-flash developers <tq26b41-flash@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash TQ26B41 microcontrollers over USB HID")
# Lines of the long description stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "A host tool that reads an Intel HEX file, shows what the firmware holds
and asks for confirmation, then initialises a TQ26B41 chip, erases, writes
with every echo checked, and optionally reads back and compares. It reaches
the chip through an external burner, the resident boot loader or a finished
product, all USB HID devices.
.
The package holds the window for operators (tq26b41-flash), the command line
for scripts and production lines (tq26b41-flash-cli), simulated devices to
try both without hardware, the device list, example firmware and udev rules
that let the user at the seat open the devices.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries dpkg-shlibdeps finds: the chart library that report inlines in its
# pages, read from /usr/share/javascript/chart.js when a report is made.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(TQ_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tq26b41-flash)
# Files every Debian package carries: the copyright and the change log (of a native
# package, so changelog.gz).
install(FILES packaging/debian/copyright DESTINATION ${TQ_INSTALL_DOC_DIR})
configure_file(packaging/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog
            > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(tq_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${TQ_INSTALL_DOC_DIR})
endif()
include(CPack)
