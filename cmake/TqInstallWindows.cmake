# What `cmake --install` puts into a Windows build's folder, and the ZIP CPack makes of it
# (`cpack -G ZIP` in the build folder): the program beside its data folder, as an installed
# program looks for it, and the README's part for Windows.
include(cmake/TqInstallPrograms.cmake)
install(FILES LICENSE packaging/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tq26b41-flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)  # the program without its debugging information
include(CPack)
