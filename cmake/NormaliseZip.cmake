# CPack's last step (CPACK_POST_BUILD_SCRIPTS): each zip it made is rewritten
# by packaging/normalise_zip.py, so that the same files give the same bytes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND ${CPACK_SORVIN_PYTHON} ${CPACK_SORVIN_SOURCE_DIR}/packaging/normalise_zip.py
                            ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
