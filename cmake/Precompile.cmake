# Headers that most of the tree includes, compiled once per target rather than once per file.
# (CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns this off, e.g. for tools that read each file alone.)
set(PROJECT_STD_HEADERS <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory>
    <mutex> <string> <thread> <unordered_map> <vector>)

# project_precompile(<target> [HEADERS <headers...>] [REUSE_FROM <target>])
function(project_precompile target)
  cmake_parse_arguments(ARG "" "REUSE_FROM" "HEADERS" ${ARGN})
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_STD_HEADERS} ${ARG_HEADERS})
  endif()
endfunction()
