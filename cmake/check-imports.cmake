# Fails unless a Windows program or DLL imports only system DLLs, so that
# it runs on a bare Windows with nothing else installed (no libstdc++,
# libgcc or libwinpthread beside it).
#
#   cmake -DOBJDUMP=... -DFILE=nseq.exe [-DALLOWED=KERNEL32.DLL,...] -P check-imports.cmake
#
# ALLOWED narrows the list for one file.
cmake_minimum_required(VERSION 3.16)
set(system_dlls KERNEL32.DLL MSVCRT.DLL USER32.DLL SHELL32.DLL)
if(ALLOWED)
  string(REPLACE "," ";" system_dlls "${ALLOWED}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${FILE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${FILE}: no import table found")
endif()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  if(NOT upper IN_LIST system_dlls)
    message(FATAL_ERROR "${FILE} imports ${name}, which is not one of "
                        "${system_dlls}")
  endif()
  message(STATUS "${FILE} imports ${name}")
endforeach()
