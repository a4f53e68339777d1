#!/usr/bin/env bash
# The tool's list of mechanisms the bridge can start (Driven.java) must be the
# bridge's mechanism tables without the kinds it refuses to encode.
# usage: driven_matches_bridge.sh TABLES_CPP DRIVEN_JAVA
set -euo pipefail
tables=$1 driven=$2
refused='PARAM_KEA_DERIVE|PARAM_KEY_WRAP_SET_OAEP|PARAM_SKIPJACK_PRIVATE_WRAP|PARAM_SKIPJACK_RELAYX'
bridge=$(sed -n '/MechanismRow kMechanisms\[\]/,/struct AttributeRow/p' "$tables" |
  grep -E '^\s*\{0x[0-9A-Fa-f]+, PARAM_' | grep -v -E "$refused" |
  sed -E 's/^\s*\{0x([0-9A-Fa-f]+),.*/\1/' | tr 'a-f' 'A-F' | sed 's/^0*\(.\)/\1/' | sort -u)
tool=$(sed -n '/TYPES = {/,/};/p' "$driven" | grep -o -E '0x[0-9A-Fa-f]+' | sed 's/^0x//' | tr 'a-f' 'A-F' |
  sed 's/^0*\(.\)/\1/' | sort -u)
if [ "$bridge" != "$tool" ]; then
  echo "Driven.java and the bridge's tables differ (< bridge, > tool):" >&2
  diff <(echo "$bridge") <(echo "$tool") >&2 || true
  exit 1
fi
echo "the tool marks the $(echo "$bridge" | wc -l) mechanism types the bridge encodes"
