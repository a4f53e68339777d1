# Builds and checks pkcs11.dll for 32-bit Windows; run by CTest with
#   cmake -DMODE=build|check -DCROSS_DIR=... -DCROSS_BUILD_DIR=...
#         -DJNI_INCLUDE_DIR=... -DJNI_HEADERS_DIR=... -DGENERATOR=... -DJOBS=... -P win32_dll.cmake
#
# build: configures cross/dll with the MinGW-w64 i686 toolchain and builds it,
#        warnings as errors (so that a warning shows on every run, not only on
#        the run that first compiles the file). The layout checks compile here.
# check: compares the DLL's export table with the JNI names of the host
#        layer's native methods (from javac's headers, tests/jni_exports.cmake), checks the __stdcall argument bytes of each
#        entry point against its Java signature, and checks the imports.
cmake_minimum_required(VERSION 3.20)

if(NOT TRIPLET)
  set(TRIPLET i686-w64-mingw32)  # overridable to try the missing-toolchain path
endif()
set(DLL ${CROSS_BUILD_DIR}/pkcs11.dll)

# Details go out as plain text (FATAL_ERROR would re-wrap compiler lines),
# then the failure itself.
function(fail summary)
  string(JOIN "" details ${ARGN})
  if(details)
    message(NOTICE "${details}")
  endif()
  message(FATAL_ERROR "${summary}")
endfunction()

function(need_tool var name)
  find_program(${var} NAMES ${TRIPLET}-${name})
  if(NOT ${var})
    fail("${TRIPLET}-${name} not found: the 32-bit Windows build needs the MinGW-w64 toolchain (Debian package g++-mingw-w64-i686; ./run installs it)")
  endif()
endfunction()

# ---------------------------------------------------------------------------
if(MODE STREQUAL "build")
  need_tool(CROSS_CXX g++)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CROSS_DIR}/dll -B ${CROSS_BUILD_DIR} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${CROSS_DIR}/mingw-i686.cmake
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCROSS_WARNINGS_AS_ERRORS=ON
            -DJNI_INCLUDE_DIR=${JNI_INCLUDE_DIR}
            -DJNI_HEADERS_DIR=${JNI_HEADERS_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("configuring the 32-bit Windows build failed" "${out}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${CROSS_BUILD_DIR} -j ${JOBS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The compiler's diagnostics, with the line they point at.
  string(REGEX MATCHALL "[^\n]*(warning|error): [^\n]*" diagnostics "${out}")
  list(LENGTH diagnostics count)
  if(NOT rc EQUAL 0)
    string(JOIN "\n" listed ${diagnostics})
    fail("the 32-bit Windows build failed with ${count} diagnostic(s), listed above"
         "---- build output ----\n${out}\n---- diagnostics ----\n${listed}")
  endif()
  message(STATUS "built ${DLL}; layout checks compiled")
  return()
endif()

# ---------------------------------------------------------------------------
if(NOT MODE STREQUAL "check")
  fail("MODE must be build or check")
endif()
need_tool(OBJDUMP objdump)
need_tool(NM nm)
if(NOT EXISTS ${DLL})
  fail("${DLL} is missing: cross.win32_build makes it")
endif()

# The names the VM looks up, and the argument bytes of each, from the
# headers javac wrote for the host layer's native methods: the list the Linux
# export check reads too.
include(${CROSS_DIR}/../tests/jni_exports.cmake)
jni_exports(${JNI_HEADERS_DIR} expected bytes_)
list(SORT expected)
list(LENGTH expected expected_count)
if(expected_count EQUAL 0)
  fail("no native methods found in the host Java sources")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("${OBJDUMP} -p failed: ${err}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# Export names: the "[Ordinal/Name Pointer] Table" lists them, one per line.
# Imports: "DLL Name: X" followed by "<vma> <hint> <name>" lines.
set(exports "")
set(imported_dlls "")
set(section "")
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section exports)
  elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
    set(section imports)
    string(STRIP "${CMAKE_MATCH_1}" dll)
    string(TOUPPER "${dll}" dll)
    list(APPEND imported_dlls ${dll})
    set(imports_${dll} "")
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "exports" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND exports ${name})
  elseif(section STREQUAL "imports" AND line MATCHES "^[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z0-9_@?$]+)")
    list(APPEND imports_${dll} ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exports)

set(problems "")
set(missing ${expected})
set(unexpected ${exports})
if(exports)
  list(REMOVE_ITEM missing ${exports})
  list(REMOVE_ITEM unexpected ${expected})
endif()
list(LENGTH exports export_count)
list(LENGTH missing missing_count)
list(LENGTH unexpected unexpected_count)
message(STATUS "pkcs11.dll exports ${export_count} names; the host layer declares ${expected_count} native methods")
if(missing_count GREATER 0)
  string(JOIN "\n  " listed ${missing})
  list(APPEND problems "${missing_count} JNI name(s) missing from the export table:\n  ${listed}")
endif()
if(unexpected_count GREATER 0)
  string(JOIN "\n  " listed ${unexpected})
  list(APPEND problems "${unexpected_count} export(s) that are no declared native method:\n  ${listed}")
endif()

# Calling convention: each JNI entry point must be __stdcall (decorated
# _name@N in the objects) with N the bytes of its Java arguments, or the VM's
# call leaves the stack unbalanced.
execute_process(COMMAND ${NM} -g --defined-only ${CROSS_BUILD_DIR}/libbridge_archive.a
  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("${NM} failed: ${err}")
endif()
string(REGEX MATCHALL "[ \t]T _Java_[A-Za-z0-9_]+(@[0-9]+)?" entry_points "${symbols}")
set(convention "")
foreach(symbol ${entry_points})
  string(REGEX REPLACE "^[ \t]T _(Java_[A-Za-z0-9_]+)(@[0-9]+)?$" "\\1" name "${symbol}")
  if(NOT DEFINED bytes_${name})
    continue()
  endif()
  if(symbol MATCHES "@([0-9]+)$")
    if(NOT CMAKE_MATCH_1 EQUAL bytes_${name})
      list(APPEND convention "${name}: takes ${CMAKE_MATCH_1} bytes of arguments, Java passes ${bytes_${name}}")
    endif()
  else()
    list(APPEND convention "${name}: not __stdcall (JNICALL missing)")
  endif()
endforeach()
if(convention)
  string(JOIN "\n  " listed ${convention})
  list(APPEND problems "entry points that do not match their Java declaration:\n  ${listed}")
endif()

# Imports: the loader calls come from KERNEL32, and nothing but system DLLs is
# needed (no MinGW runtime DLL exists on a Windows machine).
foreach(function LoadLibraryA GetProcAddress)
  list(FIND imports_KERNEL32.DLL ${function} at)
  if(at LESS 0)
    list(APPEND problems "${function} is not imported from KERNEL32.dll")
  endif()
endforeach()
foreach(dll ${imported_dlls})
  if(NOT dll MATCHES "^(KERNEL32|MSVCRT|UCRTBASE|API-MS-WIN-.*)\\.DLL$")
    list(APPEND problems "imports ${dll}, which a Windows machine does not provide")
  endif()
endforeach()
string(JOIN ", " listed ${imported_dlls})
message(STATUS "imports from: ${listed}")

if(problems)
  string(JOIN "\n" listed ${problems})
  list(LENGTH problems count)
  fail("pkcs11.dll: ${count} problem(s), listed above" "${listed}")
endif()
message(STATUS "export table: exactly the ${expected_count} JNI names, each __stdcall with its Java argument bytes")
