# The tool's command-line parser as plain lists, for a build of the parser alone with another
# compiler and other flags (the fuzzer under fuzz/ includes this file). The tool's own build
# takes the parser's sources from here too, so the two cannot drift apart.
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES          the parser's own source files: the tool's
#                                                     options
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_LIBRARY_SOURCES  what it uses of the libraries (vek_command's
#                                                     command-line conventions, vek_error's UTF-8
#                                                     check and escaper), for a build without them
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS     the headers of all three
# The parser needs fmt besides.
include(${CMAKE_CURRENT_LIST_DIR}/../vek-command/command_line/command_line.cmake)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/arguments.cpp)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_LIBRARY_SOURCES
    ${VEK_COMMAND_LINE_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/shown_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/utf8.cpp)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}/include
    ${VEK_COMMAND_LINE_INCLUDE_DIRS}
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/include)
