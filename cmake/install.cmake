# What an installation holds: libsnake.so with its SONAME and development links, the
# public header, snake-cli and its manual page, a CMake package exporting snake::snake
# and a pkg-config file; and, only when asked for by its component (python), the
# Python package with its console script and manual page, which the .deb of it
# installs and pip installs otherwise. Components name the Debian packages they go
# into (packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A manual page of docs/man/, compressed as Debian ships them (gzip -n: no name or
# time stamp in it, so the same page gives the same file); man reads it as it is.
# Editing the page configures again, which compresses it again.
find_program(SNAKE_GZIP gzip)
function(snake_install_manual_page page)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  if(SNAKE_GZIP)
    set(installed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
    execute_process(COMMAND ${SNAKE_GZIP} -9nc ${source} OUTPUT_FILE ${installed}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${source} failed")
    endif()
  else()
    set(installed ${source})
  endif()
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${ARGN})
endfunction()

set(SNAKE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/snake)
set(SNAKE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS snake EXPORT snakeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT runtime
                NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/snake.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET snake-cli)
  # The installed program finds the library installed beside it, relative to its own
  # folder: the same file then runs from any prefix, a DESTDIR or a package unpacked
  # anywhere, without LD_LIBRARY_PATH. In /usr/bin it names /usr/lib, where the loader
  # looks anyway; lintian leaves $ORIGIN paths alone. The build tree keeps its own
  # absolute run path.
  file(RELATIVE_PATH snake_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(snake-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${snake_bin_to_lib}")
  install(TARGETS snake-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  snake_install_manual_page(snake-cli.1 COMPONENT tools)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/python_package.cmake)

# The library links OpenCV privately, so a consumer needs nothing but snake::snake.
install(EXPORT snakeTargets NAMESPACE snake:: DESTINATION ${SNAKE_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/snakeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/snakeConfig.cmake
                              INSTALL_DESTINATION ${SNAKE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/snakeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/snakeConfig.cmake
              ${PROJECT_BINARY_DIR}/snakeConfigVersion.cmake
        DESTINATION ${SNAKE_CMAKE_DIR} COMPONENT development)

# The prefix is found from the .pc file's own folder, so that the file stays right
# under cmake --install --prefix, DESTDIR, a Debian package or a package unpacked
# anywhere.
file(RELATIVE_PATH SNAKE_PKGCONFIG_PREFIX /${SNAKE_PKGCONFIG_DIR} /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/snake.pc.in ${PROJECT_BINARY_DIR}/snake.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/snake.pc DESTINATION ${SNAKE_PKGCONFIG_DIR}
        COMPONENT development)
