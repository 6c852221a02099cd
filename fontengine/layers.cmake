# The font engine is built in layers, one folder and one static library each (vm_fontengine_NAME).
# A layer may include its own headers and those of the layers it names in DEPS (and theirs), never
# those of a layer above it: every build checks the #include lines of each layer's files with
# checkincludes.cmake and fails on one that points elsewhere. Each layer also links on its own: a
# small program takes every object of the layer's library with only the layers below it, so a call
# into a layer above it fails at that link. vm_fontengine is the whole engine.
#
# vm_fontengine_layer(NAME [DEPS layer...]) makes the layer of fontengine/NAME/.
function(vm_fontengine_layer name)
  cmake_parse_arguments(_l "" "" "DEPS" ${ARGN})
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  set(_libs vm_common)
  set(_allowed ${name})
  foreach(_d IN LISTS _l_DEPS)
    if(NOT TARGET vm_fontengine_${_d})
      message(FATAL_ERROR "vm_fontengine_layer(${name}): the layer ${_d} is not defined before it")
    endif()
    list(APPEND _libs vm_fontengine_${_d})
    get_property(_dallowed GLOBAL PROPERTY VM_FONTENGINE_ALLOWED_${_d})
    list(APPEND _allowed ${_dallowed})
  endforeach()
  list(REMOVE_DUPLICATES _allowed)
  set_property(GLOBAL PROPERTY VM_FONTENGINE_ALLOWED_${name} ${_allowed})
  velmora_library(vm_fontengine_${name} "${_dir}" ${_libs})

  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${_dir}/*.h" "${_dir}/*.cpp")
  list(JOIN _allowed "," _allowed_arg)
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/vm_fontengine_${name}.includes-checked")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${name}" "-DALLOWED=${_allowed_arg}" "-DDIR=${_dir}"
            -P "${VM_FONTENGINE_DIR}/checkincludes.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS ${_files} "${VM_FONTENGINE_DIR}/checkincludes.cmake"
    COMMENT "Checking the includes of the engine layer ${name}" VERBATIM)
  add_custom_target(vm_fontengine_${name}_includes DEPENDS "${_stamp}")
  add_dependencies(vm_fontengine_${name} vm_fontengine_${name}_includes)

  add_executable(vm_fontengine_${name}_links "${VM_FONTENGINE_DIR}/linkcheck.cpp")
  target_link_libraries(vm_fontengine_${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vm_fontengine_${name}>")
  set_property(GLOBAL APPEND PROPERTY VM_FONTENGINE_LAYERS vm_fontengine_${name})
endfunction()
set(VM_FONTENGINE_DIR "${CMAKE_CURRENT_LIST_DIR}")
