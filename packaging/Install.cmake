# Install rules (GNU install directories), the jars a Maven user expects (the library with
# a copy of the bridge inside, its sources, its Javadoc), the POM in Debian's Maven
# repository layout, the installed token tool, and the Debian package (CPack).
# Included by the top level after every target is defined.
#
#   <prefix>/lib/<triplet>/libpkcs11.so                  the bridge
#   <prefix>/lib/<triplet>/pkcs11/libpkcs11adapter.so    the 2.01 adapter, a Cryptoki module
#   <prefix>/share/java/ostrel-pkcs11-<version>.jar      the host classes (+ ostrel-pkcs11.jar)
#   <prefix>/share/maven-repo/com/ostrel/ostrel-pkcs11/<version>/   POM, sources, Javadoc
#   <prefix>/share/ostrel-pkcs11/ostrel-token-tool.jar   the token tool's classes
#   <prefix>/bin/ostrel-token-tool                       its launcher

set(PKCS11_ARTIFACT ostrel-pkcs11)
set(PKCS11_JAR_NAME "${PKCS11_ARTIFACT}-${PROJECT_VERSION}.jar")
set(PKCS11_MAVEN_DIR "${CMAKE_INSTALL_DATADIR}/maven-repo/com/ostrel/${PKCS11_ARTIFACT}")
set(PKCS11_TOOL_DIR "${CMAKE_INSTALL_DATADIR}/${PKCS11_ARTIFACT}")
set(STAGE "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY ${STAGE}/links)

# ---------------------------------------------------------------------------
# The installed jar: the host jar plus the bridge of this platform, which the host layer
# extracts when it finds no bridge on java.library.path or beside the jar, and the adapter,
# which binding by path uses when none is installed beside the bridge.
set(DIST_JAR "${STAGE}/${PKCS11_JAR_NAME}")
set(DIST_JAR_ADAPTER "")
if(TARGET pkcs11adapter)
  set(DIST_JAR_ADAPTER COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pkcs11adapter>
    ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}/)
endif()
add_custom_command(OUTPUT ${DIST_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/jar-native
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pkcs11> ${STAGE}/jar-native/${PKCS11_BRIDGE_RESOURCE_DIR}/
  ${DIST_JAR_ADAPTER}
  COMMAND ${CMAKE_COMMAND} -E copy ${HOST_JAR} ${DIST_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --update --file ${DIST_JAR} -C ${STAGE}/jar-native com
  DEPENDS ${HOST_JAR} pkcs11-host pkcs11 $<TARGET_FILE:pkcs11> $<$<TARGET_EXISTS:pkcs11adapter>:pkcs11adapter>
  COMMENT "Building ${PKCS11_JAR_NAME} (the host jar with the bridge and the adapter inside)")

# The sources jar: the host layer's sources, the generated ones included.
set(SOURCES_JAR "${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}-sources.jar")
add_custom_command(OUTPUT ${SOURCES_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${SOURCES_JAR} -C ${CMAKE_SOURCE_DIR}/java/src com
    -C ${HOST_GENERATED_DIR} com
  DEPENDS ${HOST_JAVA_SOURCES} ${HOST_GENERATED_SOURCES}
  COMMENT "Building the sources jar")

# The Javadoc jar. The build makes it whatever doclint would say; the test api.javadoc
# fails on any doclint warning.
get_filename_component(JAVA_BIN_DIR "${Java_JAVAC_EXECUTABLE}" DIRECTORY)
find_program(JAVADOC_EXECUTABLE javadoc HINTS ${JAVA_BIN_DIR} NO_DEFAULT_PATH)
if(NOT JAVADOC_EXECUTABLE)
  find_program(JAVADOC_EXECUTABLE javadoc REQUIRED)
endif()
set(JAVADOC_JAR "${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}-javadoc.jar")
set(JAVADOC_ARGS -quiet --release ${PKCS11_MINIMUM_JAVA} -encoding UTF-8
  -sourcepath ${CMAKE_SOURCE_DIR}/java/src:${HOST_GENERATED_DIR}
  -doctitle "ostrel-pkcs11 ${PROJECT_VERSION}" -windowtitle "ostrel-pkcs11 ${PROJECT_VERSION}"
  com.ostrel.pkcs11 com.ostrel.pkcs11.nat)
add_custom_command(OUTPUT ${JAVADOC_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}/api
  COMMAND ${JAVADOC_EXECUTABLE} -d ${STAGE}/api -Xdoclint:none ${JAVADOC_ARGS}
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${JAVADOC_JAR} -C ${STAGE}/api .
  DEPENDS ${HOST_JAVA_SOURCES} ${HOST_GENERATED_SOURCES}
  COMMENT "Building the Javadoc jar")

configure_file(${CMAKE_CURRENT_LIST_DIR}/pom.xml.in ${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}.pom @ONLY)
add_custom_target(pkcs11-dist ALL DEPENDS ${DIST_JAR} ${SOURCES_JAR} ${JAVADOC_JAR})

# Debian's conventions: an unversioned link beside the versioned jar, and in the Maven
# repository links to it under the version and under "debian".
file(CREATE_LINK ${PKCS11_JAR_NAME} ${STAGE}/links/${PKCS11_ARTIFACT}.jar SYMBOLIC)
file(CREATE_LINK ../../../../../java/${PKCS11_JAR_NAME} ${STAGE}/links/maven-${PKCS11_JAR_NAME} SYMBOLIC)
file(CREATE_LINK ../../../../../java/${PKCS11_JAR_NAME} ${STAGE}/links/maven-${PKCS11_ARTIFACT}-debian.jar SYMBOLIC)

install(TARGETS pkcs11 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET pkcs11adapter)
  install(TARGETS pkcs11adapter LIBRARY DESTINATION ${PKCS11_MODULE_DIR})
endif()
install(FILES ${DIST_JAR} ${STAGE}/links/${PKCS11_ARTIFACT}.jar DESTINATION ${PKCS11_JAVA_DIR})
install(FILES ${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}.pom ${SOURCES_JAR} ${JAVADOC_JAR}
  DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION})
install(FILES ${STAGE}/links/maven-${PKCS11_JAR_NAME} RENAME ${PKCS11_JAR_NAME}
  DESTINATION ${PKCS11_MAVEN_DIR}/${PROJECT_VERSION})
install(FILES ${STAGE}/${PKCS11_ARTIFACT}-${PROJECT_VERSION}.pom RENAME ${PKCS11_ARTIFACT}-debian.pom
  DESTINATION ${PKCS11_MAVEN_DIR}/debian)
install(FILES ${STAGE}/links/maven-${PKCS11_ARTIFACT}-debian.jar RENAME ${PKCS11_ARTIFACT}-debian.jar
  DESTINATION ${PKCS11_MAVEN_DIR}/debian)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKCS11_ARTIFACT})

