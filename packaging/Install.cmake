# Install rules (GNU install directories, Debian's places for Java and JNI), the jars a Maven
# user expects, the POM in Debian's Maven repository layout, the installed token tool with its
# manual page, and the Debian packages (CPack, one per component). Included by the top level
# after every target is defined.
#
#   <prefix>/lib/<triplet>/jni/libpkcs11.so              the bridge                 (jni)
#   <prefix>/lib/<triplet>/pkcs11/libpkcs11adapter.so    the 2.01 adapter           (jni)
#   <prefix>/share/java/ostrel-pkcs11-<version>.jar      the host classes           (java)
#   <prefix>/share/java/ostrel-pkcs11-provider-<version>.jar the security provider (java)
#   <prefix>/share/maven-repo/com/ostrel/ostrel-pkcs11/{<version>,debian}/
#                                      POM, jar (a link), sources (java), Javadoc (doc)
#   <prefix>/share/maven-repo/com/ostrel/ostrel-pkcs11-provider/{<version>,debian}/
#                                      the provider's POM (naming the host jar), jar (a link),
#                                      sources (java), Javadoc (doc)
#   <prefix>/share/doc/libostrel-pkcs11-java/api/        the Javadoc as HTML        (doc)
#   <prefix>/share/doc/libostrel-pkcs11-java/provider-api/  the provider's           (doc)
#   <prefix>/bin/ostrel-token-tool, share/ostrel-pkcs11/ostrel-token-tool.jar,
#   <prefix>/share/man/man1/ostrel-token-tool.1.gz       the token tool             (tool)
#   .../<version>/ostrel-pkcs11-<version>-<platform>.jar the classes with the bridge and the adapter inside,
#                                      for Maven builds elsewhere                   (platform)
#
# The Debian packages hold the first four components; the platform jar is for a plain install
# and for publishing (a Debian package ships the bridge once, in the JNI folder).

