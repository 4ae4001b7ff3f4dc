# cpack -G DEB in the build folder: one Debian package per install component, with
# the dependencies that dpkg-shlibdeps reads from the binaries.
#   libsnake<MAJOR>  the shared library (versioned file and SONAME link)
#   libsnake-dev     header, unversioned link, CMake package, pkg-config file
#   snake-tools      snake-cli and its manual page
#   python3-snake    the Python package for the system's python3, the console script
#                    snake and its manual page
set(CPACK_PACKAGE_NAME snake)
set(CPACK_PACKAGE_VENDOR "libsnake")
set(CPACK_PACKAGE_CONTACT "libsnake developers <libsnake@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime development tools python)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A summary line, then the long description.
set(snake_about "libsnake outlines one object in a grey image with an active contour (a snake) from a seed polygon placed around it.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "active-contour segmentation - shared library\n${snake_about}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "active-contour segmentation - development files
${snake_about}\n\nThe header, the CMake package (snake::snake) and the pkg-config file.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "active-contour segmentation - command-line tool
${snake_about}\n\nsnake-cli segments an image file and writes the contour as PNG images.")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "active-contour segmentation - Python 3 package
${snake_about}\n\nThe package snake calls the library from Python on NumPy arrays; its
command snake segments an image file, a batch of them on Dask, or serves a page
on which seeds are clicked and the contour is seen evolving.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsnake${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ldconfig_trigger.cmake)
# A shlibs file (only the runtime package has a shared library), so that packages
# built against libsnake depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsnake-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME snake-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)

# Pure Python: one package for every architecture, on the library of the same
# version. The batch and the page need what the Recommends name (Dask, OpenCV's
# Python module, aiohttp for the page's server); segmenting a .npy array needs none.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-snake)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS
    "python3-dask, python3-distributed, python3-opencv, python3-aiohttp")
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/python3-snake/${script}.in
                 ${PROJECT_BINARY_DIR}/python3-snake/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/python3-snake/${script})
endforeach()

# dpkg-shlibdeps finds snake-cli's libsnake.so.0 in the build folder; belonging to no
# installed package it gives no dependency there, so the packages that need it say so
# below.
get_target_property(snake_library_dir snake BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${snake_library_dir})

include(CPack)
cpack_add_component(runtime)
cpack_add_component(development DEPENDS runtime)
cpack_add_component(tools DEPENDS runtime)
cpack_add_component(python DEPENDS runtime)
