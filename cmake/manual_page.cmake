# Writes the manual page the program prints with --manual-page, gzipped as
# Debian keeps manual pages: cmake -DPROGRAM=... -DOUTPUT=korvane.1.gz -P ...
execute_process(COMMAND ${PROGRAM} --manual-page OUTPUT_FILE ${OUTPUT}.page
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --manual-page failed: ${status}")
endif()
execute_process(COMMAND gzip -9 -n -c ${OUTPUT}.page OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed: ${status}")
endif()
file(REMOVE ${OUTPUT}.page)
