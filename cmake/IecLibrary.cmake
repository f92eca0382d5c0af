# Helpers shared by the station libraries: a versioned shared library, its
# public headers under include/<library>/, a CMake package of its own and a
# pkg-config file for hosts built without CMake.
include(CMakePackageConfigHelpers)
find_package(Threads REQUIRED)

# Header-only pieces that public headers include; installed with every library.
set(IEC_SHARED_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/platform/Export.h
  ${PROJECT_SOURCE_DIR}/platform/Event.h
  ${PROJECT_SOURCE_DIR}/platform/Thread.h
  ${PROJECT_SOURCE_DIR}/common/SystemTime.h
  ${PROJECT_SOURCE_DIR}/common/EventRecords.h)

# iec_add_library(<name> DESCRIPTION <one line> SOURCES ... HEADERS ...)
function(iec_add_library name)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "SOURCES;HEADERS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${name}>)
  target_link_libraries(${name} PRIVATE iec_platform PUBLIC Threads::Threads)
  # The public headers are C++20 (std::span): a host that links the target
  # compiles at that level at least, whatever its own default.
  target_compile_features(${name} PUBLIC cxx_std_20)
  iec_install_headers(${name} ${ARG_HEADERS})

  install(TARGETS ${name} EXPORT ${name}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(h IN LISTS IEC_SHARED_PUBLIC_HEADERS)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
    get_filename_component(dir ${rel} DIRECTORY)
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name}/${dir})
  endforeach()
  install(EXPORT ${name}Targets NAMESPACE ${name}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    "include(CMakeFindDependencyMacro)\n"
    "find_dependency(Threads)\n"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/${name}Targets.cmake\")\n")
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  iec_write_pkg_config(${name} "${ARG_DESCRIPTION}")
endfunction()

# <library>.pc under lib/pkgconfig: what the imported target gives a CMake
# host (include folder, the library's definitions, the language level, the
# library and threads) for a host built with the compiler alone. The
# definitions are read from the target once every folder has added its own.
# Paths are relative to the file itself, so the prefix chosen at install time
# holds.
function(iec_write_pkg_config name description)
  set(defs "$<TARGET_PROPERTY:${name},INTERFACE_COMPILE_DEFINITIONS>")
  file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc CONTENT
"prefix=\${pcfiledir}/${up}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}/${name}$<$<BOOL:${defs}>: -D$<JOIN:${defs}, -D>> -std=c++20
Libs: -L\${libdir} -l${name} -pthread
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# Public headers are installed flat under include/<library>/, named after their class.
function(iec_install_headers name)
  install(FILES ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})
endfunction()