set(PKCS11_ARTIFACT ostrel-pkcs11)
set(PKCS11_JAR_NAME "${PKCS11_ARTIFACT}-${PROJECT_VERSION}.jar")
set(PKCS11_PLATFORM_JAR_NAME "${PKCS11_ARTIFACT}-${PROJECT_VERSION}-${PKCS11_PLATFORM}.jar")
set(PKCS11_MAVEN_DIR "${CMAKE_INSTALL_DATADIR}/maven-repo/com/ostrel/${PKCS11_ARTIFACT}")
set(PKCS11_PROVIDER_ARTIFACT ostrel-pkcs11-provider)
set(PKCS11_PROVIDER_MAVEN_DIR "${CMAKE_INSTALL_DATADIR}/maven-repo/com/ostrel/${PKCS11_PROVIDER_ARTIFACT}")
set(PKCS11_TOOL_DIR "${CMAKE_INSTALL_DATADIR}/${PKCS11_ARTIFACT}")
set(PKCS11_DEB_JNI libostrel-pkcs11-jni)
set(PKCS11_DEB_JAVA libostrel-pkcs11-java)
set(PKCS11_DEB_DOC libostrel-pkcs11-java-doc)
set(PKCS11_DEB_TOOL ostrel-token-tool)
set(PKCS11_API_DIR "${CMAKE_INSTALL_DATADIR}/doc/${PKCS11_DEB_JAVA}/api")
set(PKCS11_PROVIDER_API_DIR "${CMAKE_INSTALL_DATADIR}/doc/${PKCS11_DEB_JAVA}/provider-api")
set(STAGE "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY ${STAGE}/links)
string(REGEX REPLACE "^(.*[^ ]) *<.*$" "\\1" PKCS11_MAINTAINER_NAME "${PKCS11_MAINTAINER}")
string(REGEX REPLACE "^.*<(.*)>.*$" "\\1" PKCS11_MAINTAINER_EMAIL "${PKCS11_MAINTAINER}")
find_program(GZIP_EXECUTABLE gzip REQUIRED)

# ---------------------------------------------------------------------------
# The installed jar: the host classes with the licence in META-INF.
set(DIST_JAR "${STAGE}/${PKCS11_JAR_NAME}")
add_custom_command(OUTPUT ${DIST_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/jar-meta
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STAGE}/jar-meta/META-INF
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${STAGE}/jar-meta/META-INF/LICENSE
  COMMAND ${CMAKE_COMMAND} -E copy ${HOST_JAR} ${DIST_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --update --file ${DIST_JAR} -C ${STAGE}/jar-meta META-INF/LICENSE
  DEPENDS ${HOST_JAR} pkcs11-host ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Building ${PKCS11_JAR_NAME}")

# The platform jar: the same classes with the bridge and the 2.01 adapter of this platform,
# which the host layer takes when it finds none installed (the adapter for binding newer
# modules by path). Its manifest says which platform (Bridge-Platform), as its Maven
# classifier does.
set(PLATFORM_JAR "${STAGE}/${PKCS11_PLATFORM_JAR_NAME}")
file(WRITE ${STAGE}/platform-manifest.txt "Bridge-Platform: ${PKCS11_PLATFORM}\n")
set(PLATFORM_JAR_ADAPTER "")
if(TARGET pkcs11adapter)
  set(PLATFORM_JAR_ADAPTER COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pkcs11adapter>
    ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}/)
endif()
add_custom_command(OUTPUT ${PLATFORM_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/jar-native
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pkcs11> ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}/
  ${PLATFORM_JAR_ADAPTER}
  COMMAND ${CMAKE_COMMAND} -E copy ${DIST_JAR} ${PLATFORM_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --update --file ${PLATFORM_JAR} --manifest ${STAGE}/platform-manifest.txt
    -C ${STAGE}/jar-native com
  DEPENDS ${DIST_JAR} pkcs11 $<TARGET_FILE:pkcs11> $<$<TARGET_EXISTS:pkcs11adapter>:pkcs11adapter>
  COMMENT "Building ${PKCS11_PLATFORM_JAR_NAME} (the host classes with the bridge and the adapter inside)")

# The sources jar: the host layer's sources, the generated ones included. Without a manifest:
# it is no library, and Debian's checks take a jar with a manifest and no classes for a broken one.
set(SOURCES_JAR "${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}-sources.jar")
add_custom_command(OUTPUT ${SOURCES_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --create --no-manifest --file ${SOURCES_JAR} -C ${CMAKE_SOURCE_DIR}/java/src com
    -C ${HOST_GENERATED_DIR} com
  DEPENDS ${HOST_JAVA_SOURCES} ${HOST_GENERATED_SOURCES}
  COMMENT "Building the sources jar")

# The Javadoc, as HTML and as a jar. The build makes it whatever doclint would say; the test
# api.javadoc fails on any doclint warning. No index: it would bring a copy of jQuery along.
get_filename_component(JAVA_BIN_DIR "${Java_JAVAC_EXECUTABLE}" DIRECTORY)
find_program(JAVADOC_EXECUTABLE javadoc HINTS ${JAVA_BIN_DIR} NO_DEFAULT_PATH)
if(NOT JAVADOC_EXECUTABLE)
  find_program(JAVADOC_EXECUTABLE javadoc REQUIRED)
endif()
set(JAVADOC_JAR "${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}-javadoc.jar")
set(JAVADOC_ARGS -quiet --release ${PKCS11_MINIMUM_JAVA} -encoding UTF-8 -noindex
  -sourcepath ${CMAKE_SOURCE_DIR}/java/src:${HOST_GENERATED_DIR}
  -overview ${CMAKE_SOURCE_DIR}/java/overview.html
  -doctitle "ostrel-pkcs11 ${PROJECT_VERSION}" -windowtitle "ostrel-pkcs11 ${PROJECT_VERSION}"
  -bottom "ostrel-pkcs11 ${PROJECT_VERSION}, licensed under the Apache License 2.0"
  com.ostrel.pkcs11 com.ostrel.pkcs11.nat)
file(GLOB_RECURSE HOST_PACKAGE_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/java/*.html)
add_custom_command(OUTPUT ${JAVADOC_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/api
  COMMAND ${JAVADOC_EXECUTABLE} -d ${STAGE}/api -Xdoclint:none ${JAVADOC_ARGS}
  COMMAND ${Java_JAR_EXECUTABLE} --create --no-manifest --file ${JAVADOC_JAR} -C ${STAGE}/api .
  DEPENDS ${HOST_JAVA_SOURCES} ${HOST_GENERATED_SOURCES} ${HOST_PACKAGE_PAGES}
  COMMENT "Building the Javadoc jar")

# The provider's Javadoc (HTML beside the host layer's, and a jar) and its sources jar.
set(PROVIDER_JAVADOC_JAR "${STAGE}/${PKCS11_PROVIDER_ARTIFACT}-${PROJECT_VERSION}-javadoc.jar")
add_custom_command(OUTPUT ${PROVIDER_JAVADOC_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/provider-api
  COMMAND ${JAVADOC_EXECUTABLE} -d ${STAGE}/provider-api -Xdoclint:none ${PROVIDER_JAVADOC_ARGS}
  COMMAND ${Java_JAR_EXECUTABLE} --create --no-manifest --file ${PROVIDER_JAVADOC_JAR} -C ${STAGE}/provider-api .
  DEPENDS ${PROVIDER_SOURCES} ${HOST_JAR} pkcs11-host
  COMMENT "Building the provider's Javadoc jar")
set(PROVIDER_SOURCES_JAR "${STAGE}/${PKCS11_PROVIDER_ARTIFACT}-${PROJECT_VERSION}-sources.jar")
add_custom_command(OUTPUT ${PROVIDER_SOURCES_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --create --no-manifest --file ${PROVIDER_SOURCES_JAR}
    -C ${CMAKE_SOURCE_DIR}/provider/src .
  DEPENDS ${PROVIDER_SOURCES}
  COMMENT "Building the provider's sources jar")

# The POMs: one under the version, one under "debian", the version Debian's Maven repository
# resolves for any version asked; the provider's depends on the host jar of the same version.
# pkcs11_pom(ARTIFACT NAME DESCRIPTION [DEPENDS ARTIFACT]) writes both of an artifact.
function(pkcs11_pom artifact name description)
  set(PKCS11_ARTIFACT ${artifact})
  set(PKCS11_POM_NAME ${name})
  set(PKCS11_POM_DESCRIPTION "${description}")
  foreach(PKCS11_POM_VERSION ${PROJECT_VERSION} debian)
    set(PKCS11_POM_EXTRA_PROPERTIES "")
    if(PKCS11_POM_VERSION STREQUAL debian)
      set(PKCS11_POM_EXTRA_PROPERTIES "\n    <debian.originalVersion>${PROJECT_VERSION}</debian.originalVersion>")
    endif()
    set(PKCS11_POM_DEPENDENCIES "")
    if(ARGC GREATER 4 AND ARGV3 STREQUAL DEPENDS)
      set(PKCS11_POM_DEPENDENCIES "
  <dependencies>
    <dependency>
      <groupId>com.ostrel</groupId>
      <artifactId>${ARGV4}</artifactId>
      <version>${PKCS11_POM_VERSION}</version>
    </dependency>
  </dependencies>")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/pom.xml.in ${STAGE}/${artifact}-${PKCS11_POM_VERSION}.pom @ONLY)
  endforeach()
endfunction()
pkcs11_pom(${PKCS11_ARTIFACT} ostrel-pkcs11 "Java binding to PKCS #11 (Cryptoki) tokens through a JNI bridge. The main jar holds the
    classes and finds the bridge installed on the system (java.library.path, or the jni folder
    beside the jar); the jar with classifier ${PKCS11_PLATFORM} also carries the bridge for that
    platform.")
pkcs11_pom(${PKCS11_PROVIDER_ARTIFACT} ostrel-pkcs11-provider "A Java security provider, OstrelPKCS11, over one token of a
    Cryptoki module: the token's keys and mechanisms behind Signature, Cipher, Mac, KeyStore and
    the other engines of the Java security API, for programs, keytool, jarsigner and TLS."
  DEPENDS ${PKCS11_ARTIFACT})

# The Debian files: copyright (DEP-5), changelog and manual page compressed as Debian wants
# (gzip -9n: the same bytes on every build), the Javadoc's doc-base entry.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${STAGE}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${STAGE}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/doc-base.in ${STAGE}/${PKCS11_DEB_JAVA} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/doc-base-provider.in ${STAGE}/${PKCS11_DEB_JAVA}-provider @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel-token-tool.1.in ${STAGE}/ostrel-token-tool.1 @ONLY)
foreach(page changelog ostrel-token-tool.1)
  add_custom_command(OUTPUT ${STAGE}/${page}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k ${STAGE}/${page}
    DEPENDS ${STAGE}/${page}
    COMMENT "Compressing ${page}")
endforeach()

add_custom_target(pkcs11-dist ALL DEPENDS ${DIST_JAR} ${PLATFORM_JAR} ${SOURCES_JAR} ${JAVADOC_JAR}
  ${PROVIDER_JAVADOC_JAR} ${PROVIDER_SOURCES_JAR} ${STAGE}/changelog.gz ${STAGE}/ostrel-token-tool.1.gz)
# The platform jar alone, for ./run jars (a jlink image takes the bridge and the adapter from it).
add_custom_target(pkcs11-platform-jar DEPENDS ${PLATFORM_JAR})

# Debian's conventions: an unversioned link beside the versioned jar, and in the Maven
# repository links to it under the version and under "debian".
file(CREATE_LINK ${PKCS11_JAR_NAME} ${STAGE}/links/${PKCS11_ARTIFACT}.jar SYMBOLIC)
file(CREATE_LINK ../../../../../java/${PKCS11_JAR_NAME} ${STAGE}/links/maven-${PKCS11_JAR_NAME} SYMBOLIC)
file(CREATE_LINK ../../../../../java/${PKCS11_JAR_NAME} ${STAGE}/links/maven-${PKCS11_ARTIFACT}-debian.jar SYMBOLIC)
set(PKCS11_PROVIDER_JAR_NAME "${PKCS11_PROVIDER_ARTIFACT}-${PROJECT_VERSION}.jar")
file(CREATE_LINK ../../../../../java/${PKCS11_PROVIDER_JAR_NAME} ${STAGE}/links/maven-${PKCS11_PROVIDER_JAR_NAME} SYMBOLIC)
file(CREATE_LINK ../../../../../java/${PKCS11_PROVIDER_JAR_NAME} ${STAGE}/links/maven-${PKCS11_PROVIDER_ARTIFACT}-debian.jar
  SYMBOLIC)

# jni: the bridge and the adapter.
install(TARGETS pkcs11 LIBRARY DESTINATION ${PKCS11_JNI_DIR} COMPONENT jni)
if(TARGET pkcs11adapter)
  install(TARGETS pkcs11adapter LIBRARY DESTINATION ${PKCS11_MODULE_DIR} COMPONENT jni)
endif()

# java: the jar, its link, the Maven tree (POMs, jar links, sources).
install(FILES ${DIST_JAR} ${STAGE}/links/${PKCS11_ARTIFACT}.jar DESTINATION ${PKCS11_JAVA_DIR} COMPONENT java)
install(FILES ${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}.pom ${SOURCES_JAR}
  DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT java)
install(FILES ${STAGE}/links/maven-${PKCS11_JAR_NAME} RENAME ${PKCS11_JAR_NAME}
  DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT java)
install(FILES ${STAGE}/${PKCS11_ARTIFACT}-debian.pom DESTINATION ${PKCS11_MAVEN_DIR}/debian COMPONENT java)
install(FILES ${STAGE}/links/maven-${PKCS11_ARTIFACT}-debian.jar RENAME ${PKCS11_ARTIFACT}-debian.jar
  DESTINATION ${PKCS11_MAVEN_DIR}/debian COMPONENT java)
# The provider's: its POMs (which name the host jar), links to its jar, its sources.
install(FILES ${STAGE}/${PKCS11_PROVIDER_ARTIFACT}-${PROJECT_VERSION}.pom ${PROVIDER_SOURCES_JAR}
  DESTINATION ${PKCS11_PROVIDER_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT java)
install(FILES ${STAGE}/links/maven-${PKCS11_PROVIDER_JAR_NAME} RENAME ${PKCS11_PROVIDER_JAR_NAME}
  DESTINATION ${PKCS11_PROVIDER_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT java)
install(FILES ${STAGE}/${PKCS11_PROVIDER_ARTIFACT}-debian.pom DESTINATION ${PKCS11_PROVIDER_MAVEN_DIR}/debian COMPONENT java)
install(FILES ${STAGE}/links/maven-${PKCS11_PROVIDER_ARTIFACT}-debian.jar RENAME ${PKCS11_PROVIDER_ARTIFACT}-debian.jar
  DESTINATION ${PKCS11_PROVIDER_MAVEN_DIR}/debian COMPONENT java)
# The README with the changelog and the design page it links to (the benchmarks' page, with its
# charts, stays in the source tree).
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKCS11_DEB_JAVA} COMPONENT java)
install(FILES ${CMAKE_SOURCE_DIR}/docs/design.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKCS11_DEB_JAVA}/docs
  COMPONENT java)

# doc: the Javadoc as HTML where Debian's Java policy puts it, registered with doc-base, and
# as the Maven tree's -javadoc jar.
install(DIRECTORY ${STAGE}/api/ DESTINATION ${PKCS11_API_DIR} COMPONENT doc)
install(FILES ${STAGE}/${PKCS11_DEB_JAVA} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base COMPONENT doc)
install(FILES ${JAVADOC_JAR} DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT doc)
# The provider's Javadoc beside it, registered as a document of its own.
install(DIRECTORY ${STAGE}/provider-api/ DESTINATION ${PKCS11_PROVIDER_API_DIR} COMPONENT doc)
install(FILES ${STAGE}/${PKCS11_DEB_JAVA}-provider DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base COMPONENT doc)
install(FILES ${PROVIDER_JAVADOC_JAR} DESTINATION ${PKCS11_PROVIDER_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT doc)

# platform: the jar with the bridge inside, under its classifier.
install(FILES ${PLATFORM_JAR} DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION} COMPONENT platform)

# Each Debian package's copyright and changelog.
foreach(package ${PKCS11_DEB_JNI} ${PKCS11_DEB_JAVA} ${PKCS11_DEB_DOC} ${PKCS11_DEB_TOOL})
  if(package STREQUAL PKCS11_DEB_JNI)
    set(component jni)
  elseif(package STREQUAL PKCS11_DEB_JAVA)
    set(component java)
  elseif(package STREQUAL PKCS11_DEB_DOC)
    set(component doc)
  else()
    set(component tool)
  endif()
  install(FILES ${STAGE}/copyright ${STAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# ---------------------------------------------------------------------------
# tool: a launcher that finds the jars, the bridge and the adapter relative to where it is,
# and the JVM from JAVA_HOME or PATH; its manual page.
if(TARGET token-tool)
  get_target_property(TOKEN_TOOL_JAR token-tool JAR_FILE)
  file(RELATIVE_PATH TOOL_BIN_TO_PREFIX "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix")
  set(TOOL_INSTALLED_BRIDGE "${PKCS11_JNI_DIR}/$<TARGET_FILE_NAME:pkcs11>")
  set(TOOL_INSTALLED_ADAPTER "")
  if(TARGET pkcs11adapter)
    set(TOOL_INSTALLED_ADAPTER "${PKCS11_MODULE_DIR}/$<TARGET_FILE_NAME:pkcs11adapter>")
  endif()
  set(TOOL_INSTALLED_HOST_JAR "${PKCS11_JAVA_DIR}/${PKCS11_ARTIFACT}.jar")
  set(TOOL_INSTALLED_TOOL_JAR "${PKCS11_TOOL_DIR}/ostrel-token-tool.jar")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel-token-tool.in ${STAGE}/ostrel-token-tool.gen @ONLY)
  file(GENERATE OUTPUT ${STAGE}/ostrel-token-tool INPUT ${STAGE}/ostrel-token-tool.gen)
  install(FILES ${TOKEN_TOOL_JAR} RENAME ostrel-token-tool.jar DESTINATION ${PKCS11_TOOL_DIR} COMPONENT tool)
  install(PROGRAMS ${STAGE}/ostrel-token-tool DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${STAGE}/ostrel-token-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()

# ---------------------------------------------------------------------------
# The Debian packages: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PKCS11_ARTIFACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ostrel)
set(CPACK_PACKAGE_CONTACT "${PKCS11_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL jni java doc tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PKCS11_ARTIFACT})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PKCS11_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(PKCS11_DEB_EXACT "(= ${PROJECT_VERSION})")

# The bridge and the adapter: stripped, their debug symbols in a -dbgsym package; libc6,
# libstdc++6 and libgcc-s1 as dpkg-shlibdeps finds them. Neither is on the dynamic loader's
# path (the JVM and Cryptoki users load them by path), so no ldconfig trigger is needed.
set(CPACK_DEBIAN_JNI_PACKAGE_NAME ${PKCS11_DEB_JNI})
set(CPACK_DEBIAN_JNI_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JNI_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_JNI_DEBUGINFO_PACKAGE ON)
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/debian/objcopy.sh)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish-dbgsym.cmake)
set(CPACK_DEBIAN_JNI_DESCRIPTION "Java binding to PKCS #11 tokens (JNI bridge and 2.01 adapter)
The JNI bridge of ostrel-pkcs11, libpkcs11.so, in the JNI library folder,
where the Java runtime finds it, and the 2.01 adapter module, through which
the bridge binds the Cryptoki modules of today (2.x and 3.x).
.
The Java classes are in libostrel-pkcs11-java.")

set(CPACK_DEBIAN_JAVA_PACKAGE_NAME ${PKCS11_DEB_JAVA})
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "${PKCS11_DEB_JNI} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_JAVA_PACKAGE_SUGGESTS "${PKCS11_DEB_DOC}, ${PKCS11_DEB_TOOL}, softhsm2")
set(CPACK_DEBIAN_JAVA_DESCRIPTION "Java binding to PKCS #11 (Cryptoki) tokens
The host classes of ostrel-pkcs11 (com.ostrel.pkcs11 and
com.ostrel.pkcs11.nat, Java 17 or later), with which a Java program drives a
smart card, an HSM or a software token through its Cryptoki module: module,
slot, token and mechanism information, sessions and login, encryption,
signatures, digests, keys and objects.
.
The security provider OstrelPKCS11 offers a token's keys and mechanisms to
the Java security API (Signature, Cipher, KeyStore, keytool, jarsigner, TLS).
.
The jars are in /usr/share/java and, with their POMs, in the Maven repository
/usr/share/maven-repo (com.ostrel:ostrel-pkcs11 and
com.ostrel:ostrel-pkcs11-provider).")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME ${PKCS11_DEB_DOC})
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SUGGESTS "${PKCS11_DEB_JAVA}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-notes.cmake)
set(CPACK_DEBIAN_DOC_DESCRIPTION "Java binding to PKCS #11 tokens (API documentation)
The Javadoc of the ostrel-pkcs11 host classes and of its security
provider, as HTML in /usr/share/doc/libostrel-pkcs11-java/api and
/usr/share/doc/libostrel-pkcs11-java/provider-api, and as the -javadoc jars
of the Maven repository.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${PKCS11_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${PKCS11_DEB_JAVA} ${PKCS11_DEB_EXACT}, ${PKCS11_DEB_JNI} ${PKCS11_DEB_EXACT}, \
default-jre-headless (>= 2:1.17) | java17-runtime-headless")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "softhsm2")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "inspect and self-test PKCS #11 (Cryptoki) tokens
ostrel-token-tool binds a Cryptoki module through the ostrel-pkcs11 Java
binding, prints the module's information, its slots, a token and its
mechanisms, and self-tests the token (keys, signatures, ciphers, digests,
random numbers) with session objects only, leaving the token as it was.")
include(CPack)

# ---------------------------------------------------------------------------
if(PKCS11_BUILD_TESTS)
  get_filename_component(PACKAGING_CMAKE_BIN "${CMAKE_COMMAND}" DIRECTORY)
  foreach(case prefix_install_runs_the_tool_and_a_plain_program platform_jar_alone_carries_the_bridge
      bridge_failures_list_every_place module_failures_name_the_file
      debian_packages_are_lintian_clean_and_run_installed maven_build_offline_against_the_installed_tree)
    add_test(NAME install.${case}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/install_test.sh ${case} ${CMAKE_BINARY_DIR}
        ${PACKAGING_CMAKE_BIN} ${Java_JAVA_EXECUTABLE} ${Java_JAVAC_EXECUTABLE} ${PROJECT_VERSION}
        "${SOFTHSM2_MODULE}" "${SOFTHSM2_UTIL}" ${CMAKE_INSTALL_LIBDIR} ${PKCS11_PLATFORM})
    set_tests_properties(install.${case} PROPERTIES TIMEOUT 300)
  endforeach()
  # The README's recipes, run as printed from its throwaway token on: the binding's own program,
  # the provider's, the module path and a jlink image, keytool and jarsigner, a TLS server.
  foreach(recipe java_example:binding provider_example:provider module_path_and_jlink:modules
      keytool_and_jarsigner:keytool tls_server:tls)
    string(REPLACE ":" ";" recipe ${recipe})
    list(GET recipe 0 name)
    list(GET recipe 1 case)
    add_test(NAME readme.${name}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/readme_test.sh ${case} ${CMAKE_SOURCE_DIR}/README.md
        ${CMAKE_BINARY_DIR} ${Java_JAVA_EXECUTABLE} ${Java_JAVAC_EXECUTABLE} "${SOFTHSM2_MODULE}" "${SOFTHSM2_UTIL}")
    set_tests_properties(readme.${name} PROPERTIES TIMEOUT 300)
  endforeach()
  # ./run help, and ./run alone, list the verbs and succeed; an unknown verb is a usage error.
  add_test(NAME entry.help_lists_the_verbs
    COMMAND bash -c "for verb in '' help --help; do out=$(${CMAKE_SOURCE_DIR}/run $verb) || exit 1; \
      for v in demo jars test bench help; do echo \"$out\" | grep -q \"^  $v \" || exit 1; done; done; \
      ${CMAKE_SOURCE_DIR}/run no-such-verb >/dev/null 2>&1; [ $? -eq 2 ]")
  # ./run demo --help prints the demo's options without building anything or making a token;
  # ./run -j takes a positive number only.
  add_test(NAME entry.demo_help_builds_nothing
    COMMAND bash -c "dir=$(mktemp -d) && out=$(BUILD_DIR=$dir/build ${CMAKE_SOURCE_DIR}/run demo --help) && \
      echo \"$out\" | grep -q '^usage: ./run demo ' && [ ! -e $dir/build ] && rmdir $dir && \
      ${CMAKE_SOURCE_DIR}/run -j 3 help | grep -q -- '-j N' && \
      for bad in '-j 0' '-j x' '-j'; do ${CMAKE_SOURCE_DIR}/run $bad help >/dev/null 2>&1; [ $? -eq 2 ] || exit 1; done")
  # The demo's second half: the provider signs on the throwaway token, the JDK verifies, the
  # KeyStore stores and lists a key.
  add_test(NAME entry.demo_shows_the_provider
    COMMAND bash -c "out=$(${CMAKE_SOURCE_DIR}/tools/demo.sh ${CMAKE_BINARY_DIR} 2>&1) || { echo \"$out\"; exit 1; }; \
      for line in 'Self-test: all .* steps OK' 'EC P-256 key pair made on the token: TokenECPrivateKey' \
        'verified by the JDK (SunEC): true' 'AES/GCM round trip on the token: OK' 'KeyStore PKCS11 lists: demo-aes (key)'; do \
        echo \"$out\" | grep -q \"$line\" || { echo \"missing: $line\"; echo \"$out\"; exit 1; }; done")
  add_test(NAME api.javadoc
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/javadoc_test.sh ${JAVADOC_EXECUTABLE} ${JAVADOC_ARGS})
endif()
