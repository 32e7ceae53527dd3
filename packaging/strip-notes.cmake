# CPack pre-build step: removes the .comment and .note sections from every ELF file staged for the
# packages, as Debian's own strip step does. CPack's plain strip leaves the compiler's
# identification strings in them, which are of no use in a package.
if(NOT CPACK_STRIP_FILES)
    return()
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(
            COMMAND "${CPACK_VEK_OBJCOPY}" --remove-section=.comment --remove-section=.note "${file}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
