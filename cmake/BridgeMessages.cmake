# The bridge's message texts (include/messages.h, the one source of them) as Java constants of
# the host layer, so that the Java side recognises a refusal of the bridge by the same text the
# bridge raises, never by a copy. Written at configure time; CMake runs again when the header
# changes. Sets BRIDGE_MESSAGES_JAVA to the file written.
function(write_bridge_messages header out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  file(STRINGS "${header}" lines REGEX "^constexpr char k[A-Za-z0-9]+\\[\\] = \".*\";$")
  set(body "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^constexpr char k([A-Za-z0-9]+)\\[\\] = (\".*\");$" "\\1" name "${line}")
    string(REGEX REPLACE "^constexpr char k([A-Za-z0-9]+)\\[\\] = (\".*\");$" "\\2" text "${line}")
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
    string(TOUPPER "${name}" name)
    string(APPEND body "    static final String ${name} = ${text};\n")
  endforeach()
  list(LENGTH lines count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no message texts found in ${header}")
  endif()
  file(WRITE "${out}.new" "package com.ostrel.pkcs11.nat;

/**
 * The texts the bridge raises, as include/messages.h defines them (written by the build from
 * that header, cmake/BridgeMessages.cmake; not to be edited). A {@code *_FORMAT} text is a printf
 * format: {@link #prefix} gives what every message made from it starts with.
 */
final class BridgeMessages {
    private BridgeMessages() {}

${body}
    /** The part of a format before its first conversion. */
    static String prefix(String format) {
        int at = format.indexOf('%');
        return at < 0 ? format : format.substring(0, at);
    }
}
")
  # Rewritten only when it changed, so that the jar is not rebuilt by every configure.
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
  set(BRIDGE_MESSAGES_JAVA "${out}" PARENT_SCOPE)
endfunction()
