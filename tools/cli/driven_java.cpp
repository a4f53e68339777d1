// Writes the token tool's Driven.java at build time: the mechanism types the
// bridge can start, which are the rows of its mechanism tables whose kind takes
// no parameter or one the bridge encodes. The rows are read from the tables'
// own source, compiled in here, and each kind is judged by the bridge's own
// kind table (linked from the bridge's objects), so the tool's list cannot
// drift from the bridge.
//
// usage: driven_java OUTPUT_FILE
//
// The bridge's archive also holds the tables' object; nothing is taken from it,
// since this file defines every symbol the tables' source defines.
#include "../../src/encoding/tables.cpp"

#include <cstdio>
#include <vector>

#include "encoding_detail.h"

namespace {

constexpr size_t kTypesPerLine = 12;

const char kHead[] =
    "package com.ostrel.pkcs11.tool;\n"
    "\n"
    "import java.util.Arrays;\n"
    "\n"
    "/**\n"
    " * The mechanism types whose parameters the bridge encodes: its v2.01 rows and\n"
    " * the rows of the types later versions defined, without the kinds it refuses\n"
    " * (\"parameter encoding not yet implemented!\"). Written by the build from the\n"
    " * bridge's mechanism tables (tools/cli/driven_java.cpp); not to be edited.\n"
    " */\n"
    "final class Driven {\n"
    "    private Driven() {}\n"
    "\n"
    "    private static final int[] TYPES = {";

const char kTail[] =
    "\n    };\n"
    "\n"
    "    /** Whether the bridge can start an operation with this mechanism type. */\n"
    "    static boolean byBridge(int type) {\n"
    "        return Arrays.binarySearch(TYPES, type) >= 0;\n"
    "    }\n"
    "}\n";

// The types the bridge starts, ascending and each once (the index is sorted;
// a type standing in two rows has the same kind in both).
std::vector<uint32_t> drivenTypes() {
  std::vector<uint32_t> types;
  for (const MechanismRow& row : kMechanismIndex) {
    if (!startsMechanisms(paramKindDescriptor(row.kind))) continue;
    if (types.empty() || types.back() != row.type) types.push_back(row.type);
  }
  return types;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  // Java's int: the binary search needs the types in the order of signed ints.
  std::vector<uint32_t> types = drivenTypes();
  for (uint32_t type : types) {
    if (type > 0x7FFFFFFFu) {
      std::fprintf(stderr, "driven_java: type 0x%X does not sort as a Java int\n", type);
      return 1;
    }
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(kHead, out);
  for (size_t i = 0; i < types.size(); i++) {
    std::fputs(i % kTypesPerLine == 0 ? "\n        " : " ", out);
    std::fprintf(out, "0x%X%s", types[i], i + 1 < types.size() ? "," : "");
  }
  std::fputs(kTail, out);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
