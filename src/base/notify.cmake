# The cross-thread event queue (the notify center's core, free of any UI library).
target_sources(qz4_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NotifyQueue.cpp)
