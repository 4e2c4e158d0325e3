qz4_add_test(notify_queue_tests THREADED SOURCES NotifyQueueTest.cpp LIBS qz4_base)
