# The Python package laid out as Debian's own Python packages are: its modules in
# lib/python3/dist-packages (under /usr, where every python3 of the system looks), the
# console script snake and its manual page. Only its component installs it (cpack's
# python3-snake, or cmake --install --component python): under any other prefix no
# python3 would look for it, and pip is the way into a virtual environment.
set(SNAKE_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Where the component python installs the package snake, relative to the prefix")

# The files that pyproject.toml's packages and package-data name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/snake DESTINATION ${SNAKE_PYTHON_DIR}
        COMPONENT python EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.py" REGEX "/_web/static/[^/]+$"
        PATTERN __pycache__ EXCLUDE)
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/python3-snake/snake
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT python EXCLUDE_FROM_ALL)
snake_install_manual_page(snake.1 COMPONENT python EXCLUDE_FROM_ALL)
