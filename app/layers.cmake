# The client foundation and the windows of the desktop programs are built in layers, one static
# library each (vm_app_NAME) of one folder of app/ or a few. A layer may include its own headers
# and those of the layers it names in DEPS (and theirs), never those of a layer above it: every
# build checks the #include "app/..." lines of each layer's files with checkincludes.cmake and fails
# on one that points elsewhere. Each layer also links on its own: a small program takes every
# object of the layer's library with only the layers below it, so that a call into a layer above it
# fails at that link. vm_app_foundation is all of them; scripts/includecycles.py (the test
# app_includecycles) fails on an include circle between the folders of different layers.
#
# vm_app_layer(NAME [FOLDERS folder...] [DEPS layer...] [LIBS target...]) makes the layer of the
# folders (app/NAME/ unless FOLDERS names them), their tests/ and fuzz/ folders left out.
# vm_app_check_includes(NAME FOLDERS folder... ALLOWED folder...) checks the includes of folders
# that are not a layer's (the programs).
set(VM_APP_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(vm_app_check_includes name)
  cmake_parse_arguments(_c "" "" "FOLDERS;ALLOWED" ${ARGN})
  set(_files)
  foreach(_f IN LISTS _c_FOLDERS)
    file(GLOB_RECURSE _in CONFIGURE_DEPENDS "${VM_APP_DIR}/${_f}/*.h" "${VM_APP_DIR}/${_f}/*.cpp")
    list(APPEND _files ${_in})
  endforeach()
  list(JOIN _c_FOLDERS "," _folders_arg)
  list(JOIN _c_ALLOWED "," _allowed_arg)
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/vm_app_${name}.includes-checked")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${name}" "-DFOLDERS=${_folders_arg}" "-DALLOWED=${_allowed_arg}"
            "-DDIR=${VM_APP_DIR}" -P "${VM_APP_DIR}/checkincludes.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS ${_files} "${VM_APP_DIR}/checkincludes.cmake"
    COMMENT "Checking the includes of the app layer ${name}" VERBATIM)
  add_custom_target(vm_app_${name}_includes DEPENDS "${_stamp}")
endfunction()

function(vm_app_layer name)
  cmake_parse_arguments(_l "" "" "FOLDERS;DEPS;LIBS" ${ARGN})
  if(NOT _l_FOLDERS)
    set(_l_FOLDERS ${name})
  endif()
  get_property(_taken GLOBAL PROPERTY VM_APP_FOLDERS)
  set(_libs ${_l_LIBS})
  set(_allowed ${_l_FOLDERS})
  foreach(_d IN LISTS _l_DEPS)
    if(NOT TARGET vm_app_${_d})
      message(FATAL_ERROR "vm_app_layer(${name}): the layer ${_d} is not defined before it")
    endif()
    list(APPEND _libs vm_app_${_d})
    get_property(_dallowed GLOBAL PROPERTY VM_APP_ALLOWED_${_d})
    list(APPEND _allowed ${_dallowed})
  endforeach()
  list(REMOVE_DUPLICATES _allowed)
  set_property(GLOBAL PROPERTY VM_APP_ALLOWED_${name} ${_allowed})

  set(_srcs)
  foreach(_f IN LISTS _l_FOLDERS)
    if(_f IN_LIST _taken)
      message(FATAL_ERROR "vm_app_layer(${name}): the folder ${_f} is in a layer already")
    endif()
    if(NOT IS_DIRECTORY "${VM_APP_DIR}/${_f}")
      message(FATAL_ERROR "vm_app_layer(${name}): there is no folder app/${_f}")
    endif()
    file(GLOB_RECURSE _in CONFIGURE_DEPENDS "${VM_APP_DIR}/${_f}/*.cpp")
    list(FILTER _in EXCLUDE REGEX "/(tests|fuzz)/")
    list(APPEND _srcs ${_in})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VM_APP_FOLDERS ${_l_FOLDERS})
  add_library(vm_app_${name} STATIC ${_srcs})
  target_link_libraries(vm_app_${name} PUBLIC ${_libs})

  vm_app_check_includes(${name} FOLDERS ${_l_FOLDERS} ALLOWED ${_allowed})
  add_dependencies(vm_app_${name} vm_app_${name}_includes)

  add_executable(vm_app_${name}_links "${VM_APP_DIR}/linkcheck.cpp")
  target_link_libraries(vm_app_${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vm_app_${name}>")
  set_property(GLOBAL APPEND PROPERTY VM_APP_LAYERS vm_app_${name})
  list(JOIN _l_FOLDERS "," _folders_arg)
  set_property(GLOBAL APPEND PROPERTY VM_APP_LAYER_ARGS "--layer=${name}=${_folders_arg}")
endfunction()
