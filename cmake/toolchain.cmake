# How everything is compiled. The options are the same for every target, because the targets share
# one precompiled header.

option(TUVO_WARNINGS_AS_ERRORS "Fail the build on a warning" OFF)
set(TUVO_SANITIZERS "" CACHE STRING "What to pass to -fsanitize=, if anything")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

include_directories(${PROJECT_SOURCE_DIR})
add_compile_options(-Wall -Wextra -pthread -fPIC -fno-plt -fvisibility=hidden -fvisibility-inlines-hidden)
# No fused multiply-add, so that search scores are the same on every processor.
add_compile_options(-ffp-contract=off)
# GCC cannot check this behind headers as large as ours, and says so for every file. clang-format
# catches the same mistakes.
add_compile_options(-Wno-misleading-indentation)
if(TUVO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# In every build: without it, protobuf's enum setters abort on a number that the editor may send.
add_compile_definitions(NDEBUG)

# __FILE__, which log lines carry, is the path inside the repository. ccache hands the compiler
# relative paths, so both forms are mapped.
file(RELATIVE_PATH source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" source_from_build "${source_from_build}")
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -fmacro-prefix-map=${source_from_build}/=)

if(TUVO_SANITIZERS)
  add_compile_options(-fsanitize=${TUVO_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TUVO_SANITIZERS})
endif()

# These settings let ccache work with a precompiled header, and share results between checkouts.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_INODECACHE=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)
endif()

# Adds every .cc file below the given folders to a target, so that none can be forgotten.
function(tuvo_add_sources target)
  list(TRANSFORM ARGN APPEND /*.cc OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  target_sources(${target} PRIVATE ${sources})
endfunction()
