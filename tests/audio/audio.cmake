qz4_add_test(wave_file_tests SOURCES WaveFileTest.cpp LIBS qz4_audio)
