# What a cross build finds for its target that the target's own tree does not hold: toml++ is
# headers only and the same for every target, so the host's copy is used.  GoogleTest is built
# from its sources by tests/CMakeLists.txt.
find_package(tomlplusplus QUIET)
if(NOT tomlplusplus_FOUND)
  find_path(TQ_HOST_TOMLPLUSPLUS toml++/toml.h PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # Only toml++ of the host's headers: never its C library's.
  set(staged ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${staged})
  if(NOT EXISTS ${staged}/toml++)
    file(CREATE_LINK ${TQ_HOST_TOMLPLUSPLUS}/toml++ ${staged}/toml++ SYMBOLIC)
  endif()
  set(config ${CMAKE_BINARY_DIR}/cross-packages/tomlplusplus)
  file(WRITE ${config}/tomlplusplusConfig.cmake "
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${staged}\")
endif()
")
  set(tomlplusplus_DIR ${config} CACHE PATH "toml++ for the target: the host's headers" FORCE)
endif()
