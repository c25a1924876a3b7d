#!/bin/sh
# An ELF file of the build is made for the expected machine, needs only the
# expected shared libraries and looks for them where expected.
#
# Usage: check_linkage.sh <readelf> <file> <machine> <runpath> <allowed...>
#   machine: the "Machine:" line of readelf -h ("AArch64"), or "-" for any
#   runpath: its exact RUNPATH, or "-" for none
#   allowed: shell patterns of the libraries it may need ('libtiff.so.*')
set -u
readelf=$1 file=$2 machine=$3 runpath=$4
shift 4
failed=0

header=$("$readelf" -h "$file") || { echo "$file: not an ELF file"; exit 1; }
made_for=$(printf '%s\n' "$header" | sed -n 's/^ *Machine: *//p')
if [ "$machine" != - ] && [ "$made_for" != "$machine" ]; then
  echo "$file: made for $made_for, not $machine"
  failed=1
fi

dynamic=$("$readelf" -d "$file")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
for library in $needed; do
  allowed=0
  for pattern in "$@"; do
    case $library in $pattern) allowed=1 ;; esac
  done
  if [ "$allowed" -eq 0 ]; then
    echo "$file: needs $library, which is none of: $*"
    failed=1
  fi
done

seen=$(printf '%s\n' "$dynamic" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ -n "$seen" ] || seen=-
if [ "$seen" != "$runpath" ]; then
  echo "$file: runpath $seen, not $runpath"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "$file: $made_for; needs $(echo $needed); runpath $runpath"
exit "$failed"
