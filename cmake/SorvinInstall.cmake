# The install rules, in components: window (Sorvin.exe, Windows only),
# cli (sorvin-cli), simulator (device_sim), docs (the README, the licence,
# the user documents and, on Windows, the notices of the run-time linked into
# the executables). The library's components `library`, `library-dev` and
# `python` come from lib/ and python/; here, outside Windows, they gain the
# documents a Debian package of each needs.
#
# Windows: everything in one folder, the programs beside their documents, as
# the portable zip and the MSI lay it out. Elsewhere the usual tree: programs
# in bin, documents in share/doc/PACKAGE, manual pages in share/man/man1.
include(GNUInstallDirs)

if(WIN32)
  set(SORVIN_INSTALL_BINDIR .)
  set(SORVIN_INSTALL_DOCDIR .)
else()
  set(SORVIN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(SORVIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/sorvin)
endif()

if(WIN32)
  install(TARGETS Sorvin RUNTIME DESTINATION ${SORVIN_INSTALL_BINDIR} COMPONENT window)
endif()
install(TARGETS sorvin_cli RUNTIME DESTINATION ${SORVIN_INSTALL_BINDIR} COMPONENT cli)
install(TARGETS device_sim RUNTIME DESTINATION ${SORVIN_INSTALL_BINDIR} COMPONENT simulator)

# The user documents (the README's pictures with them).
install(FILES README.md DESTINATION ${SORVIN_INSTALL_DOCDIR} COMPONENT docs)
install(FILES docs/install.md docs/cli.md docs/protocol.md docs/windows.md
              docs/screenshot.png docs/plot.png docs/timeline.svg
        DESTINATION ${SORVIN_INSTALL_DOCDIR}/docs COMPONENT docs)

if(WIN32)
  install(FILES LICENSE DESTINATION ${SORVIN_INSTALL_DOCDIR} RENAME LICENSE.txt COMPONENT docs)
  # The executables are linked statically: the mingw-w64 run-time and
  # winpthreads, libstdc++ and libgcc (GCC's run-time library exception) are
  # in them, so their notices ship beside them, as the installed cross
  # compiler's packages give them.
  set(SORVIN_NOTICES
      "mingw-w64-runtime-and-winpthreads.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
      "gcc-runtime-libstdc++-libgcc.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
      CACHE STRING "The notices of the statically linked run-time: NAME=FILE, one each")
  foreach(notice IN LISTS SORVIN_NOTICES)
    string(REPLACE "=" ";" notice "${notice}")
    list(GET notice 0 name)
    list(GET notice 1 file)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "The notice ${name} is made from ${file}, which is missing")
    endif()
    install(FILES ${file} DESTINATION ${SORVIN_INSTALL_DOCDIR}/notices RENAME ${name}
            COMPONENT docs)
  endforeach()
else()
  # A Debian package's documents: its copyright file, its change log, the
  # programs' manual pages (made from their --help and --version by
  # help2man), each compressed as Debian wants it.
  find_program(SORVIN_HELP2MAN help2man)
  find_program(SORVIN_GZIP gzip REQUIRED)
  install(FILES packaging/debian/copyright DESTINATION ${SORVIN_INSTALL_DOCDIR} COMPONENT docs)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in -DOUTPUT=${changelog}
            -P ${PROJECT_SOURCE_DIR}/cmake/MakeChangelog.cmake
    COMMAND ${SORVIN_GZIP} -9nf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
            ${PROJECT_SOURCE_DIR}/cmake/MakeChangelog.cmake
    VERBATIM)
  set(docs_made ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${SORVIN_INSTALL_DOCDIR} COMPONENT docs)
  if(SORVIN_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    foreach(entry "sorvin_cli=cli=operates the measuring device over TCP from the command line"
                  "device_sim=simulator=plays the measuring device on a loopback address")
      string(REPLACE "=" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 component)
      list(GET entry 2 what)
      get_target_property(name ${program} OUTPUT_NAME)
      if(NOT name)
        set(name ${program})
      endif()
      set(page ${PROJECT_BINARY_DIR}/packaging/${name}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${SORVIN_HELP2MAN} --no-info --section=1 --output=${page}
                "--name=${what}" ./$<TARGET_FILE_NAME:${program}>
        COMMAND ${SORVIN_GZIP} -9nf ${page}
        # From the program's folder: help2man mangles a path with letters
        # beyond ASCII.
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${program}>
        DEPENDS ${program}
        VERBATIM)
      list(APPEND docs_made ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endforeach()
  endif()
  # The library's Debian packages, libsorvin1 (named for the soname) and
  # libsorvin-dev, each with its copyright file and change log.
  if(TARGET sorvin)
    get_target_property(soversion sorvin SOVERSION)
    set(SORVIN_DEB_LIBRARY_PACKAGE libsorvin${soversion})
    foreach(entry "${SORVIN_DEB_LIBRARY_PACKAGE}=library" "libsorvin-dev=library-dev")
      string(REPLACE "=" ";" entry "${entry}")
      list(GET entry 0 package)
      list(GET entry 1 component)
      set(log ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
      add_custom_command(OUTPUT ${log}.gz
        COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DPACKAGE=${package}
                -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/debian/libsorvin.changelog.in
                -DOUTPUT=${log} -P ${PROJECT_SOURCE_DIR}/cmake/MakeChangelog.cmake
        COMMAND ${SORVIN_GZIP} -9nf ${log}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/libsorvin.changelog.in
                ${PROJECT_SOURCE_DIR}/cmake/MakeChangelog.cmake
        VERBATIM)
      list(APPEND docs_made ${log}.gz)
      set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
      install(FILES ${log}.gz DESTINATION ${docdir} COMPONENT ${component})
      install(FILES packaging/debian/libsorvin.copyright DESTINATION ${docdir}
              RENAME copyright COMPONENT ${component})
    endforeach()
  endif()
  add_custom_target(sorvin_docs ALL DEPENDS ${docs_made})
endif()
