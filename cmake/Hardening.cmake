# The usual hardening of Debian's own builds, for every target of the project: stack protector,
# full RELRO with binding at load time (so the GOT is read-only once the program runs), position-
# independent executables, and glibc's checked calls where the code is optimised.

option(VEK_FORTIFY_SOURCE
    "Build optimised configurations with _FORTIFY_SOURCE=2 (off under AddressSanitizer)" ON)

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)

# Executables are linked as PIE whatever the compiler's default (CMAKE_POSITION_INDEPENDENT_CODE).
include(CheckPIESupported)
check_pie_supported()

# glibc only checks calls in optimised code and warns (an error here) without optimisation. A
# packager's own _FORTIFY_SOURCE in CMAKE_CXX_FLAGS is kept rather than redefined.
if(VEK_FORTIFY_SOURCE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
