# Run by CPack after the packages are built (CPACK_POST_BUILD_SCRIPTS). CPack's debug symbol
# packages (.ddeb) list absolute build paths in their md5sums and have no documentation folder:
# each is rebuilt with the md5sums of its own files and, as Debian's own -dbgsym packages do,
# /usr/share/doc/<package>-dbgsym as a link to the folder of the package it belongs to, on
# which it depends at the same version.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(name "${ddeb}" NAME)
  string(REGEX REPLACE "_.*$" "" package "${name}")
  string(REGEX REPLACE "-dbgsym$" "" owner "${package}")
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-${package}")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
  execute_process(COMMAND sh -c "find usr/lib/debug -type f -exec chmod 644 {} + && find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums"
    WORKING_DIRECTORY "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${ddeb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
