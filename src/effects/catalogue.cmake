# The effect catalogue and the built-in clip pack. Plain C++, no Qt.
add_library(qz4_catalogue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EffectCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClipPack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClipPackFormat.cpp)
target_link_libraries(qz4_catalogue PUBLIC qz4_base)
