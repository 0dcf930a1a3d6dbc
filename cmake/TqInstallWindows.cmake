# What `cmake --install` puts into a Windows build's folder, and the ZIP CPack makes of it
# (`cpack -G ZIP` in the build folder): the program beside its data folder, as an installed
# program looks for it, and the README's part for Windows.
include(cmake/TqInstallPrograms.cmake)
install(FILES LICENSE DESTINATION .)
if(TARGET tq26b41-flash)
  install(FILES packaging/windows/README-window.txt DESTINATION . RENAME README.txt)
else()
  install(FILES packaging/windows/README.txt DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tq26b41-flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)  # the program without its debugging information
include(CPack)

# With the libraries of scripts/windows-deps.sh: the DLLs the programs load (Qt's, libpq's and
# the C++ runtime's), Qt's platform plugins (the screen, and offscreen for the tests) and its
# style, beside the programs in the build tree (so that the tests run from there) and in the ZIP.
set(tq_deps "$ENV{TQ_WINDOWS_DEPS}")
if(tq_deps)
  set(tq_prefix ${tq_deps}/prefix)
  set(dlls ${tq_prefix}/bin/libpq.dll)
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND dlls ${found})
  endforeach()
  if(TQ_BUILD_GUI)
    foreach(module Core Gui Widgets)
      list(APPEND dlls ${tq_prefix}/bin/Qt6${module}.dll)
    endforeach()
    file(COPY ${tq_prefix}/bin/Qt6Test.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    set(plugins platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)
    foreach(plugin ${plugins})
      get_filename_component(folder ${plugin} DIRECTORY)
      file(COPY ${tq_prefix}/plugins/${plugin} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder})
      install(FILES ${tq_prefix}/plugins/${plugin} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
    endforeach()
  endif()
  file(COPY ${dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES ${dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The report's chart library beside the program, where the report looks for it on Windows
# (the build machine's copy of the package's file).
set(tq_chart /usr/share/javascript/chart.js/chart.min.js)
if(EXISTS ${tq_chart})
  file(COPY ${tq_chart} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES ${tq_chart} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
