# cw_add_plugin(<target> [OUTPUT_DIRECTORY <dir>] [NO_INSTALL] SOURCES <src>...)
#
# Builds a notification plug-in: a shared object named <target>.so (no
# "lib" prefix, so its plug-in name is <target>), compiled with hidden
# visibility and linked with a version script that exports only
# InitProc001.  It lands in <dir> (default: the tools folder's Plugin/) and
# is installed into Plugin/ unless NO_INSTALL is given.
set(CW_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin.map CACHE INTERNAL "")

function(cw_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES")
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CW_DIST_DIR}/Plugin)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    LINK_DEPENDS ${CW_PLUGIN_VERSION_SCRIPT})
  # InitProc001 lives in the static library of shared units; -u pulls it in.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CW_PLUGIN_VERSION_SCRIPT} -Wl,-u,InitProc001 -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE cwdesk_common)
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION Plugin)
  endif()
endfunction()
