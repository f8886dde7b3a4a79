# The warnings the project's own code is built with, as an interface target
# that the lowest library passes on to everything built on it (and that any
# target outside that chain links itself).
#
# -Werror is an option, on in scripts/build.sh (so for developers, the demo and
# CI) and off by default, so that a package built with a newer compiler is not
# broken by a warning that compiler adds.
option(GANNET_WERROR "Treat compiler warnings as errors" OFF)

add_library(gannet_warnings INTERFACE)
target_compile_options(gannet_warnings INTERFACE
    -Wall
    -Wextra
    -Wshadow
    -Wconversion
    -Wold-style-cast)
# Clang's -Wconversion also warns of every signed/unsigned mix, which GCC's
# leaves to -Wsign-conversion; the code is held to GCC's set.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(gannet_warnings INTERFACE -Wno-sign-conversion)
endif()
if(GANNET_WERROR)
    target_compile_options(gannet_warnings INTERFACE -Werror)
endif()
