# What `cmake --install` puts into a Windows build's folder, and the ZIP CPack makes of it
# (`cpack -G ZIP` in the build folder): the program beside its data folder, as an installed
# program looks for it, and the README's part for Windows.
install(TARGETS tq26b41-flash-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tq26b41-flash)
  install(TARGETS tq26b41-flash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES data/devices.toml data/example-firmware.hex data/example-firmware-bootloader.hex
              data/example-job.toml
        DESTINATION ${TQ_INSTALL_DATA_DIR})
install(FILES LICENSE packaging/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tq26b41-flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)  # the program without its debugging information
include(CPack)
