# The host side of processing: audio buses, transport, parameter changes and event lists.
target_sources(arvexo_hostlib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_data.cpp)
