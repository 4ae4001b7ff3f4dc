# What an installation holds: libsnake.so with its SONAME and development links, the
# public header, snake-cli, a CMake package exporting snake::snake and a pkg-config
# file. Components name the Debian packages they go into (packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SNAKE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/snake)
set(SNAKE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS snake EXPORT snakeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT runtime
                NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/snake.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET snake-cli)
  install(TARGETS snake-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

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
