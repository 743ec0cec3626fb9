# The packages, made by CPack from the install rules: on Windows the portable
# zip Sorvin-VERSION-win64.zip (window, command-line tool, simulator,
# documents, notices, the library and its wheel), elsewhere three Debian
# packages: sorvin_VERSION_ARCH.deb (command-line tool, simulator, documents,
# manual pages), libsorvin1_VERSION_ARCH.deb (the shared library, named for
# its soname, with the shlibs file that gives its dependents their Depends
# and the ldconfig trigger) and libsorvin-dev_VERSION_ARCH.deb (the header,
# the libsorvin.so link, the CMake package and sorvin.pc). The MSI is made by
# scripts/release.sh with wixl from packaging/Sorvin.wxs. The version is the
# project's; archive members come in a fixed order with the times that
# SOURCE_DATE_EPOCH gives, when it is set. The Windows programs are signed
# before they are packed when the environment names a certificate.
set(CPACK_PACKAGE_NAME Sorvin)
set(CPACK_PACKAGE_VENDOR "Sorvin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)

get_cmake_property(sorvin_components COMPONENTS)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Sorvin-${PROJECT_VERSION}-win64)
  set(CPACK_COMPONENTS_ALL window cli simulator docs)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CPACK_SORVIN_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_SORVIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NormaliseZip.cmake)
  # The programs signed where a certificate is given (cmake/SignFiles.cmake).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SignFiles.cmake)
else()
  set(CPACK_GENERATOR DEB)
  # A package per group or ungrouped component: the programs' group is the
  # package sorvin, the library's two components libsorvin1 and
  # libsorvin-dev. The wheel is released beside the packages, not in them.
  set(CPACK_COMPONENTS_ALL cli simulator docs)
  if("library" IN_LIST sorvin_components)
    list(APPEND CPACK_COMPONENTS_ALL library library-dev)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENT_CLI_GROUP programs)
  set(CPACK_COMPONENT_SIMULATOR_GROUP programs)
  set(CPACK_COMPONENT_DOCS_GROUP programs)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sorvin maintainers <maintainers@sorvin.example.org>")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME sorvin)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
      "sorvin-cli works one measuring device over TCP (port 55000) from the\n"
      "command line: it asks for the measured value, zeroes the device or sends a\n"
      "command line, once or many times on one connection, and writes each\n"
      "exchange as text, CSV or JSON. device_sim plays the device on a loopback\n"
      "address, for trying the tool and for tests.")
  string(JOIN "" CPACK_DEBIAN_PROGRAMS_DESCRIPTION ${CPACK_DEBIAN_PROGRAMS_DESCRIPTION})

  # The library's packages: the run-time one named for the soname, as
  # Debian's shared library policy has it (cmake/SorvinInstall.cmake).
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${SORVIN_DEB_LIBRARY_PACKAGE})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  # The shlibs file, for the packages that hold a library with a soname
  # (CPack has no per-package switch for it): a dependent's Depends asks for
  # this version or later.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # ldconfig runs by dpkg's trigger (and from the postinst and postrm that
  # CPack writes for a library in /usr/lib).
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/libsorvin1/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
      "libsorvin.so.1 is the device link of sorvin-cli as a C library: it opens\n"
      "a connection to one measuring device over TCP (port 55000), asks for the\n"
      "measured value, zeroes the device or sends a command line, each within the\n"
      "device's deadline, and reports each exchange's outcome with the same error\n"
      "codes as the command-line tool.")
  string(JOIN "" CPACK_DEBIAN_LIBRARY_DESCRIPTION ${CPACK_DEBIAN_LIBRARY_DESCRIPTION})

  set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_NAME libsorvin-dev)
  set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_DEPENDS
      "${SORVIN_DEB_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_LIBRARY-DEV_DESCRIPTION
      "What a program needs to be built on libsorvin.so.1, the device link of\n"
      "sorvin-cli as a C library: the header sorvin.h (C89, usable from C++), the\n"
      "link libsorvin.so, the CMake package (find_package(Sorvin) gives\n"
      "Sorvin::sorvin) and the pkg-config file sorvin.pc.")
  string(JOIN "" CPACK_DEBIAN_LIBRARY-DEV_DESCRIPTION ${CPACK_DEBIAN_LIBRARY-DEV_DESCRIPTION})
endif()
# The library (components `library`, `library-dev` and `python`, where the
# tree has them) ships whole with the Windows programs, in the zip and the
# MSI.
if(WIN32 AND "library" IN_LIST sorvin_components)
  list(APPEND CPACK_COMPONENTS_ALL library library-dev python)
endif()
include(CPack)
