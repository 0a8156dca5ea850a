# What keeps a build from scratch short on a small machine, without changing what is built:
# line-table debug information, a fast linker and compiler caching.

# Compiler cache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# mold links the many test programs several times faster than the default linker.
option(QV_FAST_LINKER "Link with mold where it is installed" ON)
find_program(QV_MOLD_PROGRAM ld.mold)
if(QV_FAST_LINKER AND QV_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_link_options(-fuse-ld=mold)
endif()

# Error references need file, line and function of each frame: line tables and function entries
# (-g1) give exactly that at a third less compile time than full debug information. Developers
# who step through locals turn this on, or build the Debug type.
option(QV_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds" OFF)
if(NOT QV_FULL_DEBUG_INFO)
    target_compile_options(qv_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# No precompiled headers: tried for the tests and the libraries, they saved a fifth to a third of a
# heavy file's compile time, but GCC 12 loses its system-header exemption for the libstdc++ code
# a precompiled header brings in, and its known -Warray-bounds and -Wstringop-overflow false
# positives inside std::string then fail the warnings-as-errors build all over the tests. Turning
# those warnings off was not worth it.
