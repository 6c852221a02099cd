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
# Programs whose cases may each take up to ten minutes (load tests, the locator's hundred
# thousand files, which a busy machine makes and walks slowly, and the crash tests, which run the
# service a few hundred times); the others have two.
set(VELMORA_LONG_TESTS service_transportload_e2e_test service_fontlocator_test app_registryfixer_e2e_test
    service_crashpoints_e2e_test)
# Programs that measure the service under a load of their own (waits, fairness, memory): they run
# alone, so that the rest of the suite running beside them does not decide their figures. The
# configuration utility's program stops its service with SIGSTOP at a moment of its choosing; on a
# loaded machine that moment can fall inside the service's start-up writes to the machine hive,
# whose lock the window's status read then waits for (a fault of the status read still open).
set(VELMORA_SERIAL_TESTS service_transportload_e2e_test service_transport_attack_test)
function(velmora_tests prefix dir)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB _helpers CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(REMOVE_ITEM _helpers ${_tests} "")
  # The sanitizers make every case several times slower: their time limits grow with them.
  set(_case_timeout 120)
  set(_whole_timeout 900)
  if(VELMORA_SANITIZE)
    set(_case_timeout 480)
    set(_whole_timeout 2400)
  endif()
  # The helpers are compiled once, into PREFIX_testhelpers, whose objects every test program links.
  set(_helper_objects)
  if(_helpers)
    add_library(${prefix}_testhelpers OBJECT ${_helpers})
    target_link_libraries(${prefix}_testhelpers PRIVATE ${ARGN} vm_testmain GTest::gtest GTest::gmock)
    set(_helper_objects $<TARGET_OBJECTS:${prefix}_testhelpers>)
  endif()
  foreach(_t IN LISTS _tests)
    get_filename_component(_n "${_t}" NAME_WE)
    set(_exe "${prefix}_${_n}")
    add_executable(${_exe} "${_t}" ${_helper_objects})
    target_link_libraries(${_exe} PRIVATE ${ARGN} vm_testmain GTest::gtest GTest::gmock)
    set(_timeout ${_case_timeout})
    if(_exe IN_LIST VELMORA_LONG_TESTS)
      math(EXPR _timeout "${_case_timeout} * 5")
    endif()
    set(_serial FALSE)
    if(_exe IN_LIST VELMORA_SERIAL_TESTS)
      set(_serial TRUE)
    endif()
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${_timeout} RUN_SERIAL ${_serial})
    add_test(NAME ${_exe}.whole COMMAND ${_exe} --gtest_repeat=2 --gtest_shuffle)
    set_tests_properties(${_exe}.whole PROPERTIES LABELS whole TIMEOUT ${_whole_timeout} RUN_SERIAL ${_serial})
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

