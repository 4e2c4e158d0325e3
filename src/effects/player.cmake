# The effect player: what the panel calls to play, stop and set the volume. No Qt.
add_library(qz4_player STATIC ${CMAKE_CURRENT_LIST_DIR}/EffectPlayer.cpp)
target_include_directories(qz4_player PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qz4_player PUBLIC qz4_audio_player qz4_audio_output qz4_base)
