#!/usr/bin/env bash
# Checks the built DLLs as a host would meet them: the filter module's five exports at their
# ordinals, imports from DLLs that ship with Windows only, and ASLR and DEP.
#
#   scripts/check_binaries.sh BUILD-FOLDER...
source "$(dirname "$0")/common.sh"

# The system DLLs a module may import; everything else is linked statically.
SYSTEM_DLLS=(kernel32.dll msvcrt.dll ole32.dll oleaut32.dll user32.dll gdi32.dll advapi32.dll
  dsound.dll bcrypt.dll version.dll winmm.dll shell32.dll comctl32.dll shlwapi.dll)
EXPORTS="1 DllCanUnloadNow
2 DllGetClassObject
3 DllMain
4 DllRegisterServer
5 DllUnregisterServer"

IMAGE_FILE_RELOCS_STRIPPED=0x0001
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE=0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT=0x0100

problems=0
problem() {
  say "$1: $2"
  problems=$((problems + 1))
}

# The ordinals and names of a module's export table, one "ORDINAL NAME" a line.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^\t\[/ { gsub(/[\[\]]/, ""); print $1 + 1, $2; next }
    table { table = 0 }'
}

check_module() {
  local dll=$1 header characteristics dll_characteristics name
  header=$("$objdump" -p "$dll")
  characteristics=$(awk '/^Characteristics/ { print $2; exit }' <<<"$header")
  dll_characteristics=0x$(awk '/^DllCharacteristics/ { print $2; exit }' <<<"$header")
  ((characteristics & IMAGE_FILE_RELOCS_STRIPPED)) && problem "$dll" "relocations stripped"
  ((dll_characteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE)) ||
    problem "$dll" "not marked for ASLR (dynamic base)"
  ((dll_characteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT)) ||
    problem "$dll" "not marked for DEP (NX compatible)"
  while read -r name; do
    [[ " ${SYSTEM_DLLS[*]} " == *" ${name,,} "* ]] || problem "$dll" "imports $name"
  done < <(awk '/DLL Name:/ { print $3 }' <<<"$header")
  if [[ ${dll##*/} == QuorvantelAudio.dll && $(exports_of "$dll") != "$EXPORTS" ]]; then
    problem "$dll" "exports are not the five entries at ordinals 1 to 5"
  fi
}

(($#)) || fail "usage: scripts/check_binaries.sh BUILD-FOLDER..."
for folder; do
  found=0
  for dll in "$folder"/bin/*.dll; do
    [[ -f $dll ]] || continue
    case $(x86_64-w64-mingw32-objdump -f "$dll" 2>/dev/null | awk '/file format/ { print $NF }') in
      pei-i386) objdump=i686-w64-mingw32-objdump ;;
      *) objdump=x86_64-w64-mingw32-objdump ;;
    esac
    check_module "$dll"
    found=$((found + 1))
  done
  ((found)) || problem "$folder" "no DLLs built"
done
((problems == 0)) || fail "$problems problems in the built modules"
say "Modules checked: exports, imports, ASLR and DEP"
