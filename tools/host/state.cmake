# Host pieces for state and notifications: the component handler and host streams.
target_sources(arvexo_hostlib PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/handler.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/streams.cpp)
