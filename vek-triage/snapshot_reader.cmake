# The snapshot reader as plain lists, for a build of the reader alone with another compiler and
# other flags (the fuzzer under fuzz/ includes this file).
#   VEK_TRIAGE_SNAPSHOT_READER_SOURCES       the reader and what it uses of the other components
#   VEK_TRIAGE_SNAPSHOT_READER_INCLUDE_DIRS  their headers
# The reader needs fmt and nlohmann-json besides.
set(VEK_TRIAGE_SNAPSHOT_READER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/snapshot_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/snapshot_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/json_tape.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/json_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-exchange/src/exchange_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-exchange/src/q720.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-exchange/src/topology.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-driver/src/tile_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-session/src/signals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/shown_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/src/utf8.cpp)
set(VEK_TRIAGE_SNAPSHOT_READER_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}/include
    ${CMAKE_CURRENT_LIST_DIR}/src
    ${CMAKE_CURRENT_LIST_DIR}/../vek-command/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-command/command_line/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-exchange/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-driver/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-package/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-session/include
    ${CMAKE_CURRENT_LIST_DIR}/../vek-error/include)
