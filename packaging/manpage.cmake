cmake_minimum_required(VERSION 3.20)
# cmake -DPROGRAM=<built command> -DNAME=<its name> -DSUMMARY=<what it does> -DOUT=<page.1> -P manpage.cmake
# A manual page made of the command's own --help and --version, so that the two never
# disagree: the usage as its synopsis, the rest of the help as its description.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed OR NOT help MATCHES "^usage: ")
  message(FATAL_ERROR "${PROGRAM} --help gave no usage")
endif()
# roff: a backslash is written \e; a line that starts with . or ' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "^usage: " "" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(TOUPPER ${NAME} title)
file(WRITE ${OUT} ".TH ${title} 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS AND DESCRIPTION
.nf
${help}
.fi
.SH SEE ALSO
.BR brenvik_capture (1),
.BR brenvik_doctor (1);
the README in /usr/share/doc/brenvik-tools.
")
