# What the host jar is built with besides its sources: the install layout (which the host
# layer needs to find the bridge beside an installed jar), the version it reports, and its
# manifest. Included by the top level before the jar is defined.

# On a multiarch system the bridge and the adapter go to lib/<triplet> whatever the prefix
# (the dynamic loader searches /usr/local/lib/<triplet> too), so that one build serves an
# install under /usr/local and the Debian package under /usr alike.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# The project's public coordinates, named once: the POM, the jar's manifest, the Debian
# packages and their copyright file take them from here.
set(PKCS11_HOMEPAGE "https://ostrel.com/pkcs11" CACHE STRING "The project's home page")
set(PKCS11_SCM_URL "https://ostrel.com/git/ostrel-pkcs11.git" CACHE STRING "The project's source repository")
set(PKCS11_MAINTAINER "ostrel-pkcs11 maintainers <pkcs11@ostrel.com>" CACHE STRING
  "Maintainer of the Debian packages and developer contact of the POM")

# Debian's places: jars in share/java, JNI libraries in lib/<triplet>/jni (on the JDK's
# java.library.path there), Cryptoki modules in lib/<triplet>/pkcs11.
set(PKCS11_JAVA_DIR "${CMAKE_INSTALL_DATADIR}/java")
set(PKCS11_JNI_DIR "${CMAKE_INSTALL_LIBDIR}/jni")
set(PKCS11_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/pkcs11")
# From the jar's folder to the bridge's and to the adapter, the same under any prefix.
file(RELATIVE_PATH PKCS11_JAR_TO_LIBDIR "/prefix/${PKCS11_JAVA_DIR}" "/prefix/${PKCS11_JNI_DIR}")
file(RELATIVE_PATH PKCS11_JAR_TO_ADAPTER "/prefix/${PKCS11_JAVA_DIR}"
  "/prefix/${PKCS11_MODULE_DIR}/${CMAKE_SHARED_LIBRARY_PREFIX}pkcs11adapter${CMAKE_SHARED_LIBRARY_SUFFIX}")

# The folder of the installed jar that holds the bridge for this platform: <os>-<arch>, named
# as the JVM names them (os.name in lower case, os.arch).
string(TOLOWER "${CMAKE_SYSTEM_NAME}" PKCS11_PLATFORM_OS)
set(PKCS11_PLATFORM_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
if(PKCS11_PLATFORM_ARCH MATCHES "^(x86_64|AMD64|amd64)$")
  set(PKCS11_PLATFORM_ARCH amd64)
elseif(PKCS11_PLATFORM_ARCH MATCHES "^i[3-6]86$")
  set(PKCS11_PLATFORM_ARCH x86)
elseif(PKCS11_PLATFORM_ARCH MATCHES "^(arm64|ARM64)$")
  set(PKCS11_PLATFORM_ARCH aarch64)
endif()
set(PKCS11_PLATFORM "${PKCS11_PLATFORM_OS}-${PKCS11_PLATFORM_ARCH}")
set(PKCS11_BRIDGE_RESOURCE_DIR "com/ostrel/pkcs11/nat/native/${PKCS11_PLATFORM}")

set(PKCS11_MINIMUM_JAVA 17)
set(HOST_GENERATED_DIR "${CMAKE_BINARY_DIR}/java-generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BindingInfo.java.in
  ${HOST_GENERATED_DIR}/com/ostrel/pkcs11/BindingInfo.java @ONLY)
include(${CMAKE_SOURCE_DIR}/cmake/BridgeMessages.cmake)
write_bridge_messages(${CMAKE_SOURCE_DIR}/include/messages.h ${HOST_GENERATED_DIR}/com/ostrel/pkcs11/nat/BridgeMessages.java)
set(HOST_GENERATED_SOURCES ${HOST_GENERATED_DIR}/com/ostrel/pkcs11/BindingInfo.java ${BRIDGE_MESSAGES_JAVA})
# The install layout as the host layer reads it from the jar (java/src compiles without it).
set(HOST_LAYOUT_RESOURCE "${CMAKE_BINARY_DIR}/packaging/bridge-layout.properties")
configure_file(${CMAKE_CURRENT_LIST_DIR}/bridge-layout.properties.in ${HOST_LAYOUT_RESOURCE} @ONLY)
set(HOST_MANIFEST "${CMAKE_BINARY_DIR}/packaging/host-manifest.txt")
configure_file(${CMAKE_CURRENT_LIST_DIR}/host-manifest.txt.in ${HOST_MANIFEST} @ONLY)
