# The .deb: `bash scripts/package.sh` (a build of its own with the prefix /usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelsdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VarnelSDK")
set(CPACK_PACKAGE_CONTACT "VarnelSDK maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "SDK of the Varnel USB industrial cameras, with a virtual camera")
set(CPACK_PACKAGE_DESCRIPTION
  "The VarnelSDK kit (libVarnelSDK.so.1) with its C and C++ interfaces, CMake and pkg-config
files, the varnel command-line tool, the Python package varnel and the virtual camera that
stands in for the maker's camera library where none is installed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Python's byte code of the package, written where it was imported as root,
# goes with it.
file(WRITE ${CMAKE_BINARY_DIR}/debian/prerm
  "#!/bin/sh\nset -e\nrm -rf '${CMAKE_INSTALL_PREFIX}/${VARNEL_PYTHON_DIR}/varnel/__pycache__'\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
