# Installation layout and the Debian packages.
#   tool: bin/exchange_live_state, bin/vek-triage, their man pages, and vek-triage's systemd
#         service and timer among the package's examples
#   sim:  bin/vek-sim, lib/exchange_live_state/libvek_sim_preload.so, the example cards, man page
#   both: share/doc/<package>/copyright and changelog.gz
# Two packages, so that a machine with a real card gets the tool without a library that takes
# over open, ioctl and mmap of the device node when preloaded.

# Man pages are installed compressed, as Debian wants them (gzip -n: no name or time stamp, so
# the same page gives the same package).
set(man_pages_built)
foreach(page exchange_live_state.1 vek-triage.1 vek-sim.1 vek-sim.5)
    set(copy ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page} ${copy}
        COMMAND gzip -9nf ${copy}
        DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
        COMMENT "Compressing man page ${page}"
        VERBATIM)
    list(APPEND man_pages_built ${copy}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages_built})

install(FILES ${CMAKE_BINARY_DIR}/man/exchange_live_state.1.gz ${CMAKE_BINARY_DIR}/man/vek-triage.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/man/vek-sim.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
install(FILES ${CMAKE_BINARY_DIR}/man/vek-sim.5.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT sim)

set(VEK_PROJECT_CONTACT "exchange_live_state developers <exchange-live-state@example.org>")

# Each package's copyright file, in Debian's machine-readable form, carries the licence of the
# LICENSE file: its copyright line and its notice, indented, with blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: no copyright line followed by the licence's notice")
endif()
set(VEK_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " VEK_LICENSE_NOTICE " ${notice}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright
    @ONLY)

# The packages are native (the project packages itself), so their changelog is changelog.gz. Its
# latest entry must be the version being built.
set(changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT changelog_head MATCHES "^exchange-live-state \\(${version_pattern}\\) ")
    message(FATAL_ERROR
        "packaging/changelog: the latest entry is not version ${PROJECT_VERSION}: ${changelog_head}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${changelog})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${changelog}
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

if(NOT DEFINED CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT ${VEK_PROJECT_CONTACT})
endif()
set(CPACK_PACKAGE_NAME exchange-live-state)
set(CPACK_PACKAGE_VENDOR "exchange_live_state developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tool sim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME exchange-live-state)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME exchange-live-state-sim)
# systemd services and timers that keep vek-triage's metrics fresh for node_exporter (one
# instance per card, or one run for every card of the host), and alerting rules for Prometheus.
install(FILES ${CMAKE_SOURCE_DIR}/vek-triage/examples/vek-triage@.service
    ${CMAKE_SOURCE_DIR}/vek-triage/examples/vek-triage@.timer
    ${CMAKE_SOURCE_DIR}/vek-triage/examples/vek-triage.service
    ${CMAKE_SOURCE_DIR}/vek-triage/examples/vek-triage.timer
    ${CMAKE_SOURCE_DIR}/vek-triage/examples/vek-triage.rules.yml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/exchange-live-state/examples COMPONENT tool)
foreach(component IN ITEMS TOOL SIM)
    string(TOLOWER ${component} name)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}
        COMPONENT ${name})
endforeach()
# What Debian's own packaging steps do and CPack does not: strip the compiler's .comment and .note
# sections, and keep the maintainer scripts that only run ldconfig out of the packages.
set(CPACK_VEK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/strip-notes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/drop-ldconfig-scripts.cmake)
# Each description's first line is its package's synopsis. CPack would put the one project
# summary in front of both; left empty, it puts nothing there.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
    "Read live VEK7N exchange state without resetting the device\n"
    "Reads the exchange and execution state of every tile of a VEK card while\n"
    "the card keeps running, through the tiles' debug interface.\n"
    "vek-triage shows every tile's condition in one run, keeps going past a\n"
    "tile that cannot be read, and maps where on the card the trouble lies,\n"
    "as text, JSON Lines, an SVG picture or metrics for Prometheus.")
string(CONCAT CPACK_COMPONENT_SIM_DESCRIPTION
    "Simulated VEK card for exchange_live_state\n"
    "Runs any command with a simulated card served as its device node, for\n"
    "trying and testing exchange_live_state without a card. Comes with example\n"
    "cards.")
# The examples and the page are about the tool; the tool itself needs no simulated card.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS exchange-live-state)
include(CPack)

if(VEK_BUILD_TESTS)
    add_test(NAME install.layout_and_man_pages
        COMMAND ${CMAKE_SOURCE_DIR}/packaging/install-test ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    add_test(NAME install.debian_packages
        COMMAND ${CMAKE_SOURCE_DIR}/packaging/deb-test ${CMAKE_BINARY_DIR})
    # Both install from the build tree, which records each install's manifest there.
    set_tests_properties(install.layout_and_man_pages install.debian_packages PROPERTIES
        TIMEOUT 300 RESOURCE_LOCK build_tree_install)
endif()
