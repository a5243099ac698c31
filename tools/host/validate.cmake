# The validate command: checks in child processes, and the real-time accounting.
target_sources(arvexo_hostlib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/validate_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_rt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_plug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_buses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_lifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_hosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_realtime.cpp)
find_package(Threads REQUIRED)
target_link_libraries(arvexo_hostlib PUBLIC Threads::Threads)

# The heap and lock interposer belongs to the arvexo-host executable alone (tests that link
# the host library keep their own allocators). Its functions must be in the executable's
# dynamic symbol table, or the dlopen'ed plug-in would still reach glibc's. The executable
# is defined after this file is read, so this runs once the folder has been processed.
function(arvexo_validate_interposer)
  target_sources(arvexo-host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/validate_alloc.cpp)
  foreach(sym malloc free calloc realloc reallocarray memalign aligned_alloc posix_memalign valloc pvalloc
              pthread_mutex_lock pthread_rwlock_rdlock pthread_rwlock_wrlock _Znw* _Zna* _Zdl* _Zda*)
    target_link_options(arvexo-host PRIVATE "LINKER:--export-dynamic-symbol=${sym}")
  endforeach()
endfunction()
cmake_language(DEFER CALL arvexo_validate_interposer)
