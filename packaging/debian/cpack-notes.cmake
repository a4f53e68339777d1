# Read by cpack before it makes the packages. CPack reports a package without dependencies as
# "CPACK_DEBIAN_PACKAGE_DEPENDS not set"; here that is the documentation package alone, whose
# HTML needs nothing, so say so first.
if(CPACK_GENERATOR STREQUAL "DEB")
  message(STATUS "ostrel-pkcs11: libostrel-pkcs11-java-doc (HTML only) depends on nothing, which CPack reports "
    "below as \"CPACK_DEBIAN_PACKAGE_DEPENDS not set\"; every other package has its dependencies "
    "(dpkg-deb -f FILE.deb Depends lists them)")
endif()
