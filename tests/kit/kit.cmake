# The kit's suites. Widget suites run on Qt's offscreen platform (the test script sets it;
# the helper sets it when missing).
qz4_add_test(kit_pos_tests SOURCES QtTestMain.cpp PosTest.cpp StyleTest.cpp LIBS qz4_kit)
qz4_add_test(kit_tests
  SOURCES QtTestMain.cpp TranslatorTest.cpp LayoutTest.cpp MenuTest.cpp MessageBoxTest.cpp HostWndTest.cpp ShippedResourcesTest.cpp
  LIBS qz4_kit qz4_resources)
qz4_add_test(kit_notify_tests SOURCES QtTestMain.cpp NotifyCenterTest.cpp LIBS qz4_kit THREADED)
