# The end-to-end and token tool suites once more on every other JDK under /usr/lib/jvm (a
# newer one where native access must be enabled, for instance); with none there, one test
# says so and is reported as skipped.
get_filename_component(OTHER_JDK_BUILD_JAVA "${Java_JAVA_EXECUTABLE}" REALPATH)
file(GLOB OTHER_JDK_CANDIDATES LIST_DIRECTORIES true /usr/lib/jvm/*)
set(OTHER_JDKS "")
set(OTHER_JDK_SEEN "${OTHER_JDK_BUILD_JAVA}")
foreach(home ${OTHER_JDK_CANDIDATES})
  if(IS_DIRECTORY "${home}" AND EXISTS "${home}/bin/java" AND EXISTS "${home}/include/jni.h")
    get_filename_component(java "${home}/bin/java" REALPATH)
    if(NOT java IN_LIST OTHER_JDK_SEEN)
      list(APPEND OTHER_JDK_SEEN "${java}")
      list(APPEND OTHER_JDKS "${home}")
    endif()
  endif()
endforeach()

if(NOT OTHER_JDKS)
  add_test(NAME jdk.other.none COMMAND sh -c
    "echo 'skipped: no JDK under /usr/lib/jvm besides the build JDK (${OTHER_JDK_BUILD_JAVA})'; exit 77")
  set_tests_properties(jdk.other.none PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

find_jar(OTHER_JDK_JUNIT NAMES junit-platform-console-standalone)
get_property(OTHER_JDK_TOOL_TESTS GLOBAL PROPERTY TOKEN_TOOL_CASE_TESTS)
# A JVM that prints a restricted-method warning fails the test.
set(OTHER_JDK_FAIL "WARNING in native method|FATAL ERROR in native method|JNI local refs|restricted method")

foreach(home ${OTHER_JDKS})
  get_filename_component(jdk "${home}" NAME)
  if(TARGET e2e-tests AND TARGET pkcs11adapter AND OTHER_JDK_JUNIT AND SOFTHSM2_MODULE)
    get_target_property(e2e_jar e2e-tests JAR_FILE)
    add_test(NAME jdk.${jdk}.java.e2e.softhsm2
      COMMAND ${CMAKE_SOURCE_DIR}/tests/java/run-e2e.sh
        ${home}/bin/java ${OTHER_JDK_JUNIT} ${HOST_JAR} ${e2e_jar}
        $<TARGET_FILE:pkcs11> $<TARGET_FILE:pkcs11adapter> ${SOFTHSM2_MODULE})
    # A library user passes the flag, as the README says; the launcher reads it from here.
    set_tests_properties(jdk.${jdk}.java.e2e.softhsm2 PROPERTIES TIMEOUT 600
      ENVIRONMENT "JDK_JAVA_OPTIONS=--enable-native-access=ALL-UNNAMED"
      FAIL_REGULAR_EXPRESSION "${OTHER_JDK_FAIL}")
  endif()
  if(TARGET token-tool)
    set(adapter "")
    if(TARGET pkcs11adapter)
      set(adapter "$<TARGET_FILE:pkcs11adapter>")
    endif()
    foreach(test ${OTHER_JDK_TOOL_TESTS})
      string(REGEX REPLACE "^tool\\." "" case "${test}")
      add_test(NAME jdk.${jdk}.${test}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tools/cli/test/token_tool_test.sh ${case}
          ${CMAKE_BINARY_DIR}/tools/cli/token-tool "${SOFTHSM2_MODULE}" "${SOFTHSM2_UTIL}"
          "${adapter}" $<TARGET_FILE:pkcs11>)
      set_tests_properties(jdk.${jdk}.${test} PROPERTIES TIMEOUT 300
        ENVIRONMENT "JAVA_HOME=${home}" FAIL_REGULAR_EXPRESSION "${OTHER_JDK_FAIL}")
    endforeach()
    # The tool's launcher enables native access: the JVM loads the bridge without a warning.
    add_test(NAME jdk.${jdk}.tool.launcher_enables_native_access
      COMMAND bash -c "out=$(JAVA_HOME='${home}' '${CMAKE_BINARY_DIR}/tools/cli/token-tool' --module /nonexistent/module.so 2>&1); \\
        echo \"$out\"; echo \"$out\" | grep -q 'cannot bind ' && ! echo \"$out\" | grep -q -i warning")
  endif()
endforeach()
