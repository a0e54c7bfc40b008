# Libraries the OS seam of each target needs.
if(WIN32)
  target_link_libraries(cwcore PUBLIC ws2_32 iphlpapi advapi32 bcrypt rpcrt4 winmm shell32 user32 mpr ntdll secur32 crypt32)
  target_compile_definitions(cwcore PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
  find_package(Threads REQUIRED)
  # sd-bus: the service manager (systemd) over D-Bus.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  target_link_libraries(cwcore PUBLIC OpenSSL::SSL OpenSSL::Crypto PkgConfig::LIBSYSTEMD Threads::Threads ${CMAKE_DL_LIBS} rt)
endif()
