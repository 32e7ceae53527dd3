# The command-line conventions as plain lists, for a build of a command's parser alone with
# another compiler and other flags (the fuzzer under fuzz/ takes them through the tool's list).
# The vek_command_line target takes its sources from here too, so the two cannot drift apart.
#   VEK_COMMAND_LINE_SOURCES       the conventions' source files (they need vek_error's UTF-8
#                                  check and escaper, and fmt besides)
#   VEK_COMMAND_LINE_INCLUDE_DIRS  their public headers
set(VEK_COMMAND_LINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/command_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/help_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/similar_name.cpp)
set(VEK_COMMAND_LINE_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}/include)
