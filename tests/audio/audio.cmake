qz4_add_test(wave_file_tests SOURCES WaveFileTest.cpp LIBS qz4_audio)
qz4_add_test(libmad_decoder_tests THREADED SOURCES LibmadDecoderTest.cpp LIBS qz4_audio)
qz4_add_test(sample_loader_tests THREADED SOURCES SampleLoaderTest.cpp LIBS qz4_audio)
# Runs the built qz4ctl end to end.
qz4_add_test(prepare_command_tests SOURCES PrepareCommandTest.cpp LIBS qz4_audio)
add_dependencies(prepare_command_tests qz4ctl)
