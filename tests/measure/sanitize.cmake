# The measurement and image code reads pixels through caller-given strides:
# its pure tests also run in one small executable built with AddressSanitizer
# and UBSan, so a stray read fails ctest without sanitizing the whole tree.
if(KESTREL_SANITIZE)
  return() # everything is instrumented already
endif()
set(src ${CMAKE_SOURCE_DIR}/src/feeds)
add_executable(test_measure_asan
  ${CMAKE_CURRENT_LIST_DIR}/MeasureTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImagesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioLevelTest.cpp
  ${src}/Frame.cpp ${src}/FrameMeasure.cpp ${src}/MotionTracker.cpp ${src}/FrameImage.cpp
  ${src}/NightVision.cpp ${src}/Jpeg.cpp ${src}/JpegBudget.cpp ${src}/JpegHandle.cpp ${src}/AudioLevel.cpp)
set_target_properties(test_measure_asan PROPERTIES AUTOMOC OFF)
target_include_directories(test_measure_asan PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(test_measure_asan PRIVATE ${sanitize} -O1)
target_link_options(test_measure_asan PRIVATE ${sanitize})
target_link_libraries(test_measure_asan PRIVATE Qt6::Gui Qt6::Multimedia PkgConfig::TURBOJPEG GTest::gtest_main)
add_test(NAME measure_asan COMMAND test_measure_asan)
set_tests_properties(measure_asan PROPERTIES LABELS asan TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
