# Compiles the provider's sources for JDK 25 (src25) with that JDK and adds them to the jar under
# META-INF/versions/25 (jar --update --release 25 marks the jar Multi-Release). Does nothing while
# the jar already holds them: the stamp is newer than the jar, this script and every source.
#   cmake -DJDK=<home> -DHOST_JAR=<jar> -DPROVIDER_JAR=<jar> -DSOURCE_DIR=<provider dir>
#         -DWORK_DIR=<dir> -P AddReleasePart.cmake
file(GLOB_RECURSE sources ${SOURCE_DIR}/src25/*.java ${SOURCE_DIR}/src/*.java)
set(stamp ${WORK_DIR}/added.stamp)
set(current TRUE)
if(NOT EXISTS ${stamp} OR NOT ${stamp} IS_NEWER_THAN ${PROVIDER_JAR} OR ${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN ${stamp})
  set(current FALSE)
endif()
foreach(s ${sources})
  if(current AND ${s} IS_NEWER_THAN ${stamp})
    set(current FALSE)
  endif()
endforeach()
if(current)
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR}/classes)
file(GLOB_RECURSE sources25 ${SOURCE_DIR}/src25/*.java)
# The base sources (the module com.ostrel.pkcs11.provider, on the host module) are read for their
# types only (-implicit:none): the part holds its own classes.
execute_process(COMMAND ${JDK}/bin/javac --release 25 -Xlint:all -Werror -implicit:none -encoding UTF-8
    --module-path ${HOST_JAR} -sourcepath ${SOURCE_DIR}/src25:${SOURCE_DIR}/src -d ${WORK_DIR}/classes ${sources25}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the provider's part for JDK 25 did not compile")
endif()
execute_process(COMMAND ${JDK}/bin/jar --update --file ${PROVIDER_JAR} --release 25 -C ${WORK_DIR}/classes .
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "jar could not add the part for JDK 25 to ${PROVIDER_JAR}")
endif()
file(TOUCH ${stamp})
