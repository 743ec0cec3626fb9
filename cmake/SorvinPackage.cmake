# The packages, made by CPack from the install rules: on Windows the portable
# zip Sorvin-VERSION-win64.zip (window, command-line tool, simulator,
# documents, notices), elsewhere the Debian package sorvin_VERSION_ARCH.deb
# (command-line tool, simulator, documents, manual pages). The MSI is made by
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
  # One package of the listed components, not of everything installed.
  set(CPACK_COMPONENTS_ALL cli simulator docs)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME sorvin)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sorvin maintainers <maintainers@sorvin.example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
      "sorvin-cli works one measuring device over TCP (port 55000) from the\n"
      "command line: it asks for the measured value, zeroes the device or sends a\n"
      "command line, once or many times on one connection, and writes each\n"
      "exchange as text, CSV or JSON. device_sim plays the device on a loopback\n"
      "address, for trying the tool and for tests.")
  string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
endif()
# The library (component `library`, where the tree has it) ships with the
# Windows programs, in the zip and the MSI. The Debian package holds programs
# only: a shared library belongs in a package of its own, named for its
# soname, which this release does not make.
if(WIN32 AND "library" IN_LIST sorvin_components)
  list(APPEND CPACK_COMPONENTS_ALL library)
endif()
include(CPack)
