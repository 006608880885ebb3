# The heat glow blurs pixels in place through its own strides: its pure tests
# also run in a small executable built with AddressSanitizer and UBSan.
if(KESTREL_SANITIZE)
  return()
endif()
set(wallsrc ${CMAKE_SOURCE_DIR}/src/ui/wall)
add_executable(test_wall_asan
  ${CMAKE_CURRENT_LIST_DIR}/OverlayTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeometryTest.cpp
  ${wallsrc}/HeatmapOverlay.cpp ${wallsrc}/OverlayGeometry.cpp ${wallsrc}/VideoGeometry.cpp
  ${wallsrc}/HUDOverlay.cpp ${CMAKE_SOURCE_DIR}/src/ui/kit/Theme.cpp ${CMAKE_SOURCE_DIR}/src/ui/kit/Animation.cpp
  ${CMAKE_SOURCE_DIR}/src/ui/kit/LaidText.cpp)
set_target_properties(test_wall_asan PROPERTIES AUTOMOC OFF)
target_include_directories(test_wall_asan PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(wall_sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(test_wall_asan PRIVATE ${wall_sanitize} -O1)
target_link_options(test_wall_asan PRIVATE ${wall_sanitize})
target_link_libraries(test_wall_asan PRIVATE Qt6::Gui GTest::gtest_main)
# Label placement measures text, which needs a GUI application this
# executable does not make; it runs in test_wall.
add_test(NAME wall_asan COMMAND test_wall_asan --gtest_filter=-Marks.LabelsNeverPileUpNorRunUnderTheHeader)
set_tests_properties(wall_asan PROPERTIES LABELS asan TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
