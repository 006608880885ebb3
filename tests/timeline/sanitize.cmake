# The clip decoder writes FFmpeg's pictures through their strides into our
# images on its own thread: its tests also run built with AddressSanitizer
# and UBSan.
if(KESTREL_SANITIZE)
  return()
endif()
set(screens ${CMAKE_SOURCE_DIR}/src/ui/screens)
# Its own main: the folder's sources all go into test_timeline as well.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/timeline_asan_main.cpp
  "#include <QCoreApplication>\n#include <gtest/gtest.h>\n"
  "int main(int argc, char **argv) { QCoreApplication app(argc, argv); "
  "::testing::InitGoogleTest(&argc, argv); return RUN_ALL_TESTS(); }\n")
add_executable(test_timeline_asan
  ${CMAKE_CURRENT_LIST_DIR}/ClipDecoderTest.cpp ${CMAKE_CURRENT_BINARY_DIR}/timeline_asan_main.cpp
  ${screens}/ClipDecoder.cpp ${screens}/ClipPlayer.cpp ${screens}/ClipPlayer.h)
set_target_properties(test_timeline_asan PROPERTIES AUTOMOC ON)
target_include_directories(test_timeline_asan PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(timeline_sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(test_timeline_asan PRIVATE ${timeline_sanitize} -O1)
target_link_options(test_timeline_asan PRIVATE ${timeline_sanitize})
target_link_libraries(test_timeline_asan PRIVATE Qt6::Gui GTest::gtest PkgConfig::FFMPEG)
add_test(NAME timeline_asan COMMAND test_timeline_asan)
set_tests_properties(timeline_asan PROPERTIES LABELS asan TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
