# What `cmake --install` lays out, and the .deb CPack makes of it (Linux):
#
#   lib/varnelsdk/libVarnelSDK.so.1.0.3.2 (.so.1, .so)  the kit, with the virtual camera beside
#   lib/varnelsdk/libQEL_USB_CMO.so                     it, where the kit looks first
#   lib/libVarnelSDK.so.1, lib/libVarnelSDK.so          links to the kit (SONAME libVarnelSDK.so.1)
#   bin/varnel                                          the tool
#   include/VarnelSDK.h, include/varnel/*.hpp           the C and C++ interfaces
#   lib/cmake/VarnelSDK/                                find_package(VarnelSDK) -> VarnelSDK::VarnelSDK
#   lib/pkgconfig/varnelsdk.pc                          pkg-config varnelsdk
#   <VARNEL_PYTHON_DIR>/varnel/                         the Python package
#
# ("lib" is the platform's library folder, lib/x86_64-linux-gnu under /usr.)
# The virtual camera stays out of the loader's search path; the maker's
# library takes its place in lib/varnelsdk/.  Every path inside refers to the
# others relatively, so a tree installed with `cmake --install --prefix DIR`
# (or DESTDIR) works where it lies.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VARNEL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/varnelsdk)
set(VARNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelSDK)

# Where Debian's python3 finds packages of this prefix.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(VARNEL_PYTHON_DEFAULT lib/python3/dist-packages)
else()
  execute_process(COMMAND /usr/bin/python3 -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE VARNEL_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(VARNEL_PYTHON_VERSION)
    set(VARNEL_PYTHON_DEFAULT lib/python${VARNEL_PYTHON_VERSION}/dist-packages)
  else()
    set(VARNEL_PYTHON_DEFAULT lib/python3/dist-packages)
  endif()
endif()
set(VARNEL_PYTHON_DIR ${VARNEL_PYTHON_DEFAULT} CACHE STRING
  "Folder of the Python package, relative to the prefix")

# The kit: a versioned SONAME (the build folder keeps libVarnelSDK.so beside
# it).  It finds its own file through its links, and the camera library beside
# that file.
# Linked with its install RPATH ($ORIGIN, as in the build folder), so that the
# install has nothing to rewrite and the build's RUNPATH is exactly $ORIGIN.
set_target_properties(VarnelSDK PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} BUILD_WITH_INSTALL_RPATH ON)
target_include_directories(VarnelSDK INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
file(RELATIVE_PATH VARNEL_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(varnel PROPERTIES INSTALL_RPATH "\$ORIGIN/${VARNEL_BIN_TO_LIB}")

install(TARGETS VarnelSDK EXPORT VarnelSDKTargets
  LIBRARY DESTINATION ${VARNEL_PRIVATE_LIBDIR} COMPONENT kit NAMELINK_COMPONENT kit)
install(TARGETS QEL_USB_CMO LIBRARY DESTINATION ${VARNEL_PRIVATE_LIBDIR} COMPONENT kit)
set(VARNEL_LINKS ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${VARNEL_LINKS})
file(CREATE_LINK varnelsdk/libVarnelSDK.so.${PROJECT_VERSION} ${VARNEL_LINKS}/libVarnelSDK.so.1
  SYMBOLIC)
file(CREATE_LINK libVarnelSDK.so.1 ${VARNEL_LINKS}/libVarnelSDK.so SYMBOLIC)
install(FILES ${VARNEL_LINKS}/libVarnelSDK.so.1 ${VARNEL_LINKS}/libVarnelSDK.so
  DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kit)
install(TARGETS varnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
install(FILES ${PROJECT_SOURCE_DIR}/include/VarnelSDK.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT kit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/varnel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT kit)

# CMake package.
install(EXPORT VarnelSDKTargets NAMESPACE VarnelSDK:: DESTINATION ${VARNEL_CMAKE_DIR}
  COMPONENT kit)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VarnelSDKConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VarnelSDKConfig.cmake INSTALL_DESTINATION ${VARNEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VarnelSDKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VarnelSDKConfig.cmake
  ${CMAKE_BINARY_DIR}/VarnelSDKConfigVersion.cmake DESTINATION ${VARNEL_CMAKE_DIR} COMPONENT kit)

# pkg-config, its prefix found from the file's own place.
file(RELATIVE_PATH VARNEL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VARNEL_PC_TO_PREFIX "${VARNEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/varnelsdk.pc.in ${CMAKE_BINARY_DIR}/varnelsdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/varnelsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT kit)

# The Python package, told where the kit went.
file(RELATIVE_PATH VARNEL_PYTHON_TO_LIB /${VARNEL_PYTHON_DIR}/varnel /${CMAKE_INSTALL_LIBDIR})
file(WRITE ${CMAKE_BINARY_DIR}/python/_install.py
  "\"\"\"Written by cmake --install: the kit's folder, from this package's.\"\"\"\n"
  "LIBRARY_DIR = \"${VARNEL_PYTHON_TO_LIB}\"\n")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/varnel DESTINATION ${VARNEL_PYTHON_DIR}
  COMPONENT kit FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/python/_install.py DESTINATION ${VARNEL_PYTHON_DIR}/varnel
  COMPONENT kit)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
