# The tool's command-line parser as plain lists, for a build of the parser alone with another
# compiler and other flags (the fuzzer under fuzz/ includes this file). The tool's own build
# takes the parser's sources from here too, so the two cannot drift apart.
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES          the parser's own source files
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_LIBRARY_SOURCES  what it uses of the libraries (vek_error's
#                                                     UTF-8 check), for a build without them
#   EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS     the headers of both
# The parser needs fmt besides.
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/arguments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/echoed_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/help_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/similar_name.cpp)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_LIBRARY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/utf8.cpp)
set(EXCHANGE_LIVE_STATE_COMMAND_LINE_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/include)
