# The one maker of damaged and hostile JPEGs: for the tests, the benchmarks
# and the fuzz targets' seeds.
include_guard(GLOBAL)
add_library(kestrel_hostile_jpeg STATIC ${CMAKE_CURRENT_LIST_DIR}/HostileJpeg.cpp)
target_include_directories(kestrel_hostile_jpeg PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestrel_hostile_jpeg PUBLIC Qt6::Core PRIVATE PkgConfig::TURBOJPEG PkgConfig::LIBJPEG)
