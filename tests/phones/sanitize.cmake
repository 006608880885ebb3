# The proxy wait of a bridge that is closed meanwhile: its test also runs in
# an executable whose bridge and proxy code are built with AddressSanitizer.
if(KESTREL_SANITIZE OR NOT TARGET test_phones)
  return()
endif()
add_executable(test_bridge_asan
  ${CMAKE_CURRENT_LIST_DIR}/BridgeProxyTest.cpp
  ${CMAKE_SOURCE_DIR}/src/links/AndroidBridge.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/SystemProxy.cpp)
# The bridge's meta-object comes from the engine library.
set_target_properties(test_bridge_asan PROPERTIES AUTOMOC OFF)
set(bridge_sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(test_bridge_asan PRIVATE ${bridge_sanitize} -O1)
target_link_options(test_bridge_asan PRIVATE ${bridge_sanitize})
target_link_libraries(test_bridge_asan PRIVATE kestrel_testkit)
add_test(NAME bridge_asan COMMAND test_bridge_asan)
set_tests_properties(bridge_asan PROPERTIES LABELS asan TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
