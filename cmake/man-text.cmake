# The man page as plain text with CR LF line ends, for a Windows user
# without man:
#   cmake -DGROFF=groff -DPAGE=nseq.1 -DTEXT=nseq.txt -P man-text.cmake
execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${PAGE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GROFF} could not format ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TEXT}" "${text}")
