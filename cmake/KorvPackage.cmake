# `cpack -G DEB` in a build tree makes a Debian package of what
# `cmake --install` installs, under /usr: the korv command with its manual
# pages and bash completion, the libraries, their headers, the CMake package
# and the pkg-config files. The release build's test installs it into a
# scratch root with dpkg -x and runs korv from there
# (tests/consumer/debian_package.cmake).

set(CPACK_PACKAGE_NAME korv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "korv")
set(CPACK_PACKAGE_CONTACT "korv maintainers <korv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "profiles of a many-tile accelerator's runs: the korv command and its libraries")
set(CPACK_PACKAGE_DESCRIPTION
  "The korv command opens saved profiles (*.korvprof) from the shell: what a file holds, where the cycles \
went, a run's timeline for trace viewers, a picture of its memory, an offline HTML report, and the \
comparison of two runs as a CI gate. The package also holds the C++23 libraries that build, save and \
draw profiles, with their headers, a CMake package (find_package(korv)) and pkg-config files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The command's own shared libraries, found by dpkg-shlibdeps (dpkg-dev);
# users of the static libraries link SQLite and zlib themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsqlite3-dev, zlib1g-dev, pkg-config")
# The scratch directory cpack stages the install in.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
