#!/bin/sh
# The kit's dynamic symbol table holds its VarnelSDK_* functions and nothing else.
symbols=$(nm -D --defined-only "$1" | awk '{print $3}')
[ -n "$symbols" ] || { echo "no exports found in $1"; exit 1; }
others=$(printf '%s\n' "$symbols" | grep -v '^VarnelSDK_')
if [ -n "$others" ]; then
  echo "exports other than VarnelSDK_*:"
  printf '%s\n' "$others"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) exports, all VarnelSDK_*"
