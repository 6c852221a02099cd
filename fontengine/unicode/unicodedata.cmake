# Embeds the Unicode data files of Debian's unicode-data package into vm_fontengine_unicode, so that the
# programs read them from their own image and do not need the package at run time. The mirroring
# pairs list is derived from BidiMirroring.txt in the same step. Included by fontengine/CMakeLists.txt
# after vm_fontengine_unicode is defined.
set(VM_UCD_DIR "/usr/share/unicode" CACHE PATH "Folder of the Unicode Character Database text files")
set(_ucd_files UnicodeData.txt Blocks.txt ArabicShaping.txt Scripts.txt BidiMirroring.txt)
set(_ucd_inputs)
foreach(_f IN LISTS _ucd_files)
  if(NOT EXISTS "${VM_UCD_DIR}/${_f}")
    message(FATAL_ERROR "${VM_UCD_DIR}/${_f} is missing: install the Debian package unicode-data")
  endif()
  list(APPEND _ucd_inputs "${VM_UCD_DIR}/${_f}")
endforeach()
set(_ucd_out "${CMAKE_CURRENT_BINARY_DIR}/unicodedata_embedded.cpp")
add_custom_command(
  OUTPUT "${_ucd_out}"
  COMMAND ${CMAKE_COMMAND} -DUCD_DIR=${VM_UCD_DIR} -DOUT=${_ucd_out}
          -P "${CMAKE_CURRENT_LIST_DIR}/embed.cmake"
  DEPENDS ${_ucd_inputs} "${CMAKE_CURRENT_LIST_DIR}/embed.cmake"
  COMMENT "Embedding the Unicode data files"
  VERBATIM)
target_sources(vm_fontengine_unicode PRIVATE "${_ucd_out}")

# The standard glyph-name list, written from Debian's python3-fonttools (fontTools.agl) at build time.
set(VM_PYTHON3 "/usr/bin/python3" CACHE FILEPATH "The Python 3 with python3-fonttools that writes build-time data")
set(_gl_out "${CMAKE_CURRENT_BINARY_DIR}/glyphlist_embedded.cpp")
add_custom_command(
  OUTPUT "${_gl_out}"
  COMMAND "${VM_PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/make_glyphlist.py" "${_gl_out}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_glyphlist.py"
  COMMENT "Writing the standard glyph-name list"
  VERBATIM)
target_sources(vm_fontengine_unicode PRIVATE "${_gl_out}")
