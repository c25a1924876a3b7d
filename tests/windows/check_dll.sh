#!/bin/sh
# Checks what the loader will see in a DLL of the kit, with the cross binutils:
# exactly the exports of the .def file, undecorated, each at its ordinal; a
# data section that every process shares; and no import of a run-time DLL of
# the compiler (everything of it is linked in).
# usage: check_dll.sh OBJDUMP DLL DEF
set -eu
objdump=$1
dll=$2
def=$3
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$objdump" -p "$dll" >"$work/headers"

# "Name=Name@N @ordinal" lines of the .def file, as "ordinal name".
sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z_0-9]*\)=[^[:space:]]*[[:space:]]*@\([0-9][0-9]*\).*/\2 \1/p' \
  "$def" | sort -n >"$work/expected"
# The name table lists "[index] name", the ordinal being the base plus the index.
base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9][0-9]*\).*/\1/p' "$work/headers")
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*\([0-9][0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' \
  "$work/headers" | awk -v base="${base:-0}" '{ print $1 + base, $2 }' | sort -n >"$work/exported"

if [ ! -s "$work/expected" ]; then
  echo "$def: no exports found"
  status=1
elif ! cmp -s "$work/expected" "$work/exported"; then
  echo "$dll: the exports differ from $def (< expected, > exported):"
  diff "$work/expected" "$work/exported" || true
  status=1
fi
echo "$dll: $(wc -l <"$work/exported") exports, ordinal base ${base:-none}"

flags=$("$objdump" -h "$dll" | awk '$2 == ".shared" { getline; print }')
case "$flags" in
  *DATA*SHARED*) ;;
  *) echo "$dll: no shared data section (.shared: '$flags')"; status=1 ;;
esac

for name in $(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers"); do
  case $(printf '%s' "$name" | tr 'A-Z' 'a-z') in
    libstdc++*|libgcc*|libwinpthread*)
      echo "$dll: imports the compiler's run-time library $name"
      status=1 ;;
  esac
done
exit $status
