# Run by cpack once the Debian packages are made (CPACK_POST_BUILD_SCRIPTS). CPack gives
# a package with a shared library in /usr/lib scripts that call ldconfig; the library's
# package has dpkg run ldconfig through its trigger instead (its triggers file), as
# Debian's own libraries do, so those scripts are taken out again.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^libbrenvik-camera[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${deb} can't be unpacked to replace its ldconfig scripts by the trigger")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    # Only CPack's own: a script that does anything else stays.
    file(READ ${tree}/DEBIAN/${script} text)
    string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]" ""
      rest "${text}")
    if(rest STREQUAL "")
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "${deb} can't be made again without its ldconfig scripts")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
