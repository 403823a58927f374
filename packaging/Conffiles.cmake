# Run by CPack between the staged installation and the package: every file the
# installation put under /etc becomes a conffile, which dpkg keeps when the
# administrator changed it and removes only on purge.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/etc/*")
if(staged)
    list(SORT staged)
    list(TRANSFORM staged PREPEND "/")
    list(JOIN staged "\n" lines)
    file(WRITE "${CPACK_QVIO_CONFFILES}" "${lines}\n")
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CPACK_QVIO_CONFFILES}")
endif()
