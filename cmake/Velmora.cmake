# Helpers shared by every component's CMakeLists.txt.

# velmora_library(NAME DIR [DEPS ...]): a static library of every .cpp below DIR, leaving out the
# tests/ folders and any folder that holds its own CMakeLists.txt (programs, fuzzers).
function(velmora_library name dir)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(_srcs)
  foreach(_f IN LISTS _all)
    file(RELATIVE_PATH _rel "${dir}" "${_f}")
    if(_rel MATCHES "(^|/)tests/" OR _rel MATCHES "(^|/)testsupport/" OR _rel MATCHES "(^|/)programs/"
       OR _rel MATCHES "(^|/)fuzz/")
      continue()
    endif()
    list(APPEND _srcs "${_f}")
  endforeach()
  if(NOT _srcs)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# velmora_tests(PREFIX DIR [LIBS ...]): one test program per DIR/*_test.cpp, each test case run by
# ctest as its own process (and so under its own temporary root, see platform/testsupport).
# Further .cpp files in DIR that are not *_test.cpp are helpers linked into every test program.
function(velmora_tests prefix dir)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB _helpers CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(REMOVE_ITEM _helpers ${_tests} "")
  foreach(_t IN LISTS _tests)
    get_filename_component(_n "${_t}" NAME_WE)
    set(_exe "${prefix}_${_n}")
    add_executable(${_exe} "${_t}" ${_helpers})
    target_link_libraries(${_exe} PRIVATE ${ARGN} vm_testmain GTest::gtest GTest::gmock)
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endforeach()
  # Helper programs that tests start as separate processes: DIR/programs/NAME.cpp becomes the
  # program PREFIX_NAME beside the test programs (see vm::testing::TestProgramDir).
  file(GLOB _programs CONFIGURE_DEPENDS "${dir}/programs/*.cpp")
  foreach(_p IN LISTS _programs)
    get_filename_component(_n "${_p}" NAME_WE)
    add_executable(${prefix}_${_n} "${_p}")
    target_link_libraries(${prefix}_${_n} PRIVATE ${ARGN})
    foreach(_t IN LISTS _tests)
      get_filename_component(_tn "${_t}" NAME_WE)
      add_dependencies(${prefix}_${_tn} ${prefix}_${_n})
    endforeach()
  endforeach()
endfunction()
