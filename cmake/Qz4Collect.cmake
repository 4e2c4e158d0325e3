# qz4_collect(): in the calling CMakeLists.txt, includes every *.cmake fragment of
# the same folder (sorted) and adds every immediate subfolder that has a
# CMakeLists.txt. Lets several pieces of work share a folder without sharing a file.
macro(qz4_collect)
  file(GLOB _qz4_fragments LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _qz4_fragments)
  foreach(_qz4_f IN LISTS _qz4_fragments)
    include(${_qz4_f})
  endforeach()
  file(GLOB _qz4_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qz4_children)
  foreach(_qz4_c IN LISTS _qz4_children)
    if(IS_DIRECTORY ${_qz4_c} AND EXISTS ${_qz4_c}/CMakeLists.txt)
      add_subdirectory(${_qz4_c})
    endif()
  endforeach()
endmacro()
