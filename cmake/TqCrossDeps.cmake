# What a cross build finds for its target that the target's own tree does not hold: toml++ and
# CLI11 are headers only and the same for every target, so the host's copies are used.
# GoogleTest is built from its sources by tests/CMakeLists.txt.

# tq_host_headers(PACKAGE TARGET HEADER FOLDER): PACKAGE as an imported TARGET over the host's
# include/FOLDER (found by its HEADER), unless the target's tree has the package itself.
function(tq_host_headers package target header folder)
  find_package(${package} CONFIG QUIET)
  if(${package}_FOUND)
    return()
  endif()
  find_path(host_${package} ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # Only that package of the host's headers: never its C library's.
  set(staged ${CMAKE_BINARY_DIR}/host-headers/${package})
  file(MAKE_DIRECTORY ${staged})
  if(NOT EXISTS ${staged}/${folder})
    file(CREATE_LINK ${host_${package}}/${folder} ${staged}/${folder} SYMBOLIC)
  endif()
  set(config ${CMAKE_BINARY_DIR}/cross-packages/${package})
  file(WRITE ${config}/${package}Config.cmake "
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${staged}\")
endif()
")
  set(${package}_DIR ${config} CACHE PATH "${package} for the target: the host's headers" FORCE)
endfunction()

tq_host_headers(tomlplusplus tomlplusplus::tomlplusplus toml++/toml.h toml++)
tq_host_headers(CLI11 CLI11::CLI11 CLI/CLI.hpp CLI)
