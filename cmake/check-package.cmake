# Makes the release zip in a scratch folder of the build and fails unless
# it holds exactly the files the README lists, and the text files that a
# Windows user opens have CR LF line ends.
#   cmake -DCPACK=cpack -DBUILD=build-win32 -DZIP=nseq-X-win32 -P check-package.cmake
cmake_minimum_required(VERSION 3.16)
set(expected
  nseq.exe nseq-sendto.cmd nseq.html README.txt LICENSE.txt nseq.txt
  nseq.dll win32_host.exe README.md
  include/nseq/exports.h lib/libnseq.dll.a lib/nseq.def
  lib/cmake/nseq/nseqConfig.cmake lib/cmake/nseq/nseqConfigVersion.cmake
  lib/cmake/nseq/nseqTargets.cmake
  lib/cmake/nseq/nseqTargets-CONFIG.cmake lib/pkgconfig/nseq.pc
  examples/sample.nc examples/win32_host.c)
set(crlf README.txt LICENSE.txt nseq.txt nseq-sendto.cmd)

set(scratch "${BUILD}/release-zip-test")
file(REMOVE_RECURSE "${scratch}")
execute_process(COMMAND "${CPACK}" -G ZIP -B "${scratch}"
  --config "${BUILD}/CPackConfig.cmake"
  WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${scratch}/${ZIP}.zip"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}.zip")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(found)
foreach(entry IN LISTS entries)
  if(entry MATCHES "/$" OR entry STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^${ZIP}/" "" name "${entry}")
  # One targets file per build type.
  string(REGEX REPLACE "nseqTargets-[a-z]+\\.cmake$" "nseqTargets-CONFIG.cmake"
         name "${name}")
  list(APPEND found "${name}")
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "${ZIP}.zip holds\n  ${found}\nnot\n  ${expected}")
endif()

# Every line end CR LF: no LF without its CR, and the last line ended.
set(unpacked "${scratch}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${scratch}/${ZIP}.zip"
  WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}.zip")
endif()
foreach(name IN LISTS crlf)
  file(READ "${unpacked}/${ZIP}/${name}" bytes HEX)
  # One " hh" per byte, so that a match is always whole bytes.
  string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
  string(REGEX MATCH " 0d 0a$" ended "${bytes}")
  string(REPLACE " 0d 0a" "" bare "${bytes}")
  string(FIND "${bare}" " 0a" lone)
  if(NOT ended OR NOT lone EQUAL -1)
    file(REMOVE_RECURSE "${scratch}")
    message(FATAL_ERROR "${name} in ${ZIP}.zip has a line end that is not "
                        "CR LF")
  endif()
endforeach()
file(REMOVE_RECURSE "${scratch}")
