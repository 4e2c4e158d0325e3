# The hotkey table and the custom effect list: plain data the settings store loads
# and saves and the panel reads. No Qt.
add_library(qz4_effect_lists STATIC ${CMAKE_CURRENT_LIST_DIR}/HotkeyTable.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/CustomEffects.cpp)
target_link_libraries(qz4_effect_lists PUBLIC qz4_base $<TARGET_NAME_IF_EXISTS:qz4_catalogue>)
