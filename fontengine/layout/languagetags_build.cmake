# Compiles the language-system tag list into the layout layer (languagetags.cmake checks it).
# Included by fontengine/CMakeLists.txt after the layer is defined.
set(_langtags_out "${CMAKE_CURRENT_BINARY_DIR}/languagetags.inc")
add_custom_command(
  OUTPUT "${_langtags_out}"
  COMMAND ${CMAKE_COMMAND} -DLIST=${CMAKE_CURRENT_LIST_DIR}/languagetags.txt -DOUT=${_langtags_out}
          -P "${CMAKE_CURRENT_LIST_DIR}/languagetags.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/languagetags.txt" "${CMAKE_CURRENT_LIST_DIR}/languagetags.cmake"
  COMMENT "Compiling the language-system tag list"
  VERBATIM)
target_sources(vm_fontengine_layout PRIVATE "${_langtags_out}")
target_include_directories(vm_fontengine_layout PRIVATE "${CMAKE_CURRENT_BINARY_DIR}")