# ---------------------------------------------------------------------------
# The token tool, installed: a launcher that finds the jars, the bridge and the adapter
# relative to where it is, and the JVM from JAVA_HOME or PATH.
if(TARGET token-tool)
  get_target_property(TOKEN_TOOL_JAR token-tool JAR_FILE)
  file(RELATIVE_PATH TOOL_BIN_TO_PREFIX "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix")
  set(TOOL_INSTALLED_BRIDGE "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:pkcs11>")
  set(TOOL_INSTALLED_ADAPTER "")
  if(TARGET pkcs11adapter)
    set(TOOL_INSTALLED_ADAPTER "${PKCS11_MODULE_DIR}/$<TARGET_FILE_NAME:pkcs11adapter>")
  endif()
  set(TOOL_INSTALLED_HOST_JAR "${PKCS11_JAVA_DIR}/${PKCS11_JAR_NAME}")
  set(TOOL_INSTALLED_TOOL_JAR "${PKCS11_TOOL_DIR}/ostrel-token-tool.jar")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel-token-tool.in ${STAGE}/ostrel-token-tool.gen @ONLY)
  file(GENERATE OUTPUT ${STAGE}/ostrel-token-tool INPUT ${STAGE}/ostrel-token-tool.gen)
  install(FILES ${TOKEN_TOOL_JAR} RENAME ostrel-token-tool.jar DESTINATION ${PKCS11_TOOL_DIR})
  install(PROGRAMS ${STAGE}/ostrel-token-tool DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---------------------------------------------------------------------------
# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PKCS11_ARTIFACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ostrel)
set(CPACK_PACKAGE_CONTACT "ostrel-pkcs11 maintainers <pkcs11@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Java binding to PKCS #11 (Cryptoki) tokens, with a token tool")
set(CPACK_PACKAGE_DESCRIPTION "The JNI bridge libpkcs11.so, the host classes (com.ostrel.pkcs11) \
in /usr/share/java with their POM, sources and Javadoc in the Maven repository layout, a 2.01 \
adapter module for today's Cryptoki modules, and ostrel-token-tool, which inspects and self-tests a token.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION java)
# libc6, libstdc++6 and libgcc-s1 as dpkg-shlibdeps finds them; a Java 17 runtime or later.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "default-jre-headless (>= 2:1.17) | java17-runtime-headless")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "softhsm2")
set(CPACK_STRIP_FILES OFF)
include(CPack)

# ---------------------------------------------------------------------------
if(PKCS11_BUILD_TESTS)
  get_filename_component(PACKAGING_CMAKE_BIN "${CMAKE_COMMAND}" DIRECTORY)
  foreach(case prefix_install_runs_the_tool_and_a_plain_program jar_alone_carries_the_bridge
      bridge_failures_list_every_place module_failures_name_the_file debian_package_runs_its_tool)
    add_test(NAME install.${case}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/install_test.sh ${case} ${CMAKE_BINARY_DIR}
        ${PACKAGING_CMAKE_BIN} ${Java_JAVA_EXECUTABLE} ${Java_JAVAC_EXECUTABLE} ${PROJECT_VERSION}
        "${SOFTHSM2_MODULE}" "${SOFTHSM2_UTIL}" ${CMAKE_INSTALL_LIBDIR})
    set_tests_properties(install.${case} PROPERTIES TIMEOUT 300)
  endforeach()
  if(TARGET pkcs11adapter)
    add_test(NAME readme.java_example
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/readme_example_test.sh ${CMAKE_SOURCE_DIR}/README.md
        ${Java_JAVA_EXECUTABLE} ${Java_JAVAC_EXECUTABLE} ${HOST_JAR} $<TARGET_FILE:pkcs11adapter>
        "${SOFTHSM2_MODULE}" "${SOFTHSM2_UTIL}")
  endif()
  # ./run help, and ./run alone, list the verbs and succeed; an unknown verb is a usage error.
  add_test(NAME entry.help_lists_the_verbs
    COMMAND bash -c "for verb in '' help --help; do out=$(${CMAKE_SOURCE_DIR}/run $verb) || exit 1; \
      for v in demo test bench help; do echo \"$out\" | grep -q \"^  $v \" || exit 1; done; done; \
      ${CMAKE_SOURCE_DIR}/run no-such-verb >/dev/null 2>&1; [ $? -eq 2 ]")
  include(${CMAKE_CURRENT_LIST_DIR}/OtherJdk.cmake)
  add_test(NAME api.javadoc
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test/javadoc_test.sh ${JAVADOC_EXECUTABLE} ${JAVADOC_ARGS})
endif()
