# The tool's command-line parser as plain lists, for a build of the parser alone with another
# compiler and other flags (the fuzzer under fuzz/ includes this file). The tool's own build
# takes its parser sources from here too, so the two cannot drift apart.
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES       the parser's source files
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS  what they and their users include
# The parser needs fmt besides.
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/arguments.cpp)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}/include)
