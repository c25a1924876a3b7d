#!/bin/sh
# Checks what the loader will see in a DLL of the kit, with the cross binutils:
# a data section that every process shares, and no import of a run-time DLL
# of the compiler (everything of it is linked in).
# usage: check_dll.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2

flags=$("$objdump" -h "$dll" | awk '$2 == ".shared" { getline; print }')
case "$flags" in
  *DATA*SHARED*) ;;
  *) echo "$dll: no shared data section (.shared: '$flags')"; exit 1 ;;
esac

status=0
for name in $("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case $(printf '%s' "$name" | tr 'A-Z' 'a-z') in
    libstdc++*|libgcc*|libwinpthread*)
      echo "$dll: imports the compiler's run-time library $name"
      status=1 ;;
  esac
done
exit $status
