# CPack post-build step: takes out of each Debian package the postinst and postrm that CPack writes
# whenever a package holds a shared object under /usr/lib, and that only run ldconfig. The only
# shared object here is the simulated card's preload library, a private library in its own
# directory that is loaded by its path and never linked against: ldconfig has nothing to do for
# it. A maintainer script that does anything else stops the packaging rather than being dropped.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
        COMMAND_ERROR_IS_FATAL ANY)
    set(dropped FALSE)
    foreach(script IN ITEMS postinst postrm)
        set(path "${tree}/DEBIAN/${script}")
        if(NOT EXISTS "${path}")
            continue()
        endif()
        file(READ "${path}" text)
        if(NOT text MATCHES
                "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n[ \t]*ldconfig\nfi\n*$")
            message(FATAL_ERROR "${package}: ${script} does more than run ldconfig:\n${text}")
        endif()
        file(REMOVE "${path}")
        set(dropped TRUE)
    endforeach()
    if(dropped)
        execute_process(
            COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${package}"
            OUTPUT_QUIET
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
