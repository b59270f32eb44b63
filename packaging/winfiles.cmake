# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Windows
# zip, before they are packed: the manual page, which Windows has no man to
# read, rendered from man/tsheight.1 to plain UTF-8 text (no overstrike, no
# escape sequences, no words hyphenated) with CR LF line ends for any editor
# there, as tsheight.txt beside tsheight.exe; the page's source then leaves
# the zip.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

execute_process(COMMAND groff -man -Tutf8 -P-cbou -rLL=78n -rHY=0 ${root}/tsheight.1
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "groff tsheight.1: ${status} ${said}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${root}/tsheight.txt "${text}")
file(REMOVE ${root}/tsheight.1)
