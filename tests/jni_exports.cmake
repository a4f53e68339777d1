# The JNI entry points that the host classes declare, read from the headers javac
# writes for them (javac -h, or add_jar's GENERATE_NATIVE_HEADERS): the one list
# that both export checks use, the Linux library's and the 32-bit Windows DLL's.
#
# jni_exports(<headers dir> <names var> [<bytes prefix>]) sets <names var> to the
# sorted names and, with a prefix, <prefix><name> to the bytes of arguments each
# entry point takes on 32-bit Windows (its __stdcall decoration).
#
# As a script: cmake -DHEADERS_DIR=<dir> -DOUTPUT=<file> -P jni_exports.cmake
# writes the names, one a line.
# ModuleLifecycle's one native method is not the bridge's: it lives in the
# adapter library (C_Finalize of a binding).
function(jni_exports headers_dir names_var)
  file(GLOB header_files ${headers_dir}/*.h)
  list(FILTER header_files EXCLUDE REGEX "_ModuleLifecycle\\.h$")
  set(names "")
  foreach(header ${header_files})
    file(READ ${header} text)
    string(REGEX MATCHALL "JNICALL[ \t\r\n]+Java_[A-Za-z0-9_]+[ \t\r\n]*\\([^)]*\\)" entries "${text}")
    foreach(entry ${entries})
      string(REGEX REPLACE "^JNICALL[ \t\r\n]+(Java_[A-Za-z0-9_]+).*$" "\\1" name "${entry}")
      list(APPEND names ${name})
      if(ARGC GREATER 2)
        string(REGEX REPLACE "^[^(]*\\(([^)]*)\\)$" "\\1" params "${entry}")
        string(REPLACE "," ";" params "${params}")
        set(bytes 0)
        foreach(param ${params})
          string(STRIP "${param}" param)
          if(param STREQUAL "jlong" OR param STREQUAL "jdouble")
            math(EXPR bytes "${bytes} + 8")
          else()
            math(EXPR bytes "${bytes} + 4")
          endif()
        endforeach()
        set(${ARGV2}${name} ${bytes} PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
  list(SORT names)
  set(${names_var} ${names} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT HEADERS_DIR OR NOT OUTPUT)
    message(FATAL_ERROR "usage: cmake -DHEADERS_DIR=<dir> -DOUTPUT=<file> -P jni_exports.cmake")
  endif()
  jni_exports(${HEADERS_DIR} names)
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no JNI entry points in the headers of ${HEADERS_DIR}")
  endif()
  string(JOIN "\n" text ${names})
  file(WRITE ${OUTPUT} "${text}\n")
endif()
