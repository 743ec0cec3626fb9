# Signs every .exe, .dll and .msi under a folder with osslsigncode (SHA-256,
# Authenticode), when the environment names a certificate and its key:
#   SORVIN_SIGN_CERT   the certificate (PEM), with its chain
#   SORVIN_SIGN_KEY    its private key (PEM, not encrypted)
# Without them, nothing is signed. The signing time is SOURCE_DATE_EPOCH when
# it is set, so a signed release keeps the same bytes; no time-stamp server is
# asked. The folder is DIR (cmake -DDIR=... -P SignFiles.cmake), or, as
# CPack's CPACK_PRE_BUILD_SCRIPTS, the tree CPack is about to pack.
if(NOT DEFINED ENV{SORVIN_SIGN_CERT} OR "$ENV{SORVIN_SIGN_CERT}" STREQUAL "")
  return()
endif()
if(NOT DEFINED ENV{SORVIN_SIGN_KEY} OR NOT EXISTS "$ENV{SORVIN_SIGN_KEY}")
  message(FATAL_ERROR "SORVIN_SIGN_CERT is set, but SORVIN_SIGN_KEY names no key file")
endif()
if(NOT EXISTS "$ENV{SORVIN_SIGN_CERT}")
  message(FATAL_ERROR "SORVIN_SIGN_CERT names no file: $ENV{SORVIN_SIGN_CERT}")
endif()
if(NOT DIR)
  set(DIR "${CPACK_TEMPORARY_DIRECTORY}")
endif()
find_program(OSSLSIGNCODE osslsigncode REQUIRED)
set(time)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time -time $ENV{SOURCE_DATE_EPOCH})
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${DIR}/*.exe" "${DIR}/*.dll" "${DIR}/*.msi")
list(SORT files)
foreach(file IN LISTS files)
  execute_process(
    COMMAND ${OSSLSIGNCODE} sign -certs $ENV{SORVIN_SIGN_CERT} -key $ENV{SORVIN_SIGN_KEY}
            -h sha256 -n Sorvin ${time} -in ${file} -out ${file}.signed
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${file}.signed ${file})
  message(STATUS "signed ${file}")
endforeach()
