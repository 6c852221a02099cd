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
# ctest as its own process, and the whole program once more as one process, twice over in a
# shuffled order (the test PROGRAM.whole, label "whole": every fixture leaves the process as it
# found it). Every test runs under a temporary root of its own, see platform/testsupport.
# Further .cpp files in DIR that are not *_test.cpp are helpers linked into every test program.
set(VELMORA_NOT_YET_WHOLE)
# Programs whose cases may each take up to ten minutes (load tests); the others have two.
set(VELMORA_LONG_TESTS service_transportload_e2e_test)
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
    set(_timeout 120)
    if(_exe IN_LIST VELMORA_LONG_TESTS)
      set(_timeout 600)
    endif()
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${_timeout})
    add_test(NAME ${_exe}.whole COMMAND ${_exe} --gtest_repeat=2 --gtest_shuffle)
    set_tests_properties(${_exe}.whole PROPERTIES LABELS whole TIMEOUT 900)
    # These programs do not yet run repeated in one process (state of one run reaches the next);
    # their cases still run one process each. Remove a name once its program passes whole.
    if(_exe IN_LIST VELMORA_NOT_YET_WHOLE)
      set_tests_properties(${_exe}.whole PROPERTIES DISABLED TRUE)
    endif()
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

# velmora_version_block(TARGET FILE_VERSION a.b.c.d PRODUCT_VERSION a.b[.c.d] DESCRIPTION text
#                       PRODUCT_NAME text [INTERNAL_NAME text] [ORIGINAL_FILENAME text]):
# gives the program TARGET a version block of its own (platform/versionblock.h); the texts are
# stored as given, the numeric versions padded with zeros to four parts. A program without one
# carries the platform library's default block.
function(velmora_version_block target)
  cmake_parse_arguments(_v "" "FILE_VERSION;PRODUCT_VERSION;DESCRIPTION;PRODUCT_NAME;INTERNAL_NAME;ORIGINAL_FILENAME" "" ${ARGN})
  foreach(_req FILE_VERSION PRODUCT_VERSION DESCRIPTION PRODUCT_NAME)
    if(NOT DEFINED _v_${_req})
      message(FATAL_ERROR "velmora_version_block(${target}): ${_req} is missing")
    endif()
  endforeach()
  if(NOT DEFINED _v_INTERNAL_NAME)
    set(_v_INTERNAL_NAME "${target}")
  endif()
  if(NOT DEFINED _v_ORIGINAL_FILENAME)
    set(_v_ORIGINAL_FILENAME "${target}")
  endif()
  foreach(_which FILE PRODUCT)
    if(NOT _v_${_which}_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
      message(FATAL_ERROR "velmora_version_block(${target}): ${_which}_VERSION \"${_v_${_which}_VERSION}\" is not 1 to 4 numbers")
    endif()
    string(REPLACE "." ";" _parts "${_v_${_which}_VERSION}")
    list(LENGTH _parts _n)
    while(_n LESS 4)
      list(APPEND _parts 0)
      math(EXPR _n "${_n} + 1")
    endwhile()
    foreach(_p IN LISTS _parts)
      if(_p GREATER 65535)
        message(FATAL_ERROR "velmora_version_block(${target}): ${_which}_VERSION part ${_p} is above 65535")
      endif()
    endforeach()
    list(JOIN _parts ", " _v_${_which}_NUMBERS)
  endforeach()
  foreach(_text DESCRIPTION PRODUCT_NAME INTERNAL_NAME ORIGINAL_FILENAME FILE_VERSION PRODUCT_VERSION)
    string(REPLACE "\\" "\\\\" _t "${_v_${_text}}")
    string(REPLACE "\"" "\\\"" _t "${_t}")
    set(_v_${_text}_C "\"${_t}\"")
  endforeach()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}_versionblock.cpp")
  file(CONFIGURE OUTPUT "${_out}" @ONLY CONTENT [=[
// Generated by velmora_version_block() in cmake/Velmora.cmake: the version block of @target@.
#include "platform/versionblock.h"

namespace {
constexpr vm::platform::TVersionBlockSpec kSpec{
    .FileVersion = {@_v_FILE_NUMBERS@},
    .ProductVersion = {@_v_PRODUCT_NUMBERS@},
    .FileVersionText = @_v_FILE_VERSION_C@,
    .ProductVersionText = @_v_PRODUCT_VERSION_C@,
    .FileDescription = @_v_DESCRIPTION_C@,
    .ProductName = @_v_PRODUCT_NAME_C@,
    .InternalName = @_v_INTERNAL_NAME_C@,
    .OriginalFilename = @_v_ORIGINAL_FILENAME_C@,
#ifdef NDEBUG
    .DebugBuild = false,
#else
    .DebugBuild = true,
#endif
};
}  // namespace

VM_PROGRAM_VERSION_BLOCK(kSpec)
]=])
  target_sources(${target} PRIVATE "${_out}")
endfunction()
