# cw_add_language_files(<folder>): lays every <folder>/<id>/<file> out as
# Lang/<id>/<file> in the tools folder and installs it there.  The framework's
# own files (the Ticket.ini message templates) are laid out once, by the first
# plug-in that includes this file.
function(cw_add_language_files folder)
  file(GLOB_RECURSE files RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/*/*)
  foreach(f ${files})
    get_filename_component(sub ${f} DIRECTORY)
    configure_file(${folder}/${f} ${CW_DIST_DIR}/Lang/${f} COPYONLY)
    install(FILES ${folder}/${f} DESTINATION Lang/${sub})
  endforeach()
endfunction()

include_guard(GLOBAL)
cw_add_language_files(${CMAKE_CURRENT_LIST_DIR})
