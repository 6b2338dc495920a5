# project_embed_resource(<target> <id> <type> <file>): builds <file> into <target> as resource
# <id> of <type> (found with LoadResourceData, platform/resources.h). The file may be made by
# another rule of the same folder; the target is rebuilt when it changes. Add resources to an
# executable (or a test program), never to a static library, whose unused objects the linker
# would leave out.
set(PROJECT_EMBED_RESOURCE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/EmbeddedResource.cpp.in")

function(project_embed_resource target id type file)
  get_filename_component(RESOURCE_FILE "${file}" ABSOLUTE)
  set(RESOURCE_ID ${id})
  set(RESOURCE_TYPE "${type}")
  string(MAKE_C_IDENTIFIER "${target}_${id}_${type}" RESOURCE_SYMBOL)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${RESOURCE_SYMBOL}.cpp")
  configure_file("${PROJECT_EMBED_RESOURCE_TEMPLATE}" "${out}" @ONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${RESOURCE_FILE}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
