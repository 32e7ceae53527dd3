# Tile programs for the examples and tests: small C sources compiled with the host's gcc (-g, so
# that they carry DWARF line tables) and linked with ld at fixed addresses. Only their symbols and
# lines are read, never their code, so the host's machine serves as well as any.
#
#   vek_tile_program(NAME name SOURCES a.c b.c [LINKER_SCRIPT file] [TEXT_ADDRESS 0x20000])
#
# builds ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf as part of the target <name>, built with ALL.
find_program(VEK_TILE_CC NAMES gcc REQUIRED)
find_program(VEK_TILE_LD NAMES ld REQUIRED)

function(vek_tile_program)
    cmake_parse_arguments(ARG "" "NAME;LINKER_SCRIPT;TEXT_ADDRESS" "SOURCES" ${ARGN})
    set(objects)
    foreach(source ${ARG_SOURCES})
        get_filename_component(stem ${source} NAME_WE)
        set(object ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.d/${stem}.o)
        get_filename_component(source_path ${source} ABSOLUTE)
        # -O0 and one section per function: each function's code, and so the address of each of
        # its lines, stays as the linker script places it.
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.d
            COMMAND ${VEK_TILE_CC} -g -O0 -ffreestanding -fno-pie -fno-stack-protector
                -fno-asynchronous-unwind-tables -ffunction-sections -fdebug-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}=.
                -c ${source_path} -o ${object}
            DEPENDS ${source_path}
            COMMENT "Compiling tile program source ${source}"
            VERBATIM)
        list(APPEND objects ${object})
    endforeach()
    set(elf ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.elf)
    if(ARG_LINKER_SCRIPT)
        get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)
        set(placement -T ${script})
        set(script_dependency ${script})
    else()
        set(placement -Ttext=${ARG_TEXT_ADDRESS} -e 0)
        set(script_dependency)
    endif()
    add_custom_command(OUTPUT ${elf}
        COMMAND ${VEK_TILE_LD} -static -nostdlib --build-id=none ${placement} -o ${elf} ${objects}
        DEPENDS ${objects} ${script_dependency}
        COMMENT "Linking tile program ${ARG_NAME}.elf"
        VERBATIM)
    add_custom_target(${ARG_NAME} ALL DEPENDS ${elf})
endfunction()
