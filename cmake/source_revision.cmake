# Run at every build (cmake -P): writes OUTPUT, the source of
# app::source_revision(), with the commit SOURCE_DIR has checked out, or
# zeros outside a git tree. The file is rewritten only when the revision
# changed, so a build without a new commit recompiles nothing.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000000000000000000000000000000000000")
endif()
set(content "#include \"app/entry/program_version.h\"\n\nnamespace app {\n\nconst char* source_revision() { return \"${revision}\"; }\n\n}  // namespace app\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
