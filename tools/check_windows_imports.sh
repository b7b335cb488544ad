#!/usr/bin/env bash
# Fails unless the Windows executable imports DLLs of Windows itself only, so
# that a player needs nothing beside mod_merger.exe. (Wine brings many DLLs of
# its own and would hide a missing zlib1.dll or libstdc++-6.dll.)
# Usage: check_windows_imports.sh EXE [OBJDUMP]
set -euo pipefail
exe=$1
objdump=${2:-x86_64-w64-mingw32-objdump}
system_dll='^(kernel32|kernelbase|ntdll|user32|advapi32|shell32|ole32|oleaut32|ws2_32|bcrypt|crypt32|shlwapi|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[ -n "$dlls" ] || { echo "no imports found in $exe"; exit 1; }
status=0
while read -r dll; do
  if [[ ${dll,,} =~ $system_dll ]]; then
    echo "system DLL: $dll"
  else
    echo "NOT a system DLL: $dll"
    status=1
  fi
done <<<"$dlls"
exit $status
