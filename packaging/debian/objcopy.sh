#!/bin/sh
# objcopy as CPack calls it to split off the debug symbols: stripping also removes the .comment
# and .note sections, as Debian's dh_strip does; every other call passes through unchanged.
if [ "$1" = "--strip-unneeded" ]; then
  shift
  exec objcopy --strip-unneeded --remove-section=.comment --remove-section=.note "$@"
fi
exec objcopy "$@"
