# The program's resource set compiled in with Qt's resource system: the XML files of
# resources/ (<type>/<NAME>.xml → "TYPE:NAME") and the pictures that tools/artgen draws
# (IMG:<name>, ICON:ICON_LOGO_<px>). Lookups lower-case type and name, so the aliases are
# lower case too. Link qz4_resources (an object library, so nothing is dropped) into the
# programs and tests that need the shipped set.
include(${CMAKE_SOURCE_DIR}/resources/artwork.cmake)
file(GLOB_RECURSE _qz4_res_xml CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.xml)

set(_qz4_qrc "<RCC>\n  <qresource prefix=\"/qz4res\">\n")
foreach(_f IN LISTS _qz4_res_xml)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/resources ${_f})
  get_filename_component(_dir ${_rel} DIRECTORY)
  get_filename_component(_name ${_rel} NAME_WE)
  string(TOLOWER "${_dir}/${_name}" _alias)
  string(APPEND _qz4_qrc "    <file alias=\"${_alias}\">${_f}</file>\n")
endforeach()
foreach(_name IN LISTS QZ4_ARTWORK_IMAGES)
  string(TOLOWER "img/${_name}" _alias)
  string(APPEND _qz4_qrc "    <file alias=\"${_alias}\">${QZ4_ARTWORK_DIR}/${_name}.png</file>\n")
endforeach()
foreach(_name IN LISTS QZ4_ARTWORK_ICONS)
  string(TOLOWER "icon/${_name}" _alias)
  string(APPEND _qz4_qrc "    <file alias=\"${_alias}\">${QZ4_ARTWORK_DIR}/${_name}.png</file>\n")
endforeach()
string(APPEND _qz4_qrc "  </qresource>\n</RCC>\n")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qz4res.qrc CONTENT "${_qz4_qrc}")

set_source_files_properties(${QZ4_ARTWORK_FILES} PROPERTIES GENERATED TRUE)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qrc_qz4res.cpp
  COMMAND Qt6::rcc --name qz4res -o ${CMAKE_CURRENT_BINARY_DIR}/qrc_qz4res.cpp ${CMAKE_CURRENT_BINARY_DIR}/qz4res.qrc
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/qz4res.qrc ${_qz4_res_xml} ${QZ4_ARTWORK_FILES}
  COMMENT "Packing the resource set"
  VERBATIM)
add_library(qz4_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/qrc_qz4res.cpp)
target_link_libraries(qz4_resources PUBLIC Qt6::Core)
# Generated code: not ours to warn about.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/qrc_qz4res.cpp PROPERTIES COMPILE_OPTIONS "-w")
add_dependencies(qz4_resources qz4_artwork)
