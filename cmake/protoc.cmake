# Runs protoc with one of our plugins over schema files.
#
#   tuvo_run_protoc(<name> PLUGIN <target> SCHEMAS <file>... OUTPUTS <file name>...
#                   [WITH_CLASSES] [DESCRIPTOR_SET <file name>])
#
# The outputs land in the current binary folder, made by the target <name>. protoc writes them aside
# first, and only those whose content changed are replaced: a change to one schema, or to the
# plugin, then recompiles no more than it must.
function(tuvo_run_protoc name)
  cmake_parse_arguments(PARSE_ARGV 1 arg WITH_CLASSES "PLUGIN;DESCRIPTOR_SET" "SCHEMAS;OUTPUTS")
  set(staging ${CMAKE_CURRENT_BINARY_DIR}/${name}.staging)
  set(stamp ${staging}/stamp)

  set(flags)
  if(arg_WITH_CLASSES)
    list(APPEND flags --cpp_out=${staging})
  endif()
  if(arg_DESCRIPTOR_SET)
    list(APPEND flags --include_imports --descriptor_set_out=${staging}/${arg_DESCRIPTOR_SET})
    list(APPEND arg_OUTPUTS ${arg_DESCRIPTOR_SET})
  endif()
  list(TRANSFORM arg_OUTPUTS PREPEND ${staging}/ OUTPUT_VARIABLE staged)

  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${arg_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
    COMMAND protobuf::protoc --fatal_warnings --proto_path=${PROJECT_SOURCE_DIR}/proto ${flags}
            --plugin=protoc-gen-ours=$<TARGET_FILE:${arg_PLUGIN}> --ours_out=${staging}
            ${arg_SCHEMAS}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${staged} ${CMAKE_CURRENT_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${arg_SCHEMAS} ${arg_PLUGIN}
    COMMENT "Running protoc with ${arg_PLUGIN}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stamp})
endfunction()