# velmora_version_block(TARGET DESCRIPTION text PRODUCT_NAME text [INTERNAL_NAME text]
#                       [ORIGINAL_FILENAME text]): gives the program TARGET a version block of its own
# (platform/versionblock.h) with the system's version (the project's, platform/version.h); the
# texts are stored as given. A program without one carries the platform library's default block.
function(velmora_version_block target)
  cmake_parse_arguments(_v "" "DESCRIPTION;PRODUCT_NAME;INTERNAL_NAME;ORIGINAL_FILENAME" "" ${ARGN})
  foreach(_req DESCRIPTION PRODUCT_NAME)
    if(NOT DEFINED _v_${_req})
      message(FATAL_ERROR "velmora_version_block(${target}): ${_req} is missing")
    endif()
  endforeach()
  if(_v_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmora_version_block(${target}): unknown arguments ${_v_UNPARSED_ARGUMENTS} (the version is the project's)")
  endif()
  if(NOT DEFINED _v_INTERNAL_NAME)
    set(_v_INTERNAL_NAME "${target}")
  endif()
  if(NOT DEFINED _v_ORIGINAL_FILENAME)
    set(_v_ORIGINAL_FILENAME "${target}")
  endif()
  foreach(_text DESCRIPTION PRODUCT_NAME INTERNAL_NAME ORIGINAL_FILENAME)
    string(REPLACE "\\" "\\\\" _t "${_v_${_text}}")
    string(REPLACE "\"" "\\\"" _t "${_t}")
    set(_v_${_text}_C "\"${_t}\"")
  endforeach()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}_versionblock.cpp")
  file(CONFIGURE OUTPUT "${_out}" @ONLY CONTENT [=[
// Generated by velmora_version_block() in cmake/Velmora.cmake: the version block of @target@.
#include "platform/version.h"
#include "platform/versionblock.h"

namespace {
constexpr vm::platform::TVersionBlockSpec kSpec{
    .FileVersion = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_RELEASE, VELMORA_VERSION_BUILD},
    .ProductVersion = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_RELEASE, VELMORA_VERSION_BUILD},
    .FileVersionText = VELMORA_VERSION_TEXT,
    .ProductVersionText = VELMORA_VERSION_TEXT,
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

# libFuzzer targets (clang, -DVELMORA_FUZZ=ON). Each component defines its own at the end of its
# CMakeLists.txt; the target velmora_fuzz builds them all with their seed corpora, and the file
# fuzz-targets.txt in the build folder lists them for scripts/fuzz.sh, one a line:
#   NAME <tab> PROGRAM <tab> CORPUS FOLDERS (;-separated) <tab> OPTIONS (;-separated)
# velmora_fuzz_target(NAME SOURCES src... [LIBS lib...] [CORPUS dir...] [OPTIONS -flag...]):
# the sources are compiled with the fuzzer's instrumentation (list the units under test there);
# whatever else they need comes from LIBS uninstrumented. The seed corpus is
# CMAKE_CURRENT_BINARY_DIR/fuzz-corpus/NAME (written by velmora_fuzz_seeds, when the component has
# seeds) followed by the CORPUS folders.
function(velmora_fuzz_target name)
  cmake_parse_arguments(_f "" "" "SOURCES;LIBS;CORPUS;OPTIONS" ${ARGN})
  add_executable(${name} ${_f_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${_f_LIBS})
  if(NOT TARGET velmora_fuzz)
    add_custom_target(velmora_fuzz)
  endif()
  add_dependencies(velmora_fuzz ${name})
  list(PREPEND _f_CORPUS "${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name}")
  list(JOIN _f_CORPUS ";" _corpus)
  list(JOIN _f_OPTIONS ";" _options)
  set_property(GLOBAL APPEND_STRING PROPERTY VELMORA_FUZZ_TARGETS
               "${name}\t$<TARGET_FILE:${name}>\t${_corpus}\t${_options}\n")
endfunction()

# velmora_fuzz_seeds(SCRIPT [DEPENDS file...]): runs the component's seed script (Debian's
# /usr/bin/python3 SCRIPT OUTDIR, which has python3-fonttools) as part of velmora_fuzz; it writes one folder per fuzz target below OUTDIR
# (CMAKE_CURRENT_BINARY_DIR/fuzz-corpus), from Debian's fonts or from the sources.
function(velmora_fuzz_seeds script)
  cmake_parse_arguments(_s "" "" "DEPENDS" ${ARGN})
  get_filename_component(_script "${script}" ABSOLUTE)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus")
  file(RELATIVE_PATH _component "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" _component "${_component}")
  add_custom_command(OUTPUT "${_out}/.written"
    COMMAND /usr/bin/python3 "${_script}" "${_out}"
    COMMAND ${CMAKE_COMMAND} -E touch "${_out}/.written"
    DEPENDS "${_script}" ${_s_DEPENDS}
    COMMENT "Writing the fuzz seeds of ${_component}" VERBATIM)
  add_custom_target(${_component}_fuzz_seeds DEPENDS "${_out}/.written")
  if(NOT TARGET velmora_fuzz)
    add_custom_target(velmora_fuzz)
  endif()
  add_dependencies(velmora_fuzz ${_component}_fuzz_seeds)
endfunction()

# Writes fuzz-targets.txt (see above); called once at the end of the top-level CMakeLists.txt.
function(velmora_fuzz_manifest)
  get_property(_lines GLOBAL PROPERTY VELMORA_FUZZ_TARGETS)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets.txt" CONTENT "${_lines}")
endfunction()
